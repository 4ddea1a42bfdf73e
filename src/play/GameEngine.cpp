/*
 * Chooses and plays the engine's moves on gGameBoard. CalculateCandidateMoves asks each piece of a
 * side to compute its targets and turns them into move texts "from,to". GetHighestRatedGameMove
 * picks among those texts, first from recorded moves that are also legal, then by the score of
 * rate, drawing ties with the shared EngineRandom generator. EndMatchWithoutEngineMove closes the
 * match when no move comes. The code keeps snapshots of gGame, gGameBoard and gGameResult;
 * wherever events may run, the globals are compared with them again, and the work stops once they
 * differ.
 */
#include "GameEngine.h"

#include "ErrorBox.h"
#include "ErrorTrap.h"
#include "Game.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "GameStrategies.h"
#include "GameStrategy.h"
#include "MainSurface.h"
#include "MatchEnd.h"
#include "UserProfile.h"
#include "modChess.h"
#include "modChessRules.h"
#include "modMain.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSet>
#include <algorithm>

namespace {

// The module name under which RunTrapped reports a failure of GetHighestRatedGameMove.
const QString kSource = QStringLiteral("modFunctions");

// Empty until EngineRandom first seeds it or SetEngineRandomSeed replaces it; every draw of the
// engine uses this one instance.
std::optional<QRandomGenerator>& generator()
{
    static std::optional<QRandomGenerator> g;
    return g;
}

struct MoveSquares {
    std::shared_ptr<GameSquare> from;
    std::shared_ptr<GameSquare> to;
};

// The two squares of a move text "from,to" on the board; fails on anything else.
MoveSquares squaresOf(const QString& move, const std::shared_ptr<GameBoard>& board)
{
    // No value means the text is not two square indices, which is reported as a type mismatch.
    const auto indices = hv::SquaresOfMoveText(move);
    if (!indices)
        throw hv::ProcedureError{hv::err::TypeMismatch, QStringLiteral("Type mismatch")};
    const auto squares = board->Squares();
    // QVector::value gives a null pointer for an index outside the board, so an out-of-range index
    // fails through ThrowNotSet instead of reading past the vector.
    const auto from = squares.value(indices->first);
    const auto to = squares.value(indices->second);
    if (!from || !to)
        hv::ThrowNotSet();
    return {from, to};
}

// The one-move score of a candidate.
int rate(const QString& move, int Team, const std::shared_ptr<GameBoard>& board)
{
    const MoveSquares s = squaresOf(move, board);
    const GamePiece& mover = *s.from->Piece();
    const GamePiece& target = *s.to->Piece();
    int score = 0;
    if (target.PieceType() == hv::piece::Queen && mover.PieceType() != hv::piece::Queen)
        score += 5;
    // A move back towards the mover's own side loses, unless the piece already
    // stands beyond the other king's rank as seen from the mover.
    const int fromRank = s.from->VerticalIndex();
    const int toRank = s.to->VerticalIndex();
    if (Team == 0) {
        // Team 0 is compared with GetMyKingGameSquare and Team 1 with GetOpponentsKingGameSquare;
        // without a king square the rule is skipped.
        const std::shared_ptr<GameSquare> king = GetMyKingGameSquare();
        if (king && toRank > fromRank && !(king->VerticalIndex() > fromRank))
            score -= 2;
    } else if (Team == 1) {
        const std::shared_ptr<GameSquare> king = GetOpponentsKingGameSquare();
        if (king && toRank < fromRank && !(king->VerticalIndex() < fromRank))
            score -= 2;
    }
    // Compares the type codes themselves, so the order of the piece enumeration decides which
    // captures earn the bonus.
    if (target.PieceType() != hv::piece::None && target.PieceType() > mover.PieceType())
        score += 3;
    return score;
}

// Needs a non-empty list; both callers make sure of it. A move listed twice is twice as likely to
// be drawn.
QString draw(const QStringList& moves) { return moves.at(hv::EngineRandom().bounded(int(moves.size()))); }

} // namespace

