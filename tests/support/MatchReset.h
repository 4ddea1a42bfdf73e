#pragma once
// The program's state reset for tests of the peer, match, chat and app
// libraries, whose hooks ResetProgramState cannot reach.
namespace hv {
class MainSurface;
}

namespace hvtest {

// ResetProgramState(surface), and also: no game-command or chat-text handler
// of the peer library, its link timeouts back to their defaults, no handler
// of a match start, and the match's turn forgets its notices (MatchTurn).
// The link-closed handlers stay: the dispatcher and the chat install theirs
// once per process.
void ResetMatchProgramState(hv::MainSurface* surface = nullptr);

} // namespace hvtest
