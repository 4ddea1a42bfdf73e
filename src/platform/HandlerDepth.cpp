/*
 * Handler depth is this thread's event-loop level plus the live OtherHandlers scopes.
 */
#include "HandlerDepth.h"

#include <QThread>

namespace {
int sNested = 0;
} // namespace

int hv::HandlerDepth() { return sNested + QThread::currentThread()->loopLevel(); }

hv::OtherHandlers::OtherHandlers() { ++sNested; }
hv::OtherHandlers::~OtherHandlers() { --sNested; }
