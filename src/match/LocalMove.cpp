#include "LocalMove.h"

#include "ErrorBox.h"
#include "ErrorTrap.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameBoardMoves.h"
#include "GameCommand.h"
#include "GameCommandQueue.h"
#include "GameEngine.h"
#include "GameMove.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "GameStrategy.h"
#include "MainSurface.h"
#include "MatchEnd.h"
#include "MatchSupport.h"
#include "MatchTurn.h"
#include "MoveTakeBack.h"
#include "PeerLink.h"
#include "UserProfile.h"
#include "Wait.h"
#include "modChess.h"
#include "modMain.h"


namespace {

// The board's own square at an index; none outside 0..63 or on a board
// without squares.
std::shared_ptr<GameSquare> squareAt(const std::shared_ptr<GameBoard>& board, int index)
{
    if (!board || index < 0 || index >= GameBoard::kSquareCount)
        return nullptr;
    return board->Squares().value(index);
}

// The castling text of the flag that validation set, tested in this order;
// empty for a plain move.
QString castlingText()
{
    if (gCastleBlackQueenSide)
        return QStringLiteral("4,2-0,3");
    if (gCastleBlackKingSide)
        return QStringLiteral("4,6-7,5");
    if (gCastleWhiteQueenSide)
        return QStringLiteral("60,58-56,59");
    if (gCastleWhiteKingSide)
        return QStringLiteral("60,62-63,61");
    return QString();
}

// What validation changes before anything is carried out: the castle flags
// and the moving piece's first-move flag. A move that was not sent gets them
// back, so that it can be made again.
class ValidationState {
public:
    explicit ValidationState(std::shared_ptr<GamePiece> piece)
        : m_piece(std::move(piece)), m_firstMove(m_piece->IsFirstMove()), m_flags{gCastleBlackQueenSide,
                                                                              gCastleBlackKingSide,
                                                                              gCastleWhiteQueenSide,
                                                                              gCastleWhiteKingSide}
    {
    }
    void Restore() const
    {
        m_piece->SetIsFirstMove(m_firstMove);
        gCastleBlackQueenSide = m_flags[0];
        gCastleBlackKingSide = m_flags[1];
        gCastleWhiteQueenSide = m_flags[2];
        gCastleWhiteKingSide = m_flags[3];
    }

private:
    std::shared_ptr<GamePiece> m_piece;
    bool m_firstMove;
    bool m_flags[4];
};

// One drop, from the lock to the finish. Whatever way it ends (refused,
// illegal, not sent, a failure, or a wait in which another handler ended or
// replaced its match), the concession image follows its rule again and, while
// its own match is still the current one, the board is unlocked.
class Drop {
public:
    Drop(std::shared_ptr<Game> game, std::shared_ptr<GameBoard> board)
        : m_game(std::move(game)), m_board(std::move(board))
    {
        hv::MatchTurn::SetDropInProgress(true);
    }
    Drop(const Drop&) = delete;
    Drop& operator=(const Drop&) = delete;

    ~Drop()
    {
        hv::MatchTurn::SetDropInProgress(false);
        hv::MoveTakeBack::DropEnded();
        hv::MatchTurn::ShowConcedeByRule();
        if (current() && gGameBoard)
            gGameBoard->UnLockBoard();
    }

    hv::DropOutcome Run(int from, int to)
    {
        using O = hv::DropOutcome;
        if (!m_board || !m_board->HasSquares())
            hv::ThrowNotSet();
        m_board->LockBoard();

        // The gate: the player's turn, a piece of the player's, another square.
        const std::shared_ptr<GameSquare> origin = squareAt(m_board, from);
        const std::shared_ptr<GameSquare> target = squareAt(m_board, to);
        if (!gMyTurn)
            return O::NotYourTurn;
        if (from == to || !origin || !target || origin->Piece()->PieceColor() != m_game->Team() ||
            origin->Piece()->PieceType() == hv::piece::None)
            return O::NotYourPiece;

        // Nothing can reach an opponent whose link has closed: the drop is
        // refused with the lost link's line, and the user may concede.
        if (!gSinglePlayer && hv::MatchTurn::MatchLinkLost()) {
            hv::MatchTurn::MoveRefusedOnLostLink();
            return O::Stopped;
        }

        const ValidationState before(origin->Piece());
        // A relayed move may be refused after it was made: what it changes is
        // kept until then, as it stands before validation.
        std::shared_ptr<hv::MovePosition> position;
        if (!gSinglePlayer && m_game->Relayed())
            position = hv::MovePosition::Of(m_board);
        GameMove move;
        move.Init(origin, target);
        if (!current())
            return O::Stopped;
        if (!move.IsValidMove())
            return O::Illegal;

        // Commands received while the move and the engine's reply are
        // carried out wait for them.
        hv::GameCommandQueue::Busy busy;
        if (!gSinglePlayer && !send(from, to, before, std::move(position)))
            return O::Stopped;
        hv::MatchTurn::MoveUnderWay();
        if (gSinglePlayer)
            MovePiece_SinglePlayer(m_board, move, m_game->Team());
        else
            MovePiece(m_board, move, m_game->Team());
        if (current() && hv::MatchTurn::MoveCarriedOut(m_game, false) && gSinglePlayer)
            engineMove();
        return O::Made;
    }

private:
    // The match the drop began with is still the current one.
    bool current() const { return gGame == m_game; }

