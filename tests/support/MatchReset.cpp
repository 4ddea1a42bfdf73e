/*
 * Clears the hooks and per-match state held by the peer, match, take-back and relay code, and sets
 * both link timeouts to 0. It then runs ResetProgramState for everything else, so each test starts
 * without leftover handlers or match data.
 */
#include "MatchReset.h"

#include "Challenge.h"
#include "GameCommandDispatcher.h"
#include "MatchTurn.h"
#include "MoveTakeBack.h"
#include "PeerReports.h"
#include "PeerSockets.h"
#include "RelayOutbox.h"
#include "TestSupport.h"
#include "modFirewallFunctions.h"

namespace hvtest {

void ResetMatchProgramState(hv::MainSurface* surface)
{
    hv::SetGameCommandHandler({});
    hv::SetChatTextHandler({});
    hv::SetUnclaimedLinkTimeout(0);
    hv::SetSilentLinkTimeout(0);
    hv::ResetPeerReports();
    hv::ResetLinkSlots();
    hv::SetMatchStartedHandler({});
    hv::MatchTurn::Reset();
    hv::MoveTakeBack::Reset();
    hv::SetRefusedRelayCommandHandler({});
    hv::SetLostRelayCommandHandler({});
    hv::ForgetEarlyClaim();
    hv::ForgetRelayMatchIdentifiers();
    hv::ClearRelayWrites();
    ResetProgramState(surface);
}

} // namespace hvtest
