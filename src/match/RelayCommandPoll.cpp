#include "RelayCommandPoll.h"

#include "ErrorBox.h"
#include "ReentryGuard.h"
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
    return gMainSurface && gMainSurface->SquareCount() > 0 && gMainSurface->SquareEnabled(0);
}

BoardLock lockForTick()
{
    BoardLock lock;
    if (!gGame || !gGameBoard)
        return lock;
    lock.board = gGameBoard;
    lock.wasUnlocked = boardUnlocked();
    const bool yourMove =
        gMainSurface && gMainSurface->IndicatorVisible(MainSurface::Indicator::picYourMOve);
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

    const UserProfilePtr me = gMyProfile;
    if (!me)
        return;
    const BoardLock lock = lockForTick();

    const auto rows = RunSQL(QStringLiteral("SELECT CommandUniqueID, PlayerUniqueID, CommandTxt FROM T_HVGAMECOMMANDS "
                                            "WHERE AcceptedBln = 0 AND RecipientUniqueID = ? ORDER BY RelaySeq"),
                             {me->UniqueID});
    if (rows && rows->RecordCount() > 0) {
        for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext()) {
            const QString commandID = rows->Fields(QStringLiteral("CommandUniqueID")).toString();
            const QString senderID = rows->Fields(QStringLiteral("PlayerUniqueID")).toString();
            const QString text = rows->Fields(QStringLiteral("CommandTxt")).toString().trimmed();
            // A row is ours once our delete removed it: a row another copy of
            // the program (or an earlier tick) claimed is not handled twice.
            bool ok = false;
            const int removed = RunSQLNoRecords(
                QStringLiteral("DELETE FROM T_HVGAMECOMMANDS WHERE CommandUniqueID = ?"), {commandID}, &ok);
            if (!ok) {
                // The runner has reported it; the rest waits for the next tick.
                break;
            }
            if (removed != 1)
                continue;
            hv::SubmitRelayCommandText(text, senderID);
        }
    }
    endTick(lock);
}

void hv::PurgeStaleRelayCommands()
{
    if (const UserProfilePtr me = gMyProfile)
        FW_Delete_GameCommands(me->UniqueID);
}
