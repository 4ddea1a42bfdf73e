#pragma once
// Ties the main window's chat controls and its three polling timers to the
// chat, relay and presence handlers.
class frmMain;

namespace hv {
void ConnectChatAndPresence(frmMain* form);
} // namespace hv
