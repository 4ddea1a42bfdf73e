// Attack tests, king lookup and check detection of modChess, and the shared
// working parts of the rules.
#include "ErrorTrap.h"
#include "Game.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "RulesSupport.h"
#include "modChess.h"
#include "modChessRules.h"

namespace hv::board::rules {

// Reads the team of the current match in gGame; without a match it throws the not-set error for
// the enclosing trapped procedure to report.
int Team()
{
    const Game* game = gGame.get();
    if (!game)
        hv::ThrowNotSet();
    return game->Team();
}

// Same as Team, for the opponents' colour.
int OpponentsTeam()
{
    const Game* game = gGame.get();
    if (!game)
        hv::ThrowNotSet();
    return game->OpponentsTeam();
}

// Turns an empty GetGameSquare result (coordinates off the board, or no board at all) into a
// thrown not-set error, so attack tracing never works on a null square.
std::shared_ptr<GameSquare> LookUp(int h, int v, const std::shared_ptr<GameBoard>& board)
{
    std::shared_ptr<GameSquare> square = GetGameSquare(h, v, board);
    if (!square)
        hv::ThrowNotSet();
    return square;
}

// Indexes the board's squares by their position in the list, not by each square's Index property;
// an index outside the list throws subscript out of range, and an empty slot throws not set.
std::shared_ptr<GameSquare> SquareAt(const std::shared_ptr<GameBoard>& board, int index)
{
    if (!board)
        hv::ThrowNotSet();
    const auto& squares = board->squaresView();
    if (index < 0 || index >= squares.size())
        throw hv::ProcedureError{hv::err::SubscriptOutOfRange, QStringLiteral("Subscript out of range")};
    if (!squares[index])
        hv::ThrowNotSet();
    return squares[index];
}

// Index and coordinates pass through the rounding setters, which store any value within 16 bits
// exactly; noTrialSquare relies on this to store Index -1.
std::shared_ptr<GameSquare> NewSquare(int index, int h, int v, std::shared_ptr<GamePiece> piece)
{
    auto square = std::make_shared<GameSquare>();
    square->SetIndex(index);
    square->SetHorizontalIndex(h);
    square->SetVerticalIndex(v);
    square->SetPiece(std::move(piece));
    return square;
}

// Only type and colour are set here; everything else keeps what a new GamePiece holds.
std::shared_ptr<GamePiece> EmptyPiece()
{
    auto piece = std::make_shared<GamePiece>();
    piece->SetPieceType(hv::piece::None);
    piece->SetPieceColor(2);
    return piece;
}

// Builds a separate piece object, so later changes to the copy's fields leave source as it was.
std::shared_ptr<GamePiece> CopyOf(const GamePiece& source)
{
    auto piece = std::make_shared<GamePiece>();
    piece->SetPieceType(source.PieceType());
    piece->SetPieceColor(source.PieceColor());
    piece->SetPieceName(source.PieceName());
    piece->SetImage(source.Image());
    piece->SetIsFirstMove(source.IsFirstMove());
    return piece;
}

} // namespace hv::board::rules

using namespace hv::board::rules;

namespace {
const QString kModChess = QStringLiteral("modChess");

// The movement pattern that an attack test traces from the attacker's square.
enum class Pattern { Rook, Bishop, Queen, Knight, Pawn };

bool onBoard(int h, int v) { return h >= 1 && h <= 8 && v >= 1 && v <= 8; }

// What one probe found.
enum class Probe { Empty, Occupied, Hit };

// The shared inputs of one attack test: the king's colour, the two trial-move overlay squares and
// the board. The members are references, so a Frame must not outlive the arguments it was built
// from.
struct Frame {
    int kingColor;
    const std::shared_ptr<GameSquare>& vacated;
    const std::shared_ptr<GameSquare>& occupied;
    const std::shared_ptr<GameBoard>& board;