std::optional<int> hv::RateGameMove(const QString& vsMove, int Team)
{
    const std::shared_ptr<GameBoard> board = gGameBoard;
    if (!board || !board->HasSquares())
        return std::nullopt;
    try {
        return rate(vsMove, Team, board);
    } catch (const hv::ProcedureError&) {
        return std::nullopt;
    }
}

QRandomGenerator& hv::EngineRandom()
{
    auto& g = generator();
    if (!g) {
        const quint64 clock = quint64(QDateTime::currentMSecsSinceEpoch());
        // Mixes both halves of the millisecond clock with a word from the system generator. This
        // happens once, on the first call.
        g.emplace(quint32(clock ^ (clock >> 32)) ^ QRandomGenerator::system()->generate());
    }
    return *g;
}

// Replaces any earlier generator, so the draws that follow repeat for the same seed.
void hv::SetEngineRandomSeed(quint32 seed) { generator().emplace(seed); }

QStringList hv::CalculateCandidateMoves(int viTeamColor)
{
    const std::shared_ptr<Game> game = gGame;
    const std::shared_ptr<GameBoard> board = gGameBoard;
    if (!game || !board || !board->HasSquares())
        return {};
    // Decides which family of piece calculations runs: the local side's or the opponent's.
    const bool mine = viTeamColor == game->Team();
    QStringList candidates;
    const auto appendTargets = [&](int origin, const GamePiece& piece) {
        for (const QString& target : piece.AllValidMoves()) {
            // Empty entries in a piece's target list are skipped.
            if (target.isEmpty())
                continue;
            // The first and last characters of a target are read as the two coordinates; a target
            // without a square on this board is dropped.
            const std::shared_ptr<GameSquare> square =
                GetGameSquare(target.left(1).toInt(), target.right(1).toInt(), board);
            if (square)
                candidates << hv::MoveText(origin, square->Index());
        }
    };
    const auto squares = board->Squares();
    for (int i = 0; i < squares.size(); ++i) {
        const std::shared_ptr<GamePiece> piece = squares[i]->Piece();
        // The king is left out here and handled after the loop, so its moves come last.
        if (piece->PieceColor() != viTeamColor || piece->PieceType() == hv::piece::King)
            continue;
        if (mine)
            piece->CalculateAllValidMoves(squares[i], board);
        else
            piece->CalculateAllValidMovesForOpponentsPiece(squares[i], board);
        appendTargets(i, *piece);
    }
    const std::shared_ptr<GameSquare> king = mine ? GetMyKingGameSquare() : GetOpponentsKingGameSquare();
    // The king's index must name a square of this board; otherwise the side gets no king moves.
    if (king && squares.value(king->Index())) {
        const std::shared_ptr<GameSquare> square = squares[king->Index()];
        const std::shared_ptr<GamePiece> piece = square->Piece();
        if (mine)
            piece->CalculateAllValidMovesForMyKing(square, board);
        else
            piece->CalculateAllValidMovesForOpponentsKing(square, board);
        appendTargets(square->Index(), *piece);
    }
    return candidates;
}

