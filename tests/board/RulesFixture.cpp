/*
 * Builds chess positions for rules tests, runs the game's own move generation over them, and
 * counts positions with a separate generator to compare against. Layout and FromFen fill a
 * 64-square board, index 0 being a8, in which every square holds a piece object: an empty one has
 * colour 2 and type 0. SystemMoves makes a board the global gGameBoard and asks each piece for its
 * moves, Apply produces the next board as a copy, and SystemPerft recurses over both. StartMatch
 * must run first, since SystemMoves reads gGame->Team(). ReferencePerft parses the same FEN into a
 * plain signed-int array and uses its own generator, which has no en passant and promotes only to
 * a queen.
 */
#include "RulesFixture.h"

#include "FakeSurface.h"
#include "Game.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "Sound.h"
#include "modChess.h"

#include <QList>
#include <QPair>
#include <array>
#include <stdexcept>

namespace rulestest {

namespace {
// Literal texts, as the board's own set-up names its pieces.
const QString kNames[7] = {QString(),           QStringLiteral("Pawn"),  QStringLiteral("Knight"),
                           QStringLiteral("Bishop"), QStringLiteral("Rook"), QStringLiteral("Queen"),
                           QStringLiteral("King")};

// Letters map case-insensitively to types 1 to 6, matching the kNames order; any other letter
// throws invalid_argument, so a bad layout token or FEN letter ends the test.
int typeOfLetter(QChar c)
{
    switch (c.toLower().toLatin1()) {
    case 'p': return 1;
    case 'n': return 2;
    case 'b': return 3;
    case 'r': return 4;
    case 'q': return 5;
    case 'k': return 6;
    default: throw std::invalid_argument("piece letter");
    }
}

// Files come from i % 8 + 1 and ranks from 8 - i / 8: i = 0 gives (1, 8), which is a8, and i = 63
// gives (8, 1), which is h1. Every square gets its own piece with colour 2, so later code can
// always read the piece on any square.
std::shared_ptr<GameBoard> emptyBoard()
{
    QVector<std::shared_ptr<GameSquare>> squares(64);
    for (int i = 0; i < 64; ++i) {
        auto square = std::make_shared<GameSquare>();
        square->SetIndex(i);
        square->SetHorizontalIndex(i % 8 + 1);
        square->SetVerticalIndex(8 - i / 8);
        auto piece = std::make_shared<GamePiece>();
        piece->SetPieceColor(2);
        square->SetPiece(piece);
        squares[i] = square;
    }
    auto board = std::make_shared<GameBoard>();
    board->SetSquares(squares);
    return board;
}

// This writes into the square's existing piece object instead of putting a new one there.
void place(const std::shared_ptr<GameBoard>& board, int index, int colour, int type, bool firstMove)
{
    auto piece = board->Squares()[index]->Piece();
    piece->SetPieceColor(colour);
    piece->SetPieceType(type);
    piece->SetPieceName(kNames[type]);
    piece->SetIsFirstMove(firstMove);
}

// Calls place(index, colour, type) for every piece of FEN board text.
template <typename Place>
void forEachFenPiece(const QString& boardText, Place&& place)
{
    // A digit skips that many empty squares, and '/' is ignored because the index already runs row
    // by row from 0 to 63. For example, "4k3" puts a Black king (colour 0) at index 4, e8;
    // uppercase letters give White, colour 1.
    int index = 0;
    for (QChar c : boardText) {
        if (c == QLatin1Char('/'))
            continue;
        if (c.isDigit()) {
            index += c.digitValue();
            continue;
        }
        place(index, c.isUpper() ? 1 : 0, typeOfLetter(c));
        ++index;
    }
}

// Pawns count as on their start square on row 6 for White and row 1 for Black, kings on e1 (60) or
// e8 (4), and rooks on their side's corners. Every other type gives false, so knights, bishops and
// queens never get the first-move flag here.
bool onStartSquare(int colour, int type, int index)
{
    switch (type) {
    case 1: return colour == 1 ? index / 8 == 6 : index / 8 == 1;
    case 6: return index == (colour == 1 ? 60 : 4);
    case 4: return colour == 1 ? (index == 56 || index == 63) : (index == 0 || index == 7);
    default: return false;
    }
}
} // namespace

// Sounds are turned off and the check flag is cleared before a new gGame is built for the given
// team. This must run before SystemMoves.
void StartMatch(FakeSurface& surface, int team)
{
    gSoundsOn = false;
    gInCheck = false;
    surface.FillPieceImages();
    gGame = std::make_shared<Game>();
    gGame->Init(QStringLiteral("Black"), QStringLiteral("White"), QString(), QString(), nullptr, &surface, team, false);
}

// "e2" gives file 4 and rank 2, so (8 - 2) * 8 + 4 = 52. The text is not checked.
int IndexOf(const QString& square)
{
    const int file = square.at(0).toLatin1() - 'a';
    const int rank = square.at(1).digitValue();
    return (8 - rank) * 8 + file;
}

// A token is a colour letter ('W' for White, anything else for Black), a piece letter, an optional
// '*', then a square. Commas count as spaces. In "WK e1, BR* a8", the king on 60 keeps its
// first-move flag, while the '*' clears the rook's flag on 0. A trailing unpaired token is
// ignored.
std::shared_ptr<GameBoard> Layout(const QString& pieces)
{
    auto board = emptyBoard();
    const QStringList tokens = QString(pieces).replace(QLatin1Char(','), QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int t = 0; t + 1 < tokens.size(); t += 2) {
        const QString& what = tokens[t];
        const int colour = what.at(0) == QLatin1Char('W') ? 1 : 0;
        const int type = typeOfLetter(what.at(1));
        const bool moved = what.endsWith(QLatin1Char('*'));
        const int index = IndexOf(tokens[t + 1]);
        place(board, index, colour, type, !moved && onStartSquare(colour, type, index));
    }
    return board;
}

// Only pawns take the first-move flag from where they stand. Kings and rooks get it only from the
// castling field, and the en passant and clock fields are ignored. A side field of "b" gives 0;
// anything else, including a missing field, gives 1.
std::shared_ptr<GameBoard> FromFen(const QString& fen, int* sideToMove)
{
    auto board = emptyBoard();
    const QStringList fields = fen.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    forEachFenPiece(fields.value(0), [&](int index, int colour, int type) {
        place(board, index, colour, type, type == 1 && onStartSquare(colour, 1, index));
    });
    const QString rights = fields.value(2);
    auto flag = [&](int square) { board->Squares()[square]->Piece()->SetIsFirstMove(true); };
    // Each right flags the king's square and its rook's corner: K flags e1 (60) and h1 (63), Q
    // flags 60 and a1 (56).
    if (rights.contains(QLatin1Char('K'))) { flag(60); flag(63); }
    if (rights.contains(QLatin1Char('Q'))) { flag(60); flag(56); }
    if (rights.contains(QLatin1Char('k'))) { flag(4); flag(7); }
    if (rights.contains(QLatin1Char('q'))) { flag(4); flag(0); }
    if (sideToMove)
        *sideToMove = fields.value(1) == QLatin1String("b") ? 0 : 1;
    return board;
}

std::shared_ptr<GameSquare> At(const std::shared_ptr<GameBoard>& board, const QString& square)
{
    return board->Squares()[IndexOf(square)];
}

void Show(const std::shared_ptr<GameBoard>& board) { gGameBoard = board; }

// Each square's first-move flag is copied onto the clone explicitly, so castling and pawn double
// steps on the next board follow this board's flags whatever the clone carries.
std::shared_ptr<GameBoard> CopyKeepingFlags(const std::shared_ptr<GameBoard>& board)
{
    auto copy = board->CloneGameBoard();
    const auto from = board->Squares();
    const auto to = copy->Squares();
    for (int i = 0; i < 64; ++i)
        to[i]->Piece()->SetIsFirstMove(from[i]->Piece()->IsFirstMove());
    return copy;
}

namespace {
// Attributes move between the existing piece objects, so whatever stood on the target is
// overwritten, which is how a capture happens. Both squares end with the first-move flag cleared.
void movePiece(const std::shared_ptr<GameBoard>& board, int from, int to)
{
    const auto squares = board->Squares();
    auto source = squares[from]->Piece();
    auto target = squares[to]->Piece();
    target->SetPieceType(source->PieceType());
    target->SetPieceColor(source->PieceColor());
    target->SetPieceName(source->PieceName());
    target->SetImage(source->Image());
    target->SetIsFirstMove(false);
    source->SetPieceType(0);
    source->SetPieceColor(2);
    source->SetPieceName(QString());
    source->SetImage(QPixmap());
    source->SetIsFirstMove(false);
}
} // namespace

// The type is read before movePiece empties the source square. A pawn reaching row 0 or row 7
// becomes a queen. A king moving two squares takes its rook along: from 60 king-side the rook goes
// from 63 to 61; queen-side it goes from 56 to 59.
std::shared_ptr<GameBoard> Apply(const std::shared_ptr<GameBoard>& board, int from, int to)
{
    auto next = CopyKeepingFlags(board);
    const auto piece = next->Squares()[from]->Piece();
    const int type = piece->PieceType();
    movePiece(next, from, to);
    if (type == 1 && (to / 8 == 0 || to / 8 == 7)) {
        auto promoted = next->Squares()[to]->Piece();
        promoted->SetPieceType(5);
        promoted->SetPieceName(QStringLiteral("Queen"));
    }
    if (type == 6 && std::abs(to - from) == 2) {
        const bool kingSide = to > from;
        movePiece(next, kingSide ? from + 3 : from - 4, kingSide ? from + 1 : from - 1);
    }
    return next;
}

QList<QPair<int, int>> SystemMoves(const std::shared_ptr<GameBoard>& board, int colour)
{
    Show(board);
    // The side whose colour equals gGame->Team() uses the calculators for the player's own pieces;
    // the other side uses the opponent's calculators.
    const bool local = colour == gGame->Team();
    QList<QPair<int, int>> moves;
    const auto squares = board->Squares();
    for (int i = 0; i < 64; ++i) {
        const auto square = squares[i];
        const auto piece = square->Piece();
        if (piece->PieceColor() != colour || piece->PieceType() == 0)
            continue;
        const bool king = piece->PieceType() == 6;
        if (local)
            king ? piece->CalculateAllValidMovesForMyKing(square, board) : piece->CalculateAllValidMoves(square, board);
        else
            king ? piece->CalculateAllValidMovesForOpponentsKing(square, board)
                 : piece->CalculateAllValidMovesForOpponentsPiece(square, board);
        for (const QString& target : piece->AllValidMoves()) {
            // Move text is a file digit followed by a rank digit: "52" gives (8 - 2) * 8 + 5 - 1 =
            // 52, which is e2.
            const int to = (8 - target.back().digitValue()) * 8 + target.front().digitValue() - 1;
            moves.append({i, to});
        }
        // Castling is tried only for a king that still has its first-move flag on its home square.
        // Each landing two squares away is proposed, and the move is added only when the matching
        // global castling flag is set and the landing's text is among the valid moves.
        if (king && piece->IsFirstMove() && i == (colour == 1 ? 60 : 4)) {
            // Castling is offered only with its landing square proposed.
            for (int landing : {i - 2, i + 2}) {
                const auto proposed = squares[landing];
                if (local)
                    piece->CalculateAllValidMoves(square, board, proposed);
                else
                    piece->CalculateAllValidMovesForOpponentsKing(square, board, proposed);
                // The pointer picks one of the four global castling flags by colour and by the
                // side the landing lies on.
                const bool* flag = colour == 1 ? (landing < i ? &gCastleWhiteQueenSide : &gCastleWhiteKingSide)
                                               : (landing < i ? &gCastleBlackQueenSide : &gCastleBlackKingSide);
                const QString text = MoveTargetText(proposed->HorizontalIndex(), proposed->VerticalIndex());
                if (*flag && piece->AllValidMoves().contains(text))
                    moves.append({i, landing});
            }
        }
    }
    return moves;
}

// Depth 1 or less returns the move count directly. Each recursion step works on a board made by
// Apply, so the board passed in is left unchanged while the colour alternates.
qint64 SystemPerft(const std::shared_ptr<GameBoard>& board, int colour, int depth)
{
    const auto moves = SystemMoves(board, colour);
    if (depth <= 1)
        return moves.size();
    qint64 total = 0;
    for (const auto& move : moves)
        total += SystemPerft(Apply(board, move.first, move.second), 1 - colour, depth - 1);
    return total;
}

// --- An independent reference generator -----------------------------------

namespace {
// Board cells: 0 empty, +type White, -type Black; index 0 is a8.
struct Position {
    // A positive value is a White piece of that type, a negative value a Black one; side 1 means
    // White to move.
    std::array<int, 64> cell{};
    int side = 1;
    bool castle[4] = {false, false, false, false}; // K Q k q
};

// (file, rank) steps: the knight's jumps; the rook's lines, then the bishop's.
const int kKnight[8][2] = {{1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}};
const int kLines[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

bool inside(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }
// Rank 0 is the first rank, so at(0, 0) is 56 (a1) and at(4, 7) is 4 (e8).
int at(int f, int r) { return (7 - r) * 8 + f; }

// Attackers are searched outward from the square, one piece type at a time. On each line the first
// occupied cell ends the ray: a queen, or a rook on a straight line or a bishop on a diagonal, of
// the attacking colour means the square is attacked.
bool attacked(const Position& p, int square, int byColour)
{
    const int f = square % 8, r = 7 - square / 8;
    const int sign = byColour == 1 ? 1 : -1;
    auto is = [&](int ff, int rr, int type) { return inside(ff, rr) && p.cell[at(ff, rr)] == sign * type; };
    const int pawnDir = byColour == 1 ? -1 : 1; // a White pawn attacks from the rank below
    if (is(f - 1, r + pawnDir, 1) || is(f + 1, r + pawnDir, 1))
        return true;
    for (const auto& k : kKnight)
        if (is(f + k[0], r + k[1], 2))
            return true;
    for (int df = -1; df <= 1; ++df)
        for (int dr = -1; dr <= 1; ++dr)
            if ((df || dr) && is(f + df, r + dr, 6))
                return true;
    for (int d = 0; d < 8; ++d) {
        const bool straight = d < 4;
        for (int k = 1;; ++k) {
            const int ff = f + k * kLines[d][0], rr = r + k * kLines[d][1];
            if (!inside(ff, rr))
                break;
            const int c = p.cell[at(ff, rr)];
            if (c == 0)
                continue;
            if (c == sign * 5 || c == sign * (straight ? 4 : 3))
                return true;
            break;
        }
    }
    return false;
}

int kingSquare(const Position& p, int colour)
{
    for (int i = 0; i < 64; ++i)
        if (p.cell[i] == (colour == 1 ? 6 : -6))
            return i;
    return -1;
}

// A pawn reaching row 0 or row 7 becomes a queen, and a two-square king move also moves its rook.
// Castling rights are cleared whenever a move starts or ends on a king's or rook's home square, so
// capturing a rook in its corner removes that right too.
Position play(const Position& p, int from, int to)
{
    Position n = p;
    int piece = n.cell[from];
    n.cell[from] = 0;
    const int type = std::abs(piece);
    if (type == 1 && (to / 8 == 0 || to / 8 == 7))
        piece = piece > 0 ? 5 : -5;
    n.cell[to] = piece;
    if (type == 6 && std::abs(to - from) == 2) {
        const bool kingSide = to > from;
        n.cell[kingSide ? from + 1 : from - 1] = n.cell[kingSide ? from + 3 : from - 4];
        n.cell[kingSide ? from + 3 : from - 4] = 0;
    }
    for (int sq : {from, to}) {
        if (sq == 60) n.castle[0] = n.castle[1] = false;
        if (sq == 4) n.castle[2] = n.castle[3] = false;
        if (sq == 63) n.castle[0] = false;
        if (sq == 56) n.castle[1] = false;
        if (sq == 7) n.castle[2] = false;
        if (sq == 0) n.castle[3] = false;
    }
    n.side = 1 - p.side;
    return n;
}

QList<QPair<int, int>> referenceMoves(const Position& p)
{
    QList<QPair<int, int>> pseudo;
    const int sign = p.side == 1 ? 1 : -1;
    auto own = [&](int c) { return c * sign > 0; };
    auto enemy = [&](int c) { return c * sign < 0; };
    for (int i = 0; i < 64; ++i) {
        const int c = p.cell[i];
        if (!own(c))
            continue;
        const int f = i % 8, r = 7 - i / 8;
        auto add = [&](int ff, int rr) { pseudo.append({i, at(ff, rr)}); };
        switch (std::abs(c)) {
        case 1: {
            const int dir = sign;
            // A double step is allowed only from the start rank and only when the single-step
            // square is empty as well.
            const int start = p.side == 1 ? 1 : 6;
            if (inside(f, r + dir) && p.cell[at(f, r + dir)] == 0) {
                add(f, r + dir);
                if (r == start && p.cell[at(f, r + 2 * dir)] == 0)
                    add(f, r + 2 * dir);
            }
            for (int df : {-1, 1})
                if (inside(f + df, r + dir) && enemy(p.cell[at(f + df, r + dir)]))
                    add(f + df, r + dir);
            break;
        }
        case 2: {
            for (const auto& k : kKnight)
                if (inside(f + k[0], r + k[1]) && !own(p.cell[at(f + k[0], r + k[1])]))
                    add(f + k[0], r + k[1]);
            break;
        }
        case 6: {
            for (int df = -1; df <= 1; ++df)
                for (int dr = -1; dr <= 1; ++dr)
                    if ((df || dr) && inside(f + df, r + dr) && !own(p.cell[at(f + df, r + dr)]))
                        add(f + df, r + dr);
            const int home = p.side == 1 ? 60 : 4;
            const int base = p.side == 1 ? 0 : 2;
            // Castling requires the king not to be in check and the squares it crosses to be empty
            // and unattacked; queen-side also needs the third square, next to the rook, to be
            // empty.
            if (i == home && !attacked(p, i, 1 - p.side)) {
                if (p.castle[base] && p.cell[i + 1] == 0 && p.cell[i + 2] == 0 && !attacked(p, i + 1, 1 - p.side)
                    && !attacked(p, i + 2, 1 - p.side))
                    pseudo.append({i, i + 2});
                if (p.castle[base + 1] && p.cell[i - 1] == 0 && p.cell[i - 2] == 0 && p.cell[i - 3] == 0
                    && !attacked(p, i - 1, 1 - p.side) && !attacked(p, i - 2, 1 - p.side))
                    pseudo.append({i, i - 2});
            }
            break;
        }
        default: {
            const int type = std::abs(c);
            const int first = type == 3 ? 4 : 0;
            const int last = type == 4 ? 4 : 8;
            for (int d = first; d < last; ++d)
                for (int k = 1;; ++k) {
                    const int ff = f + k * kLines[d][0], rr = r + k * kLines[d][1];
                    if (!inside(ff, rr) || own(p.cell[at(ff, rr)]))
                        break;
                    add(ff, rr);
                    if (p.cell[at(ff, rr)] != 0)
                        break;
                }
        }
        }
    }
    QList<QPair<int, int>> legal;
    for (const auto& m : pseudo) {
        if (std::abs(p.cell[m.second]) == 6)
            continue; // a king is never taken
        // A move is kept when, after it is played, the king of the side that moved is not attacked
        // by the side now to move.
        const Position n = play(p, m.first, m.second);
        if (!attacked(n, kingSquare(n, p.side), n.side))
            legal.append(m);
    }
    return legal;
}

qint64 referencePerft(const Position& p, int depth)
{
    const auto moves = referenceMoves(p);
    if (depth <= 1)
        return moves.size();
    qint64 total = 0;
    for (const auto& m : moves)
        total += referencePerft(play(p, m.first, m.second), depth - 1);
    return total;
}
} // namespace

// A missing side field means White to move, and each castling letter sets one right in K Q k q
// order.
qint64 ReferencePerft(const QString& fen, int depth)
{
    Position p;
    const QStringList fields = fen.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    forEachFenPiece(fields.value(0),
                    [&](int index, int colour, int type) { p.cell[index] = (colour == 1 ? 1 : -1) * type; });
    p.side = fields.value(1) == QLatin1String("b") ? 0 : 1;
    const QString rights = fields.value(2);
    p.castle[0] = rights.contains(QLatin1Char('K'));
    p.castle[1] = rights.contains(QLatin1Char('Q'));
    p.castle[2] = rights.contains(QLatin1Char('k'));
    p.castle[3] = rights.contains(QLatin1Char('q'));
    return referencePerft(p, depth);
}

} // namespace rulestest