    // Looks the square up on the board, then puts an overlay square in its place when their Index
    // values match. The test thus sees the position after the trial move without the board being
    // changed.
    Probe probe(int h, int v) const
    {
        std::shared_ptr<GameSquare> s = LookUp(h, v, board);
        // When both overlays carry the same Index, the vacated square wins.
        if (s->Index() == vacated->Index())
            s = vacated;
        else if (s->Index() == occupied->Index())
            s = occupied;
        // Piece() creates a piece on a square that lacks one, so probing can add pieces to board
        // squares.
        const std::shared_ptr<GamePiece> piece = s->Piece();
        if (piece->PieceType() == hv::piece::None)
            return Probe::Empty;
        // Only the king of kingColor counts as a hit; any other piece, of either colour, blocks
        // the line.
        return (piece->PieceColor() == kingColor && piece->PieceType() == hv::piece::King) ? Probe::Hit
                                                                                           : Probe::Occupied;
    }

    // Every ray is traced, also after a hit; a hit is never taken back.
    void rays(int H, int V, const int (*dirs)[2], int count, bool& result) const
    {
        // For each direction, steps outward one square at a time until it leaves the board or
        // meets the first non-empty square. A rook on (1,1) with ray (+1,0) probes (2,1), (3,1)
        // and so on, stopping at the first piece.
        for (int r = 0; r < count; ++r) {
            for (int k = 1;; ++k) {
                const int h = H + k * dirs[r][0];
                const int v = V + k * dirs[r][1];
                if (!onBoard(h, v))
                    break;
                const Probe p = probe(h, v);
                if (p == Probe::Empty)
                    continue;
                if (p == Probe::Hit)
                    result = true;
                // Both a hit and a blocker end this ray, and the loop goes on with the next
                // direction.
                break;
            }
        }
    }