QString GetHighestRatedGameMove(const QStringList& Moves, const QString& PlayerID, int Team)
{
    if (!hv::IsPlayingEngineAccount(PlayerID))
        return QString();
    return hv::RunTrapped(kSource, "GetHighestRatedGameMove", [&]() -> QString {
        const std::shared_ptr<Game> game = gGame;
        const std::shared_ptr<GameBoard> board = gGameBoard;
        if (!board || !board->HasSquares())
            hv::ThrowNotSet();

        // Recorded moves first, as long as they are legal here: a row of the
        // shared table may have been written by any client.
        // The lookup and the rating process events: the position must still be
        // the one asked about.
        const auto replaced = [&] { return gGame != game || gGameBoard != board; };
        GameStrategies recorded;
        const bool found = hv::ReadRecordedMoves(recorded, board, Team);
        // The lookup can run events; once the match or board has been replaced, the position asked
        // about no longer exists.
        if (replaced())
            return QString();
        if (found) {
            const QSet<QString> legal(Moves.cbegin(), Moves.cend());
            QStringList usable;
            // Each recorded row counts, so a move stored in several rows is more likely to be
            // drawn.
            for (const auto& strategy : std::as_const(recorded.Strategies)) {
                if (legal.contains(strategy->TheMove()))
                    usable << strategy->TheMove();
            }
            if (!usable.isEmpty())
                return draw(usable);
        }
        // Only reached when no recorded move was usable.
        if (Moves.isEmpty())
            return QString();

        QVector<int> ratings(Moves.size(), 0);
        for (int i = 0; i < Moves.size(); ++i) {
            ratings[i] = rate(Moves.at(i), Team, board);
            // Events run between ratings, so the replacement test follows each of them.
            QCoreApplication::processEvents();
            if (replaced())
                return QString();
        }
        // Moves is non-empty here, so max_element points to a real rating.
        const int highest = *std::max_element(ratings.cbegin(), ratings.cend());
        QStringList best;
        for (int i = 0; i < Moves.size(); ++i) {
            if (ratings.at(i) == highest)
                best << Moves.at(i);
        }
        return draw(best);
    });
}

void hv::EndMatchWithoutEngineMove(const QStringList& vCandidates, int viTeam)
{
    const std::shared_ptr<Game> game = gGame;
    const std::shared_ptr<GameBoard> board = gGameBoard;
    const std::shared_ptr<GameResult> result = gGameResult;
    if (!game || !board || !board->HasSquares() || !result)
        return;
    hv::MainSurface* form = board->GameForm() ? board->GameForm() : hv::mainSurface;

    // The starting code is a concession by viTeam; the no-move case below may overwrite it.
    int code = viTeam == 1 ? 3 : 4; // the side without a move concedes
    if (vCandidates.isEmpty()) {
        // No legal move at all: the rules decide between checkmate and stalemate.
        bool attacked = false;
        const bool mine = viTeam == game->Team();
        for (const auto& square : board->Squares()) {
            attacked = mine ? PutsMyKingInCheck_FromWhereItIs(square, board) : PutsOpponentsKingInCheck(square, board);
            if (attacked)
                break;
        }
        if (gGame != game)
            return;
        // An attacked king gives the code of the side without a move: 0 for Black, 1 for White;
        // otherwise 2 (stalemate).
        code = attacked ? (viTeam == 0 ? 0 : 1) : 2;
        hv::SetMatchEnding(attacked ? hv::MatchEnding::CheckMate : hv::MatchEnding::StaleMate, form);
        hv::WriteDialogueLine(attacked ? QStringLiteral("Checkmate: the engine has no move left.")
                                       : QStringLiteral("Stalemate: the engine has no move left."),
                              hv::colour::Blue);
    } else {
        hv::SetMatchEnding(hv::MatchEnding::None, form); // a concession: neither end picture
        hv::WriteDialogueLine(QStringLiteral("The engine could not choose a move and concedes the match."),
                              hv::colour::Blue);
    }
    if (gGame != game)
        return;

    hv::SendMatchResult(*result, code);
    // Sending the result can let other handlers run, so the snapshot is checked once more before
    // the clocks or the match are touched.
    if (gGame != game)
        return; // another handler ended or replaced the match meanwhile

    hv::StopMatchClocks(form);
    // Releases the match before the status update, which receives the snapshot rather than gGame.
    hv::ReleaseGame(); // the caller puts the turn and its indicators away

    if (const hv::UserProfilePtr me = gMyProfile)
        hv::SetStatusOnlineAfterMatch(*me, game, form);
}
