// A move or castling text as the opponent sends it, read and checked against
// the board on screen, as a received command is before it is carried out.
//
// Input: byte 0 picks a position (low bits) and the local player's colour
// (bit 7); byte 1 gives how many plies (0..3) are played from it first, each
// chosen by one more byte among the side's legal moves; the rest is the text.
// Only a text that parses as a move or castling is checked on a board.
//
// Checked on every run: the text parses exactly when the framing's payload
// check accepts it, into squares 0..63 that write back to an equal move; a
// castling text's two halves are moves; checking neither changes the board,
// a piece's first-move flag, the castling flags nor the check flag; a move
// is taken exactly when the rules list it among the opponent's moves (a
// king's two-square step never: that comes as a castling); a castling only
// when its squares are one of the opponent's two, always when the rules list
// its king's step, and otherwise exactly when the other clients' rule allows
// it (king and rook unmoved, the squares between them empty, the king
// attacked neither where it stands nor where it lands: it may cross an
// attacked square); a claimed check, checkmate or stalemate of the local king
// is judged without changing the board, a checkmate being a check and a
// stalemate not.
#include "FakeSurface.h"
#include "FuzzApplication.h"
#include "FuzzSupport.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameCommandFramer.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "GameStrategy.h"
#include "ReceivedMoveCheck.h"
#include "RulesFixture.h"
#include "modChess.h"

#include <QList>
#include <QPair>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>

namespace {

const char* const kPositions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq",
    "r3k2r/8/8/8/8/8/8/R3K2R w KQkq",
    "r3k2r/pPp2ppp/8/3pP3/8/8/PpP2PPP/R3K2R w KQkq",
    "r3k2r/8/8/8/4q3/8/8/R3K2R w KQkq",
    "4k3/8/8/8/8/8/8/4K2R b K",
    "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq",
    "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq",
    "8/P6k/8/8/8/8/6Kp/8 w -",
};
constexpr int kPositionCount = int(sizeof kPositions / sizeof kPositions[0]);

FakeSurface* surface = nullptr;
std::shared_ptr<Game> matches[2]; // the local player Black (0) or White (1)

using Snapshot = std::tuple<std::array<int, 64>, std::array<int, 64>, std::array<bool, 64>, std::array<bool, 5>>;

Snapshot snapshot(const std::shared_ptr<GameBoard>& board)
{
    Snapshot s;
    const auto squares = board->Squares();
    for (int i = 0; i < 64; ++i) {
        const auto piece = squares.at(i)->Piece();
        std::get<0>(s)[i] = piece->PieceType();
        std::get<1>(s)[i] = piece->PieceColor();
        std::get<2>(s)[i] = piece->IsFirstMove();
    }
    std::get<3>(s) = {gCastleWhiteQueenSide, gCastleWhiteKingSide, gCastleBlackQueenSide, gCastleBlackKingSide,
                      gInCheck};
    return s;
}

// Whether a piece of colour `by` attacks square `target`, worked out from
// the snapshot alone. The square `vacated` counts as empty: the king that
// left it for `target` shields nothing there.
bool attackedBy(const Snapshot& s, int by, int target, int vacated)
{
    const auto& types = std::get<0>(s);
    const auto& colours = std::get<1>(s);
    const int row = target / 8;
    const int col = target % 8;
    // The piece type on (r, c) when it is of colour `by`, else -1; None for
    // an empty square; -2 off the board.
    const auto at = [&](int r, int c) {
        if (r < 0 || r > 7 || c < 0 || c > 7)
            return -2;
        const int i = r * 8 + c;
        if (i == vacated || types[i] == hv::piece::None)
            return hv::piece::None;
        return colours[i] == by ? types[i] : -1;
    };
    static constexpr int kKnight[8][2] = {{-2, -1}, {-2, 1}, {-1, -2}, {-1, 2}, {1, -2}, {1, 2}, {2, -1}, {2, 1}};
    for (const auto& d : kKnight)
        if (at(row + d[0], col + d[1]) == hv::piece::Knight)
            return true;
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
            if ((dr != 0 || dc != 0) && at(row + dr, col + dc) == hv::piece::King)
                return true;
    // Row 0 is the eighth rank: White's pawns attack towards row 0.
    const int pawnRow = by == 1 ? row + 1 : row - 1;
    if (at(pawnRow, col - 1) == hv::piece::Pawn || at(pawnRow, col + 1) == hv::piece::Pawn)
        return true;
    for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
            if (dr == 0 && dc == 0)
                continue;
            const bool diagonal = dr != 0 && dc != 0;
            int r = row + dr;
            int c = col + dc;
            while (at(r, c) == hv::piece::None) {
                r += dr;
                c += dc;
            }
            const int piece = at(r, c);
            if (piece == hv::piece::Queen || piece == (diagonal ? hv::piece::Bishop : hv::piece::Rook))
                return true;
        }
    }
    return false;
}

// The other clients' castling rule: the king and rook of `colour` stand
// unmoved, the squares between them are empty, and the king is attacked
// neither where it stands nor where it lands.
bool otherClientsMayCastle(const Snapshot& s, int colour, const hv::CastlingMoves& castling)
{
    const auto& types = std::get<0>(s);
    const auto& colours = std::get<1>(s);
    const auto& unmoved = std::get<2>(s);
    const int king = castling.king.from;
    const int rook = castling.rook.from;
    if (types[king] != hv::piece::King || colours[king] != colour || !unmoved[king] ||
        types[rook] != hv::piece::Rook || colours[rook] != colour || !unmoved[rook])
        return false;
    for (int i = std::min(king, rook) + 1; i < std::max(king, rook); ++i)
        if (types[i] != hv::piece::None)
            return false;
    return !attackedBy(s, 1 - colour, king, -1) && !attackedBy(s, 1 - colour, castling.king.to, king);
}

