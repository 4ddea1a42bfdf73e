#include "RelayCommandPoll.h"

#include "Game.h"
#include "GameBoard.h"
#include "MainSurface.h"
#include "PeerSockets.h"
#include "RelayPoll.h"
#include "UserProfile.h"
#include "Wait.h"
#include "modChess.h"
#include "modFirewallFunctions.h"
#include "modFunctions.h"

#include <optional>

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
    // A command is at most a new game with its identifier; a longer text is
    // no command, and its row is deleted unread.
    static const hv::RelayPoll commands{{"T_HVGAMECOMMANDS", "CommandUniqueID", "PlayerUniqueID", "CommandTxt",
                                         "AcceptedBln = 0 AND ", "MatchUniqueID", 256, false},
                                        "relay commands",
                                        "tmrCommandListener_Timer",
                                        "The match commands could not be read: "};
    // From its first row's dispatch (a received move, its your-move sound, a
    // relayed new game's set-up) to its end, a drop made during the tick
    // waits for it: no user move is carried out in the middle of it, and
    // none is lost to its lock. A tick that brings no row holds nothing.
    std::optional<hv::BoardHold> hold;
    const BoardLock lock = lockForTick();
    // The opponent's rows first: others' rows cannot hold up the match.
    const hv::UserProfilePtr opponent = gGame ? gOpponentProfile : nullptr;
    hv::RunRelayPoll(
        commands,
        [&hold](const hv::RelayRow& row) {
            if (!hold)
                hold.emplace();
            hv::SubmitRelayCommandText(row.text, row.senderID, row.matchID);
        },
        opponent ? opponent->UniqueID : QString());
    endTick(lock);
}

void hv::PurgeStaleRelayCommands()
{
    if (const hv::UserProfilePtr me = gMyProfile) {
        FW_Delete_GameCommands(me->UniqueID);
        hv::DeleteStagedGameCommands(me->UniqueID);
    }
}