    // One probe, used for knight jumps and pawn captures: off-board targets are ignored, only a
    // king hit sets result, and nothing resets it to false.
    void single(int h, int v, bool& result) const
    {
        if (onBoard(h, v) && probe(h, v) == Probe::Hit)
            result = true;
    }
};

// The common frame of the ten attack tests. `result` holds the answer so far,
// so that a trapped failure can answer what was found before it.
void runAttackTest(Pattern pattern, bool captureRule, int viKingColor, const std::shared_ptr<GameSquare>& attacker,
                   const std::shared_ptr<GameSquare>& vacated, const std::shared_ptr<GameSquare>& occupied,
                   const std::shared_ptr<GameBoard>& board, bool& result)
{
    // All three squares must be set; the overlays are needed even when there is no trial move,
    // which noTrialSquare supplies.
    if (!attacker || !vacated || !occupied)
        hv::ThrowNotSet();
    if (captureRule) {
        const int team = Team();
        // In the My form, when the trial move lands a piece of the current team on the attacker's
        // square, the attacker counts as captured and the test ends without tracing.
        if (occupied->Index() == attacker->Index() && occupied->Piece()->PieceColor() == team)
            return; // the trial move takes the attacker
    }
    // Tracing starts from the attacker square's own coordinates, not from an overlay.
    const int H = attacker->HorizontalIndex();
    const int V = attacker->VerticalIndex();
    const Frame frame{viKingColor, vacated, occupied, board};
    switch (pattern) {
    case Pattern::Rook: frame.rays(H, V, kRookRays, 4, result); break;
    case Pattern::Bishop: frame.rays(H, V, kBishopRays, 4, result); break;
    case Pattern::Queen:
        // The queen traces the bishop diagonals first, then the rook lines.
        frame.rays(H, V, kBishopRays, 4, result);
        frame.rays(H, V, kRookRays, 4, result);
        break;
    case Pattern::Knight:
        for (const auto& jump : kKnightJumps)
            frame.single(H + jump[0], V + jump[1], result);
        break;
    case Pattern::Pawn: {
        // The pawn's colour picks its capture direction: colour 0 captures toward rank V-1 and
        // colour 1 toward V+1, so a colour-0 pawn on (4,5) probes (5,4) and (3,4). Any other
        // colour attacks nothing.
        const int colour = attacker->Piece()->PieceColor();
        if (colour != 0 && colour != 1)
            return;
        const int d = colour == 0 ? -1 : +1;
        frame.single(H + 1, V + d, result);
        frame.single(H - 1, V + d, result);
        break;
    }
    }
}

// Runs one test inside RunTrapped under the given procedure name. Because result lives outside the
// lambda, a failure shows the error box under that name and still returns the hit state reached so
// far.
bool attackTest(const char* name, Pattern pattern, bool captureRule, int viKingColor,
                const std::shared_ptr<GameSquare>& attacker, const std::shared_ptr<GameSquare>& vacated,
                const std::shared_ptr<GameSquare>& occupied, const std::shared_ptr<GameBoard>& board)
{
    bool result = false;
    hv::RunTrapped(kModChess, name, [&] {
        runAttackTest(pattern, captureRule, viKingColor, attacker, vacated, occupied, board, result);
    });
    return result;
}

// An overlay square with Index -1, coordinates 0,0 and no piece, standing for no trial move.
std::shared_ptr<GameSquare> noTrialSquare() { return NewSquare(-1, 0, 0, nullptr); }

// The module's check detection: the piece on the attacker square, of
// attackerColor, tested against the king of kingColor where it stands.
bool checkFromWhereItIs(const char* name, bool opponentsKing, const std::shared_ptr<GameSquare>& voAttackerSquare,
                        const std::shared_ptr<GameBoard>& voGameBoard)
{
    return hv::RunTrapped(kModChess, name, [&] {
        if (!voAttackerSquare)
            hv::ThrowNotSet();
        // For the opponents' king the attacker must be of Team and the king of OpponentsTeam; for
        // my king the roles swap.
        const int attackerColor = opponentsKing ? Team() : OpponentsTeam();
        const int kingColor = opponentsKing ? OpponentsTeam() : Team();
        const std::shared_ptr<GamePiece> piece = voAttackerSquare->Piece();
        // A piece of any other colour, including an empty square's piece, is not tested.
        if (piece->PieceColor() != attackerColor)
            return false;
        const int type = piece->PieceType();
        // Only types 1 (Pawn) through 5 (Queen) have attack tests; kings and empty squares fall
        // outside that range.
        if (type < hv::piece::Pawn || type > hv::piece::Queen)
            return false;
        // Two unused overlays make the test see the board exactly as it stands.
        const auto vacated = noTrialSquare();
        const auto occupied = noTrialSquare();
        // Uses the Opponents form, so the My form's capture check is skipped.
        return AttackTest(type, false, kingColor, voAttackerSquare, vacated, occupied, voGameBoard);
    });
}

std::shared_ptr<GameSquare> findKing(const char* name, bool opponents)
{
    return hv::RunTrapped(kModChess, name, [&]() -> std::shared_ptr<GameSquare> {
        const int team = Team();
        // Team 1 searches for colour 0 as the opponent and colour 1 as its own. With Team 0, or
        // with any team other than 0 or 1, its own king is searched as colour 0; the opponents'
        // king is colour 1 for Team 0 and colour 0 for any other team.
        const int colour = opponents ? (team == 0 ? 1 : 0) : (team == 1 ? 1 : 0);
        // Searches only the global board, and a null slot throws not set.
        const std::shared_ptr<GameBoard> board = gGameBoard;
        if (!board)
            hv::ThrowNotSet();
        const auto squares = board->Squares();
        for (const auto& square : squares) {
            if (!square)
                hv::ThrowNotSet();
            const auto& piece = square->Piece();
            // Returns the first matching king in stored order, or null when the board has none of
            // that colour.
            if (piece->PieceType() == hv::piece::King && piece->PieceColor() == colour)
                return square;
        }
        return nullptr;
    });
}
} // namespace

// The ten named tests differ only in pattern and form: the My form turns on runAttackTest's
// capture check, and the Opponents form does not.
bool RookPutsMyKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                           const std::shared_ptr<GameSquare>& voVacatedSquare,
                           const std::shared_ptr<GameSquare>& voOccupiedSquare,
                           const std::shared_ptr<GameBoard>& voGameBoard)
{
    return attackTest("RookPutsMyKingInCheck", Pattern::Rook, true, viKingColor, voAttackerSquare, voVacatedSquare,
                      voOccupiedSquare, voGameBoard);
}

