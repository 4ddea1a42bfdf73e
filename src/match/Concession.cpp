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
#include "RelayOutbox.h"
#include "ReentryGuard.h"
#include "UserProfile.h"
#include "modChess.h"
#include "modMain.h"

namespace {

bool sConceding = false;

// Each write of a match's end makes one attempt; one that could not reach the
// main server waits with the relay outbox (written again, once, when the
// server answers) and Quit's question names it.
hv::RelaySend writeMatchEnd(const std::pair<QString, QVariantList>& write, const QString& what,
                            const QString& refusedLine)
{
    hv::RelayWrite w;
    w.sql = write.first;
    w.values = write.second;
    w.what = what;
    w.refusedLine = refusedLine;
    return hv::SendRelayWriteUnlessOthersWait(std::move(w));
}

// The result row of every match end: no box while the main server cannot be
// reached (a line says the row waits), and none lost to an outage.
hv::ResultStore storeResult(const GameResult& result)
{
    const hv::UserProfilePtr opponent = gOpponentProfile;
    const QString opponentName = opponent ? opponent->UniqueUserName : QString();
    switch (writeMatchEnd(
        {result.InsertStatement(), result.InsertValues()},
        QStringLiteral("the result of your match with %1").arg(opponentName),
        QStringLiteral("The main server refused the Game Results of your match with %1.").arg(opponentName))) {
    case hv::RelaySend::Stored: return hv::ResultStore::Stored;
    case hv::RelaySend::NotSent: return hv::ResultStore::Failed;
    default: return hv::ResultStore::Waits;
    }
}

// The status "Online" after the match, as a write Quit may leave waiting.
void setOnlineWhileQuitting(UserProfile& me, hv::MainSurface* form)
{
    const QString online = QStringLiteral("Online");
    const QString rest = me.UniqueUserName + QStringLiteral("'s status to Online.");
    const hv::RelaySend sent = writeMatchEnd(me.StatusWrite(online), QStringLiteral("your status \"Online\""),
                                             QStringLiteral("Could not update ") + rest);
    if (sent == hv::RelaySend::NotSent) {
        hv::WriteDialogueLine(QStringLiteral("Could not update ") + rest, hv::colour::Red);
        return;
    }
    // What the row holds, or will hold once the main server answers.
    me.OnOffLineStatus = online;
    if (form)
        form->SetStatusText(online);
    if (sent == hv::RelaySend::Stored)
        hv::WriteDialogueLine(QStringLiteral("Updated ") + rest, hv::colour::Blue);
    else
        hv::WriteDialogueLine(QStringLiteral("The main server cannot be reached: ") + me.UniqueUserName +
                                  QStringLiteral("'s status will be updated to Online when it answers again."),
                              hv::colour::Black);
}

// anyTurn: the concession does not wait for the user's turn (a peer handles a
// concession whenever it arrives). quitting: Quit's concession, whose status write
// makes one attempt and may wait in the outbox.
void concede(bool anyTurn, bool quitting = false)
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

    // From here the opponent's presence is not judged any more.
    hv::MatchTurn::ConcessionGoesOut();
    // Nothing goes over a link that is known to be gone.
    if (!gSinglePlayer && !hv::MatchTurn::MatchLinkLost()) {
        SendCommand(game->Connection(), gcEndGame, game->Relayed(), game->GameID(), QString());
        if (gGame != game)
            return; // the send waited, and another handler ended the match
    }
    // Nobody has the turn any more; the clocks stop.
    hv::MatchTurn::MatchOver();
    const QString opponentName = opponent ? opponent->UniqueUserName : QString();
    hv::SendMatchResult(*result, game->Team() == 1 ? 3 : 4,
                        QStringLiteral("Sending Game Results to Main Server... [") + opponentName +
                            QStringLiteral(" vs. ") + me->UniqueUserName + QStringLiteral("]"));
    if (gGame != game)
        return; // the window belongs to another match now
    if (gGameBoard)
        gGameBoard->LockBoard();
    if (quitting)
        setOnlineWhileQuitting(*me, form);
    else
        hv::SetStatusOnlineAfterMatch(*me, game, form);
    if (gGame != game)
        return;
    hv::ReleaseGame();
}

} // namespace

void imgConcede_Click() { concede(false); }
void cmdConcede_Click() { concede(false); }

void hv::InstallMatchResultStore() { hv::SetMatchResultStore(storeResult); }

bool hv::ConcedeToQuit()
{
    concede(true, true);
    return !gGame;
}
