#include "RelayCommandPoll.h"

#include "ErrorBox.h"
#include "ReentryGuard.h"
#include "ServerOutage.h"
#include "Game.h"
#include "GameBoard.h"
#include "MainSurface.h"
#include "PeerSockets.h"
#include "UserProfile.h"
#include "modChess.h"
#include "modFirewallFunctions.h"
#include "modFunctions.h"

namespace {

// The board the tick locked, and whether it was free to move on when the
// tick began: a drop or a match set-up that locked it keeps it locked.
struct BoardLock {
    std::shared_ptr<GameBoard> board;
    bool wasUnlocked = false;
};

bool boardUnlocked()
{
    return hv::mainSurface && hv::mainSurface->SquareCount() > 0 && hv::mainSurface->SquareEnabled(0);
}

BoardLock lockForTick()
{
    BoardLock lock;
    if (!gGame || !gGameBoard)
        return lock;
    lock.board = gGameBoard;
    lock.wasUnlocked = boardUnlocked();
    const bool yourMove = hv::mainSurface && hv::mainSurface->IndicatorVisible(hv::MainSurface::Indicator::picYourMOve);
    if (!yourMove)
        gGameBoard->LockBoard();
    return lock;
}

void endTick(const BoardLock& lock)
{
    if (!gGame || !gGameBoard)
        return;
    if (gGameBoard != lock.board) {
        // A relayed new game replaced the board during the tick: its set-up
        // left it as the new match needs it.
        return;
    }
    if (lock.wasUnlocked)
        gGameBoard->UnLockBoard();
}

} // namespace

void tmrCommandListener_Timer()
{
    // The statements wait while they retry; a tick that is still running when
    // the timer fires again is not started twice.
    static bool running = false;
    const hv::ReentryGuard guard(running);
    if (!guard.Entered())
        return;

    const hv::UserProfilePtr me = gMyProfile;
    if (!me)
        return;
    const BoardLock lock = lockForTick();

    static const hv::RelayTable commands{"T_HVGAMECOMMANDS",
                                         "CommandUniqueID",
                                         "PlayerUniqueID",
                                         "CommandTxt",
                                         "AcceptedBln = 0 AND ",
                                         "MatchUniqueID",
                                         0};
    {
        // Polled every few seconds: a failing main server is reported once.
        hv::PeriodicServerTick tick(QStringLiteral("relay commands"));
        QString error;
        const bool read = tick.Skipped() || hv::ClaimRelayRows(
            commands, me->UniqueID,
            [](const hv::RelayRow& row) { hv::SubmitRelayCommandText(row.text, row.senderID, row.matchID); }, &error);
        if (!read && !error.isEmpty())
            tick.Fail(hv::ErrorBoxText(QStringLiteral("frmMain"), QStringLiteral("tmrCommandListener_Timer"),
                                       hv::err::DatabaseError,
                                       QStringLiteral("The match commands could not be read: ") + error));
    }
    endTick(lock);
}

void hv::PurgeStaleRelayCommands()
{
    if (const hv::UserProfilePtr me = gMyProfile)
        FW_Delete_GameCommands(me->UniqueID);
}