bool RookPutsOpponentsKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                                  const std::shared_ptr<GameSquare>& voVacatedSquare,
                                  const std::shared_ptr<GameSquare>& voOccupiedSquare,
                                  const std::shared_ptr<GameBoard>& voGameBoard)
{
    return attackTest("RookPutsOpponentsKingInCheck", Pattern::Rook, false, viKingColor, voAttackerSquare,
                      voVacatedSquare, voOccupiedSquare, voGameBoard);
}

bool BishopPutsMyKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                             const std::shared_ptr<GameSquare>& voVacatedSquare,
                             const std::shared_ptr<GameSquare>& voOccupiedSquare,
                             const std::shared_ptr<GameBoard>& voGameBoard)
{
    return attackTest("BishopPutsMyKingInCheck", Pattern::Bishop, true, viKingColor, voAttackerSquare, voVacatedSquare,
                      voOccupiedSquare, voGameBoard);
}

bool BishopPutsOpponentsKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                                    const std::shared_ptr<GameSquare>& voVacatedSquare,
                                    const std::shared_ptr<GameSquare>& voOccupiedSquare,
                                    const std::shared_ptr<GameBoard>& voGameBoard)
{
    return attackTest("BishopPutsOpponentsKingInCheck", Pattern::Bishop, false, viKingColor, voAttackerSquare,
                      voVacatedSquare, voOccupiedSquare, voGameBoard);
}

bool QueenPutsMyKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                            const std::shared_ptr<GameSquare>& voVacatedSquare,
                            const std::shared_ptr<GameSquare>& voOccupiedSquare,
                            const std::shared_ptr<GameBoard>& voGameBoard)
{
    return attackTest("QueenPutsMyKingInCheck", Pattern::Queen, true, viKingColor, voAttackerSquare, voVacatedSquare,
                      voOccupiedSquare, voGameBoard);
}

bool QueenPutsOpponentsKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                                   const std::shared_ptr<GameSquare>& voVacatedSquare,
                                   const std::shared_ptr<GameSquare>& voOccupiedSquare,
                                   const std::shared_ptr<GameBoard>& voGameBoard)
{
    return attackTest("QueenPutsOpponentsKingInCheck", Pattern::Queen, false, viKingColor, voAttackerSquare,
                      voVacatedSquare, voOccupiedSquare, voGameBoard);
}

bool KnightPutsMyKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                             const std::shared_ptr<GameSquare>& voVacatedSquare,
                             const std::shared_ptr<GameSquare>& voOccupiedSquare,
                             const std::shared_ptr<GameBoard>& voGameBoard)
{
    return attackTest("KnightPutsMyKingInCheck", Pattern::Knight, true, viKingColor, voAttackerSquare, voVacatedSquare,
                      voOccupiedSquare, voGameBoard);
}

bool KnightPutsOpponentsKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                                    const std::shared_ptr<GameSquare>& voVacatedSquare,
                                    const std::shared_ptr<GameSquare>& voOccupiedSquare,
                                    const std::shared_ptr<GameBoard>& voGameBoard)
{
    return attackTest("KnightPutsOpponentsKingInCheck", Pattern::Knight, false, viKingColor, voAttackerSquare,
                      voVacatedSquare, voOccupiedSquare, voGameBoard);
}

// The pawn forms test only the two diagonal capture squares, never straight pushes.
bool PawnPutsMyKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                           const std::shared_ptr<GameSquare>& voVacatedSquare,
                           const std::shared_ptr<GameSquare>& voOccupiedSquare,
                           const std::shared_ptr<GameBoard>& voGameBoard)
{
    return attackTest("PawnPutsMyKingInCheck", Pattern::Pawn, true, viKingColor, voAttackerSquare, voVacatedSquare,
                      voOccupiedSquare, voGameBoard);
}

