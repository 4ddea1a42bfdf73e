#include "GameBoardMoves.h"

#include "ErrorBox.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameCommandQueue.h"
#include "GameMove.h"
#include "GamePiece.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "ImageList.h"
#include "ListViewModel.h"
#include "MainSurface.h"
#include "MatchEnd.h"
#include "PeerLink.h"
#include "Sound.h"
#include "UserProfile.h"
#include "modChess.h"
#include "modChessRules.h"
#include "modFileStuff.h"

#include <QPixmap>

namespace {

enum class Variant { Network, Human, Engine };

// The last judged move put the other side's king in check (checkmate included).
bool sLastMoveGaveCheck = false;

QString procedureName(Variant variant)
{
    switch (variant) {
    case Variant::Network: return QStringLiteral("MovePiece");
    case Variant::Human: return QStringLiteral("MovePiece_SinglePlayer");
    case Variant::Engine: return QStringLiteral("MovePiece_GameEngine");
    }
    return {};
}

const QString kCrLf2 = QStringLiteral("\r\n\r\n");

// The hourglass while the operation runs; the default pointer again on every
// way out.
class BusyPointer {
public:
    explicit BusyPointer(hv::MainSurface* form) : m_form(form)
    {
        if (m_form)
            m_form->SetBusyCursor(true);
    }
    ~BusyPointer() { Restore(); }
    void Restore()
    {
        if (m_form)
            m_form->SetBusyCursor(false);
        m_form = nullptr;
    }

private:
    hv::MainSurface* m_form;
};

// One castling: the flag, the king's move and the rook's move.
struct Castling {
    bool* flag;
    int color;
    int kingFrom, kingTo, rookFrom, rookTo;
};

// In the order the flags are tested.
const Castling kCastlings[] = {
    {&gCastleBlackQueenSide, 0, 4, 2, 0, 3},
    {&gCastleBlackKingSide, 0, 4, 6, 7, 5},
    {&gCastleWhiteQueenSide, 1, 60, 58, 56, 59},
    {&gCastleWhiteKingSide, 1, 60, 62, 63, 61},
};

// The castling that the move carries out: its flag is set and the move is its
// king's move by the local player's king onto the empty target. A flag left
// set from an earlier validation never turns another move into a castling;
// the opponent's castling arrives as two plain moves.
const Castling* castlingOf(const GamePiece& mover, const GamePiece& target, int from, int to, int localTeam)
{
    if (mover.PieceType() != hv::piece::King || target.PieceType() != hv::piece::None
        || mover.PieceColor() != localTeam)
        return nullptr;
    for (const Castling& c : kCastlings) {
        if (*c.flag && c.color == mover.PieceColor() && c.kingFrom == from && c.kingTo == to)
            return &c;
    }
    return nullptr;
}

QString abbreviation(const GamePiece& piece) { return piece.PieceName().left(2); }

void writeEmpty(GamePiece& piece)
{
    piece.SetPieceColor(2);
    piece.SetPieceType(hv::piece::None);
    piece.SetPieceName(QString());
    piece.SetIsFirstMove(false);
    piece.SetImage(QPixmap());
}

void copyPiece(const GamePiece& from, GamePiece& to)
{
    to.SetPieceColor(from.PieceColor());
    to.SetPieceType(from.PieceType());
    to.SetPieceName(from.PieceName());
    to.SetIsFirstMove(false);
    to.SetImage(from.Image());
}

std::shared_ptr<GameSquare> squareAt(const QVector<std::shared_ptr<GameSquare>>& squares, int index)
{
    if (index < 0 || index >= squares.size() || !squares.at(index))
        throw hv::ProcedureError{hv::err::SubscriptOutOfRange, QStringLiteral("Subscript out of range")};
    return squares.at(index);
}

void playSound(int number)
{
    if (gSoundsOn)
        gSound().PlaySound(number);
}

// Another match has been set up while this operation waited: the window,
// the clocks and the status now belong to it.
bool superseded(const std::shared_ptr<Game>& game) { return gGame && gGame != game; }

// The common body: line, records, statistics, promotion, transfer, count.
void carryOut(Variant variant, const std::shared_ptr<GameBoard>& board, GameMove& move, int vTeam,
              hv::MainSurface* form, const std::shared_ptr<Game>& game, const std::shared_ptr<GameResult>& result)
{
    const QVector<std::shared_ptr<GameSquare>> squares = board->Squares();
    const int from = move.CurrentSquare()->Index();
    const int to = move.ProposedSquare()->Index();
    const std::shared_ptr<GameSquare> origin = squareAt(squares, from);
    const std::shared_ptr<GameSquare> destination = squareAt(squares, to);
    const std::shared_ptr<GamePiece> mover = origin->Piece();
    const std::shared_ptr<GamePiece> target = destination->Piece();

    WriteToLog(hv::LogPath(), QStringLiteral("GameBoard.MovePiece") + kCrLf2 + PrintGameBoard(board));

    const Castling* castling = castlingOf(*mover, *target, from, to, game->Team());
    if (vTeam == 0 || vTeam == 1) {
        const bool capture = target->PieceType() != hv::piece::None;
        if (capture) {
            if (vTeam == 0) {
                result->SetPlayer2PieceKills(result->Player2PieceKills() + 1);
                result->SetPlayer1PieceSacs(result->Player1PieceSacs() + 1);
            } else {
                result->SetPlayer1PieceKills(result->Player1PieceKills() + 1);
                result->SetPlayer2PieceSacs(result->Player2PieceSacs() + 1);
            }
        }
        const bool castleLine = castling && castling->color == vTeam;
        const QString line = castleLine ? (vTeam == 0 ? QStringLiteral("B- Castle") : QStringLiteral("W- Castle"))
                                        : hv::MoveListLine(*origin, *destination, vTeam);
        if (form && form->lsvMoveList())
            form->lsvMoveList()->Add(line);
        if (!castleLine)
            WriteToLog(hv::LogPath(), QStringLiteral("GameBoard.MovePiece") + kCrLf2 + line);
    }
    if (form)
        form->ScrollMoveListToEnd();

    // A pawn reaching the last rank becomes a queen before it moves.
    if (mover->PieceType() == hv::piece::Pawn
        && (destination->VerticalIndex() == 8 || destination->VerticalIndex() == 1)) {
        QPixmap queen;
        if (hv::ImageList* images = board->Images()) {
            const QString key = mover->PieceColor() == 0 ? QStringLiteral("BQueen") : QStringLiteral("WQueen");
            const std::optional<QPixmap> picture = images->Picture(key);
            if (!picture)
                throw hv::ProcedureError{hv::err::ElementNotFound, QStringLiteral("Element not found")};
            queen = *picture;
        }
        mover->SetPieceType(hv::piece::Queen);
        mover->SetPieceName(QStringLiteral("Queen"));
        mover->SetImage(queen);
    }

    if (castling) {
        *castling->flag = false;
        const std::shared_ptr<GamePiece> rook = squareAt(squares, castling->rookFrom)->Piece();
        const std::shared_ptr<GamePiece> rookTarget = squareAt(squares, castling->rookTo)->Piece();
        copyPiece(*mover, *target);
        copyPiece(*rook, *rookTarget);
        if (form) {
            form->SetSquarePicture(to, mover->Image());
            form->SetSquarePicture(castling->rookTo, form->SquarePicture(castling->rookFrom));
        }
        writeEmpty(*mover);
        writeEmpty(*rook);
        if (form) {
            form->SetSquarePicture(from, QPixmap());
            form->SetSquarePicture(castling->rookFrom, QPixmap());
        }
    } else {
        copyPiece(*mover, *target);
        if (form)
            form->SetSquarePicture(to, target->Image());
        writeEmpty(*mover);
        if (form)
            form->SetSquarePicture(from, QPixmap());
    }

    // The move count, for the side that made the move.
    int countedTeam = -1;
    switch (variant) {
    case Variant::Network:
        if (vTeam == game->Team())
            countedTeam = game->Team(); // a replayed move is counted by its receiver
        break;
    case Variant::Human: countedTeam = game->Team(); break;
    case Variant::Engine: countedTeam = game->OpponentsTeam(); break;
    }
    if (countedTeam == 1)
        result->SetPlayer1GameMoves(result->Player1GameMoves() + 1);
    else if (countedTeam == 0)
        result->SetPlayer2GameMoves(result->Player2GameMoves() + 1);
}

void sendCommand(const std::shared_ptr<Game>& game, int type)
{
    SendCommand(game->Connection(), type, game->Relayed(), game->GameID(), QString());
}

// The end of the match on this client, after a checkmate or stalemate finding.
void endMatch(Variant variant, bool checkMate, const std::shared_ptr<Game>& game,
              const std::shared_ptr<GameResult>& result, hv::MainSurface* form)
{
    const std::shared_ptr<UserProfile> me = gMyProfile;
    const std::shared_ptr<UserProfile> opponent = gOpponentProfile;
    const int gameTeam = game->Team();

    if (variant == Variant::Network)
        sendCommand(game, checkMate ? gcCheckMate : gcStaleMate);
    // The command can wait (relay retries): an ending recorded after another
    // match was set up would be taken for that match's.
    if (!superseded(game))
        hv::SetMatchEnding(checkMate ? hv::MatchEnding::CheckMate : hv::MatchEnding::StaleMate, form);
    if (variant == Variant::Network)
        playSound(checkMate ? hv::sound::CheckMate : hv::sound::StaleMate);

    int code = 2;
    if (checkMate) {
        const bool localGaveMate = variant != Variant::Engine;
        const int matingColour = localGaveMate ? gameTeam : 1 - gameTeam;
        code = matingColour == 1 ? 0 : 1;
    }
    hv::SendMatchResult(*result, code,
                        checkMate ? QStringLiteral("Sending Game Results to Main Server... [") +
                                        (opponent ? opponent->UniqueUserName : QString()) + QStringLiteral(" vs. ") +
                                        (me ? me->UniqueUserName : QString()) + QStringLiteral("]")
                                  : QString());

    if (superseded(game))
        return; // the window now shows another match: leave it alone
    if (gGameBoard)
        gGameBoard->LockBoard();
    if (variant != Variant::Network)
        playSound(checkMate ? hv::sound::CheckMate : hv::sound::StaleMate);
    if (superseded(game))
        return;
    hv::StopMatchClocks(form);

    if (!me)
        hv::ThrowNotSet();
    hv::SetStatusOnlineAfterMatch(*me, game, form);
}

// What follows the move: check scan, checkmate or stalemate, the end of the
// match, the turn hand-over and the closing record.
void decide(Variant variant, const std::shared_ptr<GameBoard>& board, GameMove& move, int vTeam, hv::MainSurface* form,
            const std::shared_ptr<Game>& game, const std::shared_ptr<GameResult>& result)
{
    using I = hv::MainSurface::Indicator;
    // A replayed move of the opponent is judged by the mover's client, which
    // sends its finding; judging it here would test the side that just moved.
    const bool judge = variant != Variant::Network || vTeam == game->Team();
    bool check = false;
    sLastMoveGaveCheck = false;

    if (judge) {
        const QVector<std::shared_ptr<GameSquare>> squares = board->Squares();
        for (int i = 0; i < squares.size() && !check; ++i) {
            check = variant == Variant::Engine ? PutsMyKingInCheck_FromWhereItIs(squares.at(i), board)
                                               : PutsOpponentsKingInCheck(squares.at(i), board);
        }
        const std::shared_ptr<GameSquare> landing = squareAt(squares, move.ProposedSquare()->Index());
        if (check) {
            sLastMoveGaveCheck = true;
            const bool mate = variant == Variant::Engine ? PutsMyKingInCheckMate_FromWhereItIs(landing)
                                                         : PutsOpponentsKingInCheckMate_FromWhereItIs(landing);
            if (mate) {
                endMatch(variant, true, game, result, form);
            } else {
                if (variant == Variant::Network)
                    sendCommand(game, gcCheck);
                if (form)
                    form->SetIndicatorVisible(variant == Variant::Engine ? I::lblCheck : I::lblOpponentInCheck, true);
                playSound(variant == Variant::Engine ? hv::sound::Check : hv::sound::YourOpponentIsInCheck);
            }
        } else {
            const bool stale = variant == Variant::Engine ? PutsMyKingInStaleMate() : PutsOpponentsKingInStaleMate();
            if (stale)
                endMatch(variant, false, game, result, form);
        }
    }

    if (!check && !superseded(game) && !hv::MatchHasEnded()) {
        hv::SetMatchEnding(hv::MatchEnding::None, form);
        if (form && variant != Variant::Engine)
            form->SetIndicatorVisible(I::lblCheck, false);
    }

    // The turn is not the move operation's: its caller hands it over.
    WriteToLog(hv::LogPath(), QStringLiteral("GameBoard.MovePiece - Finished") + kCrLf2 + PrintGameBoard(board));
}

void run(Variant variant, std::shared_ptr<GameBoard> board, GameMove& move, int vTeam)
{
    hv::GameCommandQueue::Busy busy;
    hv::MainSurface* form = board && board->GameForm() ? board->GameForm() : hv::mainSurface;
    BusyPointer pointer(form);
    try {
        // Everything the operation uses is checked before the board changes.
        const std::shared_ptr<Game> game = gGame;
        const std::shared_ptr<GameResult> result = gGameResult;
        if (!board || !board->HasSquares() || !game || !result)
            hv::ThrowNotSet();
        carryOut(variant, board, move, vTeam, form, game, result);
        decide(variant, board, move, vTeam, form, game, result);
    } catch (const hv::ProcedureError& error) {
        pointer.Restore();
        hv::ShowErrorBox(QStringLiteral("GameBoard"), procedureName(variant), error);
    }
}

} // namespace

