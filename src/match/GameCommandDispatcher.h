#pragma once
// The receiving side of the game protocol: what a received new-game, move,
// castling, check, checkmate, stalemate or concession command does on this
// client. The peer link hands over whole, checked commands one at a time, in
// arrival order, through GameCommandQueue.
#include "PeerSockets.h"

namespace hv {
// Carries out one received command.
void DispatchGameCommand(const ReceivedGameCommand& command);
// The procedure an entry point reports under: "sckServer_DataArrival",
// "sckConnect_DataArrival" or "tmrCommandListener_Timer".
QString entryProcedure(CommandSource source);
// Tests: forget a check, checkmate or stalemate waiting for the move it follows.
void ForgetEarlyClaim();
// Tests: forget the running match's identifier pin and those of earlier matches.
void ForgetRelayMatchIdentifiers();
} // namespace hv
