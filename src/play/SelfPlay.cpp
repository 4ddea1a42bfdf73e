#include "SelfPlay.h"

#include "ContactList.h"
#include "ErrorBox.h"
#include "ErrorTrap.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameBoardMoves.h"
#include "GameEngine.h"
#include "GameMove.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "GameStrategy.h"
#include "GameTimer.h"
#include "ListViewModel.h"
#include "MainSurface.h"
#include "MatchEnd.h"
#include "MessageService.h"
#include "UserProfile.h"
#include "modChess.h"
#include "modMain.h"

#include <QCoreApplication>
#include <QDateTime>

bool gStopSimulation = false;

namespace {

using I = hv::MainSurface::Indicator;
using T = hv::MainSurface::Timer;

bool sRunning = false;

class RunningFlag {
public:
    RunningFlag() { sRunning = true; }
    ~RunningFlag() { sRunning = false; }
};

// The contact of the pane's selected row, or none.
hv::UserProfilePtr selectedContact(hv::MainSurface* form)
{
    if (!form || !form->ListView1() || !gContactList)
        return nullptr;
    const int row = form->ListView1()->SelectedIndex();
    const QVector<hv::UserProfilePtr> contacts = gContactList->Contacts();
    if (row < 1 || row > contacts.size())
        return nullptr;
    return contacts.at(row - 1);
}

const QString kSelectEngine = QStringLiteral(
    "Please select HVGameEngine, or another computer account that plays, in the contact list before starting the "
    "simulation.");

bool engineSelected()
{
    const hv::UserProfilePtr contact = selectedContact(hv::mainSurface);
    return contact && hv::IsPlayingEngineAccount(contact->UniqueID);
}

// Why a simulation may not start now; the empty text when it may.
QString refusal()
{
    if (sRunning)
        return QStringLiteral("The simulation is already running.");
    if (gGame)
        return QStringLiteral("A match is in progress.  The simulation can start only when no match is being played.");
    if (!engineSelected())
        return kSelectEngine;
    return QString();
}

// True, after one message box saying why, when a simulation may not start now.
bool refused()
{
    const QString why = refusal();
    if (!why.isEmpty())
        hv::MessageService::exclamation(why);
    return !why.isEmpty();
}

class Match {
public:
    Match(hv::MainSurface* form, hv::UserProfilePtr me, hv::UserProfilePtr opponent)
        : m_form(form), m_me(std::move(me)), m_opponent(std::move(opponent))
    {
    }

    // Puts the match away after a failure, so that no half-played match is
    // left behind: clocks off, concede button hidden, match released.
    void Abandon()
    {
        if (!Current())
            return;
        hv::StopMatchClocks(m_form);
        m_form->SetIndicatorVisible(I::imgConcede, false);
        hv::ReleaseGame();
    }

    void Play()
    {
        SetUp();
        while (Current()) {
            if (!hv::MatchHasEnded())
                Ply(1);
            QCoreApplication::processEvents(); // the window stays responsive between plies
            if (Current() && !hv::MatchHasEnded())
                Ply(0);
            QCoreApplication::processEvents();
        }
    }

private:
    // The match is still the current one: no concession released it and no
    // other match replaced it.
    bool Current() const { return m_game && gGame == m_game; }

    void SetUp()
    {
        gOpponentProfile = m_opponent;
        hv::WriteDialogueLine(QStringLiteral("You have requested a new game of Halvoren with ") +
                                  m_opponent->UniqueUserName + QStringLiteral(" - ") + m_opponent->CurrentIPAddress,
                              hv::colour::Blue);
        gMyTurn = false;
        m_game = std::make_shared<Game>();
        gGame = m_game;
        if (m_form->lsvMoveList())
            m_form->lsvMoveList()->Clear();
        // Nothing is sent on a simulated match: it has no connection.
        m_game->InitSinglePlayer(m_form->CurrentContact(), m_me->UniqueUserName, m_opponent->CurrentIPAddress,
                                 m_me->CurrentIPAddress, nullptr, m_form, 1);
        if (!Current())
            return;
        if (!gGameBoard || !gGameBoard->HasSquares())
            hv::ThrowNotSet();
        gGameBoard->LockBoard(); // the engine plays both sides: no input from the board

        m_form->SetTimerEnabled(T::tmrGame, false);
        gGameTimer = std::make_shared<GameTimer>();
        m_form->SetTimerEnabled(T::tmrGame, true);
        m_form->SetTimerEnabled(T::tmrMove, false);
        gMoveTimer = std::make_shared<MoveTimer>();
        m_form->SetTimerEnabled(T::tmrMove, true);
        gMyTurn = true;

        auto result = std::make_shared<GameResult>();
        result->SetUniqueID(CreateGUID());
        result->SetGameStartTime(QDateTime::currentDateTime());
        result->SetPlayer1UniqueID(m_me->UniqueID);
        result->SetPlayer1UniqueUserName(m_me->UniqueUserName);
        result->SetPlayer2UniqueID(m_opponent->UniqueID);
        result->SetPlayer2UniqueUserName(m_opponent->UniqueUserName);
        gGameResult = result;

        m_form->SetIndicatorVisible(I::lblCheck, false);
        m_form->SetIndicatorVisible(I::picStaleMate, false);
        m_form->SetIndicatorVisible(I::lblOpponentInCheck, false);
        hv::SetMatchEnding(hv::MatchEnding::None, m_form); // hides picCheckMate as well
        gInCheck = false;
        m_form->SetIndicatorVisible(I::picYourMOve, true);
        m_form->SetIndicatorVisible(I::imgConcede, true);

        // The label belongs to this match while it is the current one.
        hv::SetStatusPlayingInAMatch(QStringLiteral("Update "), hv::colour::Blue, m_opponent->UniqueUserName, m_game);
        if (Current())
            gSinglePlayer = true;
    }