    // The move's command to the opponent; the move goes on only once it went
    // out. A move that was not sent leaves the board as it was.
    bool send(int from, int to, const ValidationState& before, std::shared_ptr<hv::MovePosition> position)
    {
        const QString castling = castlingText();
        const bool relayed = m_game->Relayed();
        const int type = castling.isEmpty() ? gcMovePiece : gcCastle;
        const QString parameter = castling.isEmpty() ? hv::MoveText(from, to) : castling;
        const hv::CommandSend sent = SendCommand(m_game->Connection(), type, relayed, m_game->GameID(), parameter);
        // An unconfirmed relay write is written again until the server
        // answers: the move is on its way and stays made, unless the server
        // refuses it then.
        if (sent == hv::CommandSend::Unconfirmed && position && current())
            hv::MoveTakeBack::Keep(m_game, std::move(position), GameCommand::CommandText(type, parameter));
        if (sent != hv::CommandSend::NotSent)
            return current();
        before.Restore(); // nothing was carried out
        if (!current())
            return false;
        hv::MatchTurn::KeepTurn();
        if (!relayed) {
            // A failed send closes the match's link: the move cannot be made
            // again over it.
            hv::MatchTurn::MoveRefusedOnLostLink();
            return false;
        }
        if (hv::MatchTurn::MatchLinkLost())
            return false; // the relay lost it: the lost link's line has told

        hv::WriteDialogueLine(hv::MoveNotSentLine(), hv::colour::Red);
        return false;
    }

    // The engine's reply, chosen among the legal moves of its side and
    // carried out. A reply that is not one of them is never played: the match
    // then ends as when the engine has no move. Then the turn comes back.
    void engineMove()
    {
        hv::MatchTurn::EngineToMove();
        const int engineTeam = m_game->OpponentsTeam();
        const QStringList candidates = hv::CalculateCandidateMoves(engineTeam);
        if (!current())
            return;
        QString reply;
        if (const hv::UserProfilePtr engine = gOpponentProfile; engine && hv::IsPlayingEngineAccount(engine->UniqueID))
            reply = GetHighestRatedGameMove(candidates, engine->UniqueID, engineTeam);
        if (!current())
            return;

        const auto squares = hv::SquaresOfMoveText(reply);
        if (!squares || !candidates.contains(reply)) {
            hv::EndMatchWithoutEngineMove(candidates, engineTeam);
            if (!gGame)
                hv::MatchTurn::MatchOver();
            return;
        }
        GameMove answer;
        answer.SetCurrentSquare(squareAt(m_board, squares->first));
        answer.SetProposedSquare(squareAt(m_board, squares->second));
        MovePiece_GameEngine(m_board, answer, engineTeam);
        if (!current())
            return;
        const bool checked = hv::LastMoveGaveCheck();
        hv::MatchTurn::MoveCarriedOut(m_game, true);
        if (gGame && !current())
            return; // another match has been set up meanwhile
        hv::MatchTurn::HandBackAfterEngine(m_game, checked);
    }

    // The board is the drop's until it has ended: a drop made meanwhile
    // waits (the drop's own waits, the engine's reply and its sound).
    hv::BoardHold m_hold;
    std::shared_ptr<Game> m_game;
    std::shared_ptr<GameBoard> m_board;
};

} // namespace

hv::DropOutcome hv::PlayLocalMove(int from, int to)
{
    const std::shared_ptr<Game> game = gGame;
    // Between matches the board is locked and nothing is dropped.
    if (!hv::mainSurface || !game)
        return DropOutcome::NoMatch;
    Drop drop(game, gGameBoard);
    DropOutcome outcome = DropOutcome::Stopped; // also after a failure
    hv::RunTrapped("frmMain", "imgPiece_DragDrop", [&] { outcome = drop.Run(from, to); });
    return outcome;
}
