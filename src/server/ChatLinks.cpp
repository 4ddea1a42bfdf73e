/*
 * Keeps one installed ChatLinks pointer; each SetChatLinks call replaces the previous one.
 */
#include "ChatLinks.h"

namespace {
hv::ChatLinks* installed = nullptr;
} // namespace

void hv::SetChatLinks(ChatLinks* links) { installed = links; }

hv::ChatLinks* hv::InstalledChatLinks() { return installed; }
