// The concession: the user gives up the current match on their turn (or on
// either turn once the match's link has been lost, and on either turn when
// the user quits during the match).
#include "Challenge.h"

#include "Game.h"
#include "GameBoard.h"
#include "GameCommandQueue.h"
#include "GameResult.h"
#include "MainSurface.h"
#include "MatchEnd.h"
#include "MatchSupport.h"
#include "MatchTurn.h"
#include "PeerLink.h"
#include "ReentryGuard.h"
#include "UserProfile.h"
#include "modChess.h"

namespace {

bool sConceding = false;

// anyTurn: the concession does not wait for the user's turn (a peer handles a
// concession whenever it arrives).
void concede(bool anyTurn)
{
    const hv::ReentryGuard guard(sConceding);
    if (!guard.Entered())
        return; // a second click while the first concession waits
    const std::shared_ptr<Game> game = gGame;
    if (!game || !(anyTurn || gMyTurn || hv::MatchTurn::OpponentGone()))
        return;
    const hv::UserProfilePtr me = gMyProfile;
    const hv::UserProfilePtr opponent = gOpponentProfile;
    const std::shared_ptr<GameResult> result = gGameResult;
    if (!me || !result)
        return;

    // Commands that arrive while the concession waits are handled after it.
    hv::GameCommandQueue::Busy busy;
    hv::MainSurface* form = hv::matchForm();

    // Nothing goes over a link that is known to be gone.
    if (!gSinglePlayer && !hv::MatchTurn::MatchLinkLost()) {
        SendCommand(game->Connection(), gcEndGame, game->Relayed(), game->GameID(), QString());
        if (gGame != game)
            return; // the send waited, and another handler ended the match
    }
    // Nobody has the turn any more; the clocks stop.
    hv::MatchTurn::MatchOver();
    hv::SendMatchResult(*result, game->Team() == 1 ? 3 : 4,
                        QStringLiteral("Sending Game Results to Main Server... [") +
                            (opponent ? opponent->UniqueUserName : QString()) + QStringLiteral(" vs. ") +
                            me->UniqueUserName + QStringLiteral("]"));
    if (gGame != game)
        return; // the window belongs to another match now
    if (gGameBoard)
        gGameBoard->LockBoard();
    hv::SetStatusOnlineAfterMatch(*me, game, form);
    if (gGame != game)
        return;
    hv::ReleaseGame();
}

} // namespace

void imgConcede_Click() { concede(false); }
void cmdConcede_Click() { concede(false); }

bool hv::ConcedeToQuit()
{
    concede(true);
    return !gGame;
}