void checkParsing(const QString& text)
{
    const auto move = hv::parseMoveText(text);
    HV_FUZZ_CHECK(move.has_value() == hv::IsMoveText(text));
    const auto strategyMove = hv::SquaresOfMoveText(text);
    HV_FUZZ_CHECK(move.has_value() == strategyMove.has_value());
    if (move) {
        HV_FUZZ_CHECK(move->from >= 0 && move->from < 64 && move->to >= 0 && move->to < 64);
        HV_FUZZ_CHECK(strategyMove->first == move->from && strategyMove->second == move->to);
        const auto again = hv::parseMoveText(hv::MoveText(move->from, move->to));
        HV_FUZZ_CHECK(again && again->from == move->from && again->to == move->to);
    }
    const auto castling = hv::parseCastlingText(text);
    if (hv::IsCastlingText(text))
        HV_FUZZ_CHECK(castling.has_value());
    if (castling) {
        const qsizetype dash = text.indexOf(QLatin1Char('-'));
        const auto king = hv::parseMoveText(text.left(dash));
        HV_FUZZ_CHECK(king && king->from == castling->king.from && king->to == castling->king.to);
        HV_FUZZ_CHECK(hv::parseMoveText(text.mid(dash + 1)).has_value());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    hvfuzz::StartApplication(argc, argv);
    surface = new FakeSurface;
    for (int team : {0, 1}) {
        rulestest::StartMatch(*surface, team);
        matches[team] = gGame;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t plies = std::min<size_t>(data[1] & 3, size - 2);
    const size_t at = 2 + plies;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + at), qsizetype(size - at));
    checkParsing(text);
    const auto move = hv::parseMoveText(text);
    if (!move && !hv::parseCastlingText(text))
        return 0; // nothing the board check would look at

    const int team = data[0] >> 7;
    int side = 1;
    auto board = rulestest::FromFen(QString::fromLatin1(kPositions[(data[0] & 0x7f) % kPositionCount]), &side);
    gGame = matches[team];
    gInCheck = false;
    gCastleWhiteQueenSide = gCastleWhiteKingSide = gCastleBlackQueenSide = gCastleBlackKingSide = true;
    for (size_t ply = 0; ply < plies; ++ply) {
        const auto moves = rulestest::SystemMoves(board, side);
        if (moves.isEmpty())
            break;
        const auto& m = moves.at(data[2 + ply] % moves.size());
        board = rulestest::Apply(board, m.first, m.second);
        side = 1 - side;
    }
    rulestest::Show(board);
    gInCheck = false;
    gCastleWhiteQueenSide = gCastleWhiteKingSide = gCastleBlackQueenSide = gCastleBlackKingSide = true;

    const Snapshot before = snapshot(board);
    const bool legalMove = move && hv::isLegalOpponentMove(*move);
    HV_FUZZ_CHECK(snapshot(board) == before);
    const auto castling = hv::parseCastlingText(text);
    const bool legalCastling = castling && hv::isLegalOpponentCastling(*castling);
    HV_FUZZ_CHECK(snapshot(board) == before);
    HV_FUZZ_CHECK(gGameBoard == board && gGame == matches[team]);
    // What the opponent may announce about the local king is judged on the
    // same board without changing it: a checkmate is a check, a stalemate not.
    const bool check = hv::kingClaimHolds(hv::KingClaim::Check);
    const bool mate = hv::kingClaimHolds(hv::KingClaim::CheckMate);
    const bool stale = hv::kingClaimHolds(hv::KingClaim::StaleMate);
    HV_FUZZ_CHECK(snapshot(board) == before);
    HV_FUZZ_CHECK(!mate || check);
    HV_FUZZ_CHECK(!stale || !check);

    const int opponent = gGame->OpponentsTeam();
    HV_FUZZ_CHECK(opponent == 1 - team);
    // The rules' own list of the opponent's moves on this board: a move is
    // taken exactly when it is on the list (a king's two-square step only
    // as a castling), so no legal move of the opponent is ever refused.
    const QList<QPair<int, int>> allowed = rulestest::SystemMoves(board, opponent);
    if (move) {
        const auto piece = board->Squares().at(move->from)->Piece();
        const bool kingStep = piece->PieceType() == 6 && std::abs(move->to - move->from) == 2;
        HV_FUZZ_CHECK(legalMove == (allowed.contains(qMakePair(move->from, move->to)) && !kingStep));
        if (legalMove)
            HV_FUZZ_CHECK(piece->PieceColor() == opponent &&
                          board->Squares().at(move->to)->Piece()->PieceColor() != opponent);
    }
    const QStringList texts = opponent == 1
                                  ? QStringList{QStringLiteral("60,62-63,61"), QStringLiteral("60,58-56,59")}
                                  : QStringList{QStringLiteral("4,6-7,5"), QStringLiteral("4,2-0,3")};
    // A castling is judged by its squares, however its numbers are written.
    const QString written = castling ? hv::MoveText(castling->king.from, castling->king.to) + QLatin1Char('-') +
                                           hv::MoveText(castling->rook.from, castling->rook.to)
                                     : QString();
    if (texts.contains(written)) {
        // A castling the rules list is never refused; one they do not list
        // (across an attacked square) is taken as the other clients play it.
        const bool listed = allowed.contains(qMakePair(castling->king.from, castling->king.to));
        HV_FUZZ_CHECK(!listed || legalCastling);
        HV_FUZZ_CHECK(legalCastling == (listed || otherClientsMayCastle(before, opponent, *castling)));
    } else {
        HV_FUZZ_CHECK(!legalCastling);
    }
    return 0;
}