bool hv::LastMoveGaveCheck() { return sLastMoveGaveCheck; }

QString hv::MoveListLine(GameSquare& from, GameSquare& to, int vTeam)
{
    if (vTeam != 0 && vTeam != 1)
        return {};
    const std::shared_ptr<GamePiece> mover = from.Piece();
    const std::shared_ptr<GamePiece> target = to.Piece();
    const bool capture = target->PieceType() != hv::piece::None;
    // An empty destination has no name: two blanks follow "to".
    return (vTeam == 0 ? QStringLiteral("B-") : QStringLiteral("W-")) + abbreviation(*mover) + QLatin1Char(' ') +
           GetPosition_Alpha(from.VerticalIndex(), from.HorizontalIndex()) +
           (capture ? QStringLiteral(" tk ") : QStringLiteral(" to ")) + abbreviation(*target) + QLatin1Char(' ') +
           GetPosition_Alpha(to.VerticalIndex(), to.HorizontalIndex());
}

void MovePiece(std::shared_ptr<GameBoard> board, GameMove& voGameMove, int vTeam)
{
    run(Variant::Network, std::move(board), voGameMove, vTeam);
}

void MovePiece_SinglePlayer(std::shared_ptr<GameBoard> board, GameMove& voGameMove, int vTeam)
{
    run(Variant::Human, std::move(board), voGameMove, vTeam);
}

void MovePiece_GameEngine(std::shared_ptr<GameBoard> board, GameMove& voGameMove, int vTeam)
{
    run(Variant::Engine, std::move(board), voGameMove, vTeam);
}