bool PawnPutsOpponentsKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                                  const std::shared_ptr<GameSquare>& voVacatedSquare,
                                  const std::shared_ptr<GameSquare>& voOccupiedSquare,
                                  const std::shared_ptr<GameBoard>& voGameBoard)
{
    return attackTest("PawnPutsOpponentsKingInCheck", Pattern::Pawn, false, viKingColor, voAttackerSquare,
                      voVacatedSquare, voOccupiedSquare, voGameBoard);
}

namespace hv::board::rules {

// Dispatches by piece type to one of the ten named tests, so each failure is reported under that
// test's name. Types with no test, including King and None, return false without any trapped call.
bool AttackTest(int pieceType, bool myTest, int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                const std::shared_ptr<GameSquare>& voVacatedSquare,
                const std::shared_ptr<GameSquare>& voOccupiedSquare, const std::shared_ptr<GameBoard>& voGameBoard)
{
    using Test = bool (*)(int, const std::shared_ptr<GameSquare>&, const std::shared_ptr<GameSquare>&,
                          const std::shared_ptr<GameSquare>&, const std::shared_ptr<GameBoard>&);
    Test test = nullptr;
    switch (pieceType) {
    case hv::piece::Rook: test = myTest ? RookPutsMyKingInCheck : RookPutsOpponentsKingInCheck; break;
    case hv::piece::Knight: test = myTest ? KnightPutsMyKingInCheck : KnightPutsOpponentsKingInCheck; break;
    case hv::piece::Bishop: test = myTest ? BishopPutsMyKingInCheck : BishopPutsOpponentsKingInCheck; break;
    case hv::piece::Queen: test = myTest ? QueenPutsMyKingInCheck : QueenPutsOpponentsKingInCheck; break;
    case hv::piece::Pawn: test = myTest ? PawnPutsMyKingInCheck : PawnPutsOpponentsKingInCheck; break;
    default: return false;
    }
    return test(viKingColor, voAttackerSquare, voVacatedSquare, voOccupiedSquare, voGameBoard);
}

// Scans every board square, skipping pieces of kingColor and colours outside 0..1, such as an
// empty square's colour 2. It tests each remaining piece in the Opponents form against the trial
// position and stops at the first attacker found.
bool KingAttacked(int kingColor, const std::shared_ptr<GameSquare>& vacated,
                  const std::shared_ptr<GameSquare>& occupied, const std::shared_ptr<GameBoard>& board)
{
    if (!board)
        hv::ThrowNotSet();
    const auto squares = board->Squares();
    for (const auto& square : squares) {
        // A null slot throws not set instead of being skipped.
        if (!square)
            hv::ThrowNotSet();
        const auto& piece = square->Piece();
        const int colour = piece->PieceColor();
        if (colour == kingColor || (colour != 0 && colour != 1))
            continue;
        // Kings reach AttackTest as well but get false there, which is why kings never count as
        // attackers.
        if (AttackTest(piece->PieceType(), false, kingColor, square, vacated, occupied, board))
            return true;
    }
    return false;
}

} // namespace hv::board::rules

// Both king lookups read the global board and the current match's team.
std::shared_ptr<GameSquare> GetOpponentsKingGameSquare() { return findKing("GetOpponentsKingGameSquare", true); }

std::shared_ptr<GameSquare> GetMyKingGameSquare() { return findKing("GetMyKingGameSquare", false); }

// Tests a piece where it stands against the opponents' king, with no trial move.
bool PutsOpponentsKingInCheck(const std::shared_ptr<GameSquare>& voAttackerSquare,
                              const std::shared_ptr<GameBoard>& voGameBoard)
{
    return checkFromWhereItIs("PutsOpponentsKingInCheck", true, voAttackerSquare, voGameBoard);
}

// The same test with the roles swapped: an opponent's piece against my king.
bool PutsMyKingInCheck_FromWhereItIs(const std::shared_ptr<GameSquare>& voAttackerSquare,
                                     const std::shared_ptr<GameBoard>& voGameBoard)
{
    return checkFromWhereItIs("PutsMyKingInCheck_FromWhereItIs", false, voAttackerSquare, voGameBoard);
}