    // One move of one side: White (1) under the user's profile, Black (0)
    // under the engine account; both chosen by the engine.
    void Ply(int colour)
    {
        m_form->SetIndicatorVisible(I::picYourMOve, false);
        const QStringList candidates = hv::CalculateCandidateMoves(colour);
        if (!Current())
            return;
        const QString chosen = GetHighestRatedGameMove(candidates, m_opponent->UniqueID, colour);
        if (!Current())
            return;

        const std::shared_ptr<GameBoard> board = gGameBoard;
        if (!board || !board->HasSquares())
            hv::ThrowNotSet();
        const auto squares = board->Squares();
        const auto indices = hv::SquaresOfMoveText(chosen);
        if (!indices || !squares.value(indices->first) || !squares.value(indices->second)) {
            // No move: the match ends rather than waiting for one.
            hv::EndMatchWithoutEngineMove(candidates, colour);
            if (!gGame) {
                gMyTurn = false;
                m_form->SetIndicatorVisible(I::imgConcede, false);
                m_form->SetIndicatorVisible(I::picYourMOve, false);
            }
            return;
        }

        GameMove& move = colour == 1 ? m_whiteMove : m_blackMove;
        move.SetCurrentSquare(squares[indices->first]);
        move.SetProposedSquare(squares[indices->second]);
        const std::shared_ptr<GameBoard> before = board->CloneGameBoard();
        if (colour == 1)
            MovePiece_SinglePlayer(board, move, 1);
        else
            MovePiece_GameEngine(board, move, 0);
        if (colour == 0 && hv::LastMoveGaveCheck())
            gInCheck = true; // castling generation must see the engine's check

        if (!Current())
            return;
        // A move operation that failed (it has shown its error box) leaves the
        // position as it was: playing on would only repeat the failure.
        if (hv::PositionKey(board) == hv::PositionKey(before))
            throw hv::ProcedureError{hv::err::InvalidProcedureCall,
                                  QStringLiteral("The move ") + chosen + QStringLiteral(" could not be carried out")};

        // Recorded before the end of the match is acted on, also for the last ply.
        GameStrategy strategy;
        strategy.SaveGameStrategyToMainServer(
            before, m_game->GameID(), colour == 1 ? m_me->UniqueID : m_opponent->UniqueID, QString(),
            hv::MoveText(move.CurrentSquare()->Index(), move.ProposedSquare()->Index()));
        if (!Current())
            return;

        const bool ended = hv::MatchHasEnded();
        m_form->SetTimerEnabled(T::tmrMove, false);
        gMoveTimer = std::make_shared<MoveTimer>();
        if (!ended) {
            m_form->SetTimerEnabled(T::tmrMove, true);
        } else {
            m_form->SetIndicatorVisible(I::imgConcede, false);
            hv::ReleaseGame();
        }
        if (colour == 1) {
            gMyTurn = false;
            m_form->SetIndicatorVisible(I::picYourMOve, false);
        } else {
            gMyTurn = true;
            m_form->SetIndicatorVisible(I::picYourMOve, !hv::MatchEndedByCheckMate());
        }
        if (!m_form->IsWindowVisible()) {
            m_form->FlashMoveIcon();
            if (gGame && !Current())
                return; // another match has been set up meanwhile
        }
        m_form->SetIndicatorVisible(colour == 1 ? I::lblCheck : I::lblOpponentInCheck, false);
    }

    hv::MainSurface* m_form;
    hv::UserProfilePtr m_me;
    hv::UserProfilePtr m_opponent;
    std::shared_ptr<Game> m_game;
    GameMove m_whiteMove;
    GameMove m_blackMove;
};

// One match; false after a failure (reported with the error box).
bool playOne()
{
    hv::MainSurface* form = hv::mainSurface;
    const hv::UserProfilePtr me = gMyProfile;
    const hv::UserProfilePtr opponent = selectedContact(form);
    if (!form || !me || !opponent) {
        hv::ShowErrorBox(QStringLiteral("frmMain"), QStringLiteral("SimulateGame"), hv::NotSetError());
        return false;
    }
    Match match(form, me, opponent);
    const bool played = hv::RunTrapped("frmMain", "SimulateGame", [&] {
        match.Play();
        return true;
    });
    if (!played)
        match.Abandon();
    return played;
}

} // namespace

bool hv::SimulationRunning() { return sRunning; }

void SimulateGame()
{
    if (refused())
        return;
    RunningFlag running;
    playOne();
}

void SimulateGames()
{
    if (refused())
        return;
    RunningFlag running;
    while (!gStopSimulation) {
        if (gGame)
            break; // a match that is not ours started between two simulated matches
        if (!engineSelected()) { // the selection changed during the last match
            hv::MessageService::exclamation(kSelectEngine);
            break;
        }
        if (!playOne())
            break;
        QCoreApplication::processEvents();
    }
}
