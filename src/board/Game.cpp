#include "Game.h"

#include "ErrorBox.h"
#include "GUID.h"
#include "GameBoard.h"
#include "GameCommandQueue.h"
#include "GameTimer.h"
#include "MainSurface.h"
#include "PeerLink.h"
#include "Sound.h"
#include "modChess.h"
#include "modMain.h"

std::shared_ptr<Game> gGame;
std::shared_ptr<GameTimer> gGameTimer;
std::shared_ptr<MoveTimer> gMoveTimer;
bool gInCheck = false;
bool gMyTurn = false;
bool gSinglePlayer = false;

namespace {
const QString kSource = QStringLiteral("Game");
const QString kInitializing = QStringLiteral("Initializing game...");
const QString kComplete = QStringLiteral("Initializing Complete.");
} // namespace

Game::Game() : m_GameID(CreateGUID()) {}

Game::Game(const QString& vsGameID) : m_GameID(hv::IsGUIDText(vsGameID) ? vsGameID : CreateGUID()) {}

bool Game::prepare(const char* procedure, const QString& vsBlackName, const QString& vsWhiteName,
                   hv::SocketElement* roConnection, hv::MainSurface* roGameForm, int vTeam)
{
    m_BlackName = vsBlackName;
    m_WhiteName = vsWhiteName;
    m_Team = vTeam;
    m_OpponentsTeam = vTeam == 0 ? 1 : 0;

    if (!roGameForm) {
        hv::ShowErrorBox(kSource, QString::fromLatin1(procedure), hv::NotSetError());
        return false;
    }
    m_GameForm = roGameForm;
    m_Images = roGameForm->imgPieces();
    if (!m_Images || !roGameForm->RichTextBox1()) {
        hv::ShowErrorBox(kSource, QString::fromLatin1(procedure), hv::err::ObjectDoesNotSupportMethod,
                         QStringLiteral("Object doesn't support this property or method"));
        return false;
    }
    m_Connection = roConnection;
    return true;
}

// True when the set-up, which started as the current match, has been replaced
// or released while it waited: it then leaves the board to the match that
// replaced it.
bool Game::superseded(bool wasCurrent) const { return wasCurrent && gGame.get() != this; }

// A step of the set-up that can wait: plays a sound (when sounds are on) or
// writes a line to the dialogue box. False when the set-up has been superseded
// meanwhile.
bool Game::playSound(int number, bool wasCurrent) const
{
    if (gSoundsOn)
        gSound().PlaySound(number);
    return !superseded(wasCurrent);
}

bool Game::writeLine(const QString& text, bool wasCurrent) const
{
    hv::WriteDialogueLine(text, hv::colour::Black);
    return !superseded(wasCurrent);
}

// Puts a new board in the starting position into gGameBoard. A board whose
// set-up failed (the error box has been shown) stays locked.
bool Game::makeNewBoard()
{
    auto board = std::make_shared<GameBoard>();
    gGameBoard = board;
    m_Board = board;
    return board->Init(m_GameForm, m_Images);
}

// The last step of both set-ups: opens the board for input.
bool Game::unlockBoard(const char* procedure)
{
    if (!gGameBoard) {
        hv::ShowErrorBox(kSource, QString::fromLatin1(procedure), hv::NotSetError());
        return false;
    }
    gGameBoard->UnLockBoard();
    return true;
}

void Game::Init(const QString& vsBlackName, const QString& vsWhiteName, const QString& /*vsBlackIPAddress*/,
                const QString& /*vsWhiteIPAddress*/, hv::SocketElement* roConnection, hv::MainSurface* roGameForm,
                int vTeam, bool vbSomeOneBehindFirewall)
{
    // Kept alive until the queued commands below have run: one of them may
    // replace this match.
    const std::shared_ptr<Game> self = weak_from_this().lock();
    hv::GameCommandQueue::Busy busy; // commands received during the waits act after the set-up
    const bool wasCurrent = gGame.get() == this;
    m_Relayed = vbSomeOneBehindFirewall;

    if (!prepare("Init", vsBlackName, vsWhiteName, roConnection, roGameForm, vTeam))
        return;
    if (!playSound(hv::sound::InitializingGame, wasCurrent))
        return;
    if (vTeam == 1 || vTeam == 0) {
        if (!writeLine(kInitializing, wasCurrent))
            return;
        if (vTeam == 1) {
            // The send can wait too: a relay row retries its connection, a
            // failure shows a box.
            m_NewGameSent = SendCommand(m_Connection, gcNewGame, m_Relayed, m_GameID, QString()) !=
                            hv::CommandSend::NotSent;
            if (superseded(wasCurrent))
                return;
        }
        if (!makeNewBoard() || !writeLine(kComplete, wasCurrent))
            return;
        if (vTeam == 1 && !playSound(hv::sound::YourMove, wasCurrent))
            return;
    }
    unlockBoard("Init");
}

void Game::InitSinglePlayer(const QString& vsBlackName, const QString& vsWhiteName, const QString& /*vsBlackIPAddress*/,
                            const QString& /*vsWhiteIPAddress*/, hv::SocketElement* roConnection,
                            hv::MainSurface* roGameForm, int vTeam)
{
    const std::shared_ptr<Game> self = weak_from_this().lock();
    hv::GameCommandQueue::Busy busy;
    const bool wasCurrent = gGame.get() == this;

    if (!prepare("InitSinglePlayer", vsBlackName, vsWhiteName, roConnection, roGameForm, vTeam))
        return;
    if (!playSound(hv::sound::InitializingGame, wasCurrent))
        return;
    if (vTeam == 1) {
        if (!writeLine(kInitializing, wasCurrent) || !makeNewBoard() || !writeLine(kComplete, wasCurrent))
            return;
    }
    if (!unlockBoard("InitSinglePlayer"))
        return;
    if (gSoundsOn)
        gSound().PlaySound(hv::sound::YourMove);
}

void hv::ReleaseGame()
{
    const std::shared_ptr<Game> game = std::move(gGame); // leaves gGame empty
    if (game)
        game->m_Connection = nullptr;
    if (gGameBoard)
        gGameBoard->LockBoard();
    else
        GameBoard().LockBoard(); // locking acts on the main window, board or not
}
