#pragma once
// Statements on the open PostgreSQL link, run from the window's own thread.
//
// Handing each statement to the link's thread and back costs two thread
// wake-ups, more than a statement on a near server takes. While the link's
// thread is idle, the window sends the statement itself on the link's
// connection and waits for the answer on its socket: a short wait without
// other handlers, then the window's events run until the answer comes or the
// statement's time runs out, when the link is cut as on the link's thread.
#include "MainServerLink.h"

#include <QString>
#include <QVariantList>

namespace hv::mainserver {

class Worker;

enum class DirectResult {
    NotTaken, // no open link made from these settings, or its thread is busy
    Ended,    // the outcome tells how it went
    TimedOut, // no answer in time: the link has been cut
};

// `serverLimitMs` above 0: the server is told to end the statement itself
// after that long (the session's own limit is set back behind it).
DirectResult RunDirect(Worker& worker, const Config& c, const QString& sql, const QVariantList& values, Outcome& out,
                       int timeoutMs, int serverLimitMs = 0);

// Takes the answer of a statement that is still waiting for it (a handler that
// runs during that wait needs the link), the window's events running
// meanwhile; nothing when none waits.
void FinishPendingDirect();

} // namespace hv::mainserver
