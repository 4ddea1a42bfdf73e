// GamePiece's move generators, the king's moves with castling, the
// king-safety filters and the four legal-move calculations.
#include "ErrorTrap.h"
#include "Game.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "RulesSupport.h"
#include "modChess.h"
#include "modChessRules.h"
#include "modFileStuff.h"

using namespace hv::board::rules;

namespace {
const QString kGamePiece = QStringLiteral("GamePiece");

// The bishop's rays, then the rook's.
constexpr int kQueenRays[8][2] = {{+1, +1}, {-1, +1}, {-1, -1}, {+1, -1}, {+1, 0}, {-1, 0}, {0, -1}, {0, +1}};

bool inRange(int x) { return x >= 1 && x <= 8; }

// A piece of colour viTeam is never taken, nor a king of either colour.
bool takeable(const GamePiece& piece, int viTeam)
{
    return piece.PieceColor() != viTeam && piece.PieceType() != hv::piece::King;
}

// The king's steps in the order they are listed: (file, rank) offset and the
// direction code handed to SquareIsBesideOpponentsKing.
struct KingStep {
    int dh, dv, direction;
};
constexpr KingStep kKingSteps[8] = {{+1, +1, 2}, {-1, +1, 8}, {-1, -1, 6}, {+1, -1, 4},
                                    {+1, 0, 3},  {-1, 0, 7},  {0, -1, 5},  {0, +1, 1}};

// The squares next to a step's square that are not next to the king's own
// square, per direction code 1..8.
struct Offset {
    int dh, dv;
};
const std::vector<Offset> kBesideProbes[9] = {
    {},
    {{-1, +1}, {+1, +1}, {0, +1}},
    {{0, +1}, {+1, +1}, {+1, 0}, {-1, +1}, {+1, -1}},
    {{+1, +1}, {+1, 0}, {+1, -1}},
    {{+1, +1}, {+1, 0}, {+1, -1}, {0, -1}, {-1, -1}},
    {{-1, -1}, {+1, -1}, {0, -1}},
    {{-1, +1}, {-1, 0}, {-1, -1}, {0, -1}, {+1, -1}},
    {{-1, +1}, {-1, 0}, {-1, -1}},
    {{0, +1}, {-1, +1}, {-1, 0}, {+1, +1}, {-1, -1}},
};

struct CastlingRow {
    const char* target;
    int colour;
    int rookSquare;
    int landing;
    int passed; // the square the king crosses
    std::vector<int> mustBeEmpty;
    bool* flag;
};
const CastlingRow kCastling[4] = {
    {"3,1", 1, 56, 58, 59, {57, 58, 59}, &gCastleWhiteQueenSide},
    {"7,1", 1, 63, 62, 61, {61, 62}, &gCastleWhiteKingSide},
    {"7,8", 0, 7, 6, 5, {5, 6}, &gCastleBlackKingSide},
    {"3,8", 0, 0, 2, 3, {1, 2, 3}, &gCastleBlackQueenSide},
};

// The castling flag that a removed target of a king of this colour stands for.
bool* castlingFlagFor(int kingColour, const QString& target)
{
    for (const CastlingRow& row : kCastling)
        if (row.colour == kingColour && target == QLatin1String(row.target))
            return row.flag;
    return nullptr;
}

// Whether the king standing on `from` is attacked where it stands (target -1)
// or would be on the square `target`.
bool kingAttackedOn(int kingColour, const std::shared_ptr<GameSquare>& from, int target,
                    const std::shared_ptr<GameBoard>& board)
{
    if (target < 0)
        return KingAttacked(kingColour, NewSquare(-1, 0, 0, nullptr), NewSquare(-1, 0, 0, nullptr), board);
    const auto square = SquareAt(board, target);
    const auto vacated = NewSquare(from->Index(), from->HorizontalIndex(), from->VerticalIndex(), EmptyPiece());
    const auto occupied = NewSquare(target, square->HorizontalIndex(), square->VerticalIndex(), CopyOf(*from->Piece()));
    return KingAttacked(kingColour, vacated, occupied, board);
}

// The row's king and rook stand unmoved on their squares, in the row's colour,
// and the squares between them are empty.
bool castlingSetUp(const CastlingRow& row, const GamePiece& king, const std::shared_ptr<GameBoard>& board)
{
    const auto rook = SquareAt(board, row.rookSquare)->Piece();
    if (king.PieceType() != hv::piece::King || king.PieceColor() != row.colour || !king.IsFirstMove()
        || rook->PieceType() != hv::piece::Rook || rook->PieceColor() != row.colour || !rook->IsFirstMove())
        return false;
    for (int index : row.mustBeEmpty)
        if (SquareAt(board, index)->Piece()->PieceType() != hv::piece::None)
            return false;
    return true;
}

// A king of colour kingColour crossing from `from` over `passed` to `landing`:
// it may castle only when it is not in check where it stands, neither square
// it crosses or lands on is attacked, and it does not land next to the other
// king.
bool castlingIsSafe(int kingColour, const std::shared_ptr<GameSquare>& from, int passed, int landing,
                    const std::shared_ptr<GameBoard>& board)
{
    for (int target : {-1, passed, landing})
        if (kingAttackedOn(kingColour, from, target, board))
            return false;
    const auto land = SquareAt(board, landing);
    for (int dh = -1; dh <= 1; ++dh) {
        for (int dv = -1; dv <= 1; ++dv) {
            const int h = land->HorizontalIndex() + dh;
            const int v = land->VerticalIndex() + dv;
            if ((dh == 0 && dv == 0) || !inRange(h) || !inRange(v))
                continue;
            const auto piece = LookUp(h, v, board)->Piece();
            if (piece->PieceType() == hv::piece::King && piece->PieceColor() != kingColour)
                return false;
        }
    }
    return true;
}

} // namespace

bool hv::castlingAllowedToPeer(int kingColour, int landing, const std::shared_ptr<GameBoard>& board)
{
    try {
        for (const CastlingRow& row : kCastling) {
            if (row.colour != kingColour || row.landing != landing)
                continue;
            const auto from = SquareAt(board, kingColour == 1 ? 60 : 4);
            return castlingSetUp(row, *from->Piece(), board) && !kingAttackedOn(kingColour, from, -1, board)
                && !kingAttackedOn(kingColour, from, landing, board);
        }
    } catch (const hv::ProcedureError&) {
    }
    return false;
}

namespace {

QString procedureName(int kind)
{
    switch (kind) {
    case 0: return QStringLiteral("CalculateAllValidMoves");
    case 1: return QStringLiteral("CalculateAllValidMovesForOpponentsKing");
    case 2: return QStringLiteral("CalculateAllValidMovesForMyKing");
    default: return QStringLiteral("CalculateAllValidMovesForOpponentsPiece");
    }
}

// A generator's error trap: the error box names the generator, and the
// result is none, which the calculation reports again under its own name.
template <typename Body>
std::optional<QStringList> generate(const char* name, Body body)
{
    return hv::RunTrapped(kGamePiece, name, [&]() -> std::optional<QStringList> { return body(); });
}
} // namespace

// --- Generators --------------------------------------------------------------

std::shared_ptr<GameSquare> GamePiece::placedSquare() const
{
    std::shared_ptr<GameSquare> square = m_CurrentSquare.lock();
    if (!square)
        hv::ThrowNotSet();
    return square;
}

std::optional<QStringList> GamePiece::slidingMoves(int viTeam, const std::shared_ptr<GameBoard>& voGameBoard,
                                                   const int (*rays)[2], int rayCount)
{
    const std::shared_ptr<GameSquare> origin = placedSquare();
    const int H = origin->HorizontalIndex();
    const int V = origin->VerticalIndex();
    QStringList list;
    for (int r = 0; r < rayCount; ++r) {
        for (int k = 1;; ++k) {
            const int h = H + k * rays[r][0];
            const int v = V + k * rays[r][1];
            if (!inRange(h) || !inRange(v))
                break;
            const auto piece = LookUp(h, v, voGameBoard)->Piece();
            if (piece->PieceType() == hv::piece::None) {
                list << MoveTargetText(h, v);
                continue;
            }
            if (takeable(*piece, viTeam))
                list << MoveTargetText(h, v);
            break;
        }
    }
    return list;
}

std::optional<QStringList> GamePiece::RooksMoves(int viTeam, const std::shared_ptr<GameBoard>& voGameBoard)
{
    return generate("RooksMoves", [&] { return slidingMoves(viTeam, voGameBoard, kRookRays, 4); });
}

std::optional<QStringList> GamePiece::BishopsMoves(int viTeam, const std::shared_ptr<GameBoard>& voGameBoard)
{
    return generate("BishopsMoves", [&] { return slidingMoves(viTeam, voGameBoard, kBishopRays, 4); });
}

std::optional<QStringList> GamePiece::QueensMoves(int viTeam, const std::shared_ptr<GameBoard>& voGameBoard)
{
    return generate("QueensMoves", [&] { return slidingMoves(viTeam, voGameBoard, kQueenRays, 8); });
}

std::optional<QStringList> GamePiece::KnightsMoves(int viTeam, const std::shared_ptr<GameBoard>& voGameBoard)
{
    return generate("KnightsMoves", [&] {
        const std::shared_ptr<GameSquare> origin = placedSquare();
        const int H = origin->HorizontalIndex();
        const int V = origin->VerticalIndex();
        QStringList list;
        for (const auto& jump : kKnightJumps) {
            const int h = H + jump[0];
            const int v = V + jump[1];
            if (!inRange(h) || !inRange(v))
                continue;
            if (takeable(*LookUp(h, v, voGameBoard)->Piece(), viTeam))
                list << MoveTargetText(h, v);
        }
        return list;
    });
}

std::optional<QStringList> GamePiece::PawnsMoves(int viTeam, const std::shared_ptr<GameBoard>& voGameBoard)
{
    return generate("PawnsMoves", [&] {
        const std::shared_ptr<GameSquare> origin = placedSquare();
        const int H = origin->HorizontalIndex();
        const int V = origin->VerticalIndex();
        const int d = PieceColor() == 0 ? -1 : +1;
        QStringList list;
        auto emptyAt = [&](int h, int v) {
            return LookUp(h, v, voGameBoard)->Piece()->PieceType() == hv::piece::None;
        };
        if (IsFirstMove()) {
            // A pawn that has not moved stands on its starting rank; a step that
            // would leave the board all the same is simply not offered.
            if (inRange(V + d) && emptyAt(H, V + d)) {
                list << MoveTargetText(H, V + d);
                if (inRange(V + 2 * d) && emptyAt(H, V + 2 * d))
                    list << MoveTargetText(H, V + 2 * d);
            }
        } else if (inRange(V + d) && emptyAt(H, V + d)) {
            list << MoveTargetText(H, V + d);
        }
        for (int dh : {+1, -1}) {
            const int h = H + dh;
            if (!inRange(h) || !inRange(V + d))
                continue;
            const auto piece = LookUp(h, V + d, voGameBoard)->Piece();
            if (piece->PieceType() != hv::piece::None && takeable(*piece, viTeam))
                list << MoveTargetText(h, V + d);
        }
        return list;
    });
}

std::optional<QStringList> GamePiece::KingsMoves(int viTeam, const std::shared_ptr<GameBoard>& voGameBoard)
{
    return generate("KingsMoves", [&] {
        const std::shared_ptr<GameSquare> origin = placedSquare();
        const int H = origin->HorizontalIndex();
        const int V = origin->VerticalIndex();
        const std::shared_ptr<GamePiece> king = origin->Piece();
        QStringList list;

        if (m_ProposedSquare && !gInCheck) {
            for (const CastlingRow& row : kCastling) {
                const bool offered = king->PieceColor() == viTeam && m_ProposedSquare->Index() == row.landing
                    && castlingSetUp(row, *king, voGameBoard)
                    && castlingIsSafe(row.colour, origin, row.passed, row.landing, voGameBoard);
                if (offered)
                    list << QString::fromLatin1(row.target);
                *row.flag = offered;
            }
        }

        for (const KingStep& step : kKingSteps) {
            const int h = H + step.dh;
            const int v = V + step.dv;
            if (!inRange(h) || !inRange(v))
                continue;
            const std::shared_ptr<GameSquare> square = LookUp(h, v, voGameBoard);
            const auto piece = square->Piece();
            if (piece->PieceType() != hv::piece::None && piece->PieceColor() == king->PieceColor())
                continue;
            if (!SquareIsBesideOpponentsKing(square, step.direction, viTeam, voGameBoard))
                list << MoveTargetText(h, v);
        }
        return list;
    });
}

bool GamePiece::SquareIsBesideOpponentsKing(const std::shared_ptr<GameSquare>& voGameSquare, int viDirection,
                                            int viTeam, const std::shared_ptr<GameBoard>& voGameBoard)
{
    bool result = false;
    hv::RunTrapped(kGamePiece, "SquareIsBesideOpponentsKing", [&] {
        if (!voGameSquare)
            hv::ThrowNotSet();
        if (viDirection < 1 || viDirection > 8)
            return;
        const int h = voGameSquare->HorizontalIndex();
        const int v = voGameSquare->VerticalIndex();
        for (const Offset& o : kBesideProbes[viDirection]) {
            if (!inRange(h + o.dh) || !inRange(v + o.dv))
                continue; // off the board: no king there
            const auto piece = LookUp(h + o.dh, v + o.dv, voGameBoard)->Piece();
            if (piece->PieceType() == hv::piece::King && piece->PieceColor() != viTeam)
                result = true;
        }
    });
    return result;
}

// --- Filters -----------------------------------------------------------------

namespace {
// The filters' common body: the piece on voAttackerSquare, of attackerColor,
// tested against the king of kingColor with the move under test (from
// current to proposed) laid over the board.
bool filter(int attackerColor, int kingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
            const std::shared_ptr<GameBoard>& voGameBoard, const std::shared_ptr<GameSquare>& current,
            const std::shared_ptr<GameSquare>& proposed)
{
    if (!voAttackerSquare || !current || !proposed)
        hv::ThrowNotSet();
    const auto attacker = voAttackerSquare->Piece();
    if (attacker->PieceColor() != attackerColor)
        return false;
    const int type = attacker->PieceType();
    if (type < hv::piece::Pawn || type > hv::piece::Queen)
        return false;
    const auto vacated =
        NewSquare(current->Index(), current->HorizontalIndex(), current->VerticalIndex(), EmptyPiece());
    const auto occupied = NewSquare(proposed->Index(), proposed->HorizontalIndex(), proposed->VerticalIndex(),
                                    CopyOf(*current->Piece()));
    return AttackTest(type, true, kingColor, voAttackerSquare, vacated, occupied, voGameBoard);
}
} // namespace

bool GamePiece::PutsMyKingInCheck(const std::shared_ptr<GameSquare>& voAttackerSquare,
                                  const std::shared_ptr<GameBoard>& voGameBoard)
{
    return hv::RunTrapped(kGamePiece, "PutsMyKingInCheck", [&] {
        return filter(OpponentsTeam(), Team(), voAttackerSquare, voGameBoard, m_CurrentSquare.lock(),
                      m_ProposedSquare);
    });
}

bool GamePiece::PutsOpponentsKingInCheck(const std::shared_ptr<GameSquare>& voAttackerSquare,
                                         const std::shared_ptr<GameBoard>& voGameBoard)
{
    return hv::RunTrapped(kGamePiece, "PutsOpponentsKingInCheck", [&] {
        return filter(Team(), OpponentsTeam(), voAttackerSquare, voGameBoard, m_CurrentSquare.lock(),
                      m_ProposedSquare);
    });
}

// --- The calculations ----------------------------------------------------------

void GamePiece::CalculateAllValidMoves(const std::shared_ptr<GameSquare>& voCurrentGameSquare,
                                       const std::shared_ptr<GameBoard>& voGameBoard,
                                       const std::shared_ptr<GameSquare>& voProposedGameSquare)
{
    calculate(Calculation::Mine, voCurrentGameSquare, voGameBoard, voProposedGameSquare);
}

void GamePiece::CalculateAllValidMovesForOpponentsKing(const std::shared_ptr<GameSquare>& voCurrentGameSquare,
                                                       const std::shared_ptr<GameBoard>& voGameBoard,
                                                       const std::shared_ptr<GameSquare>& voProposedGameSquare)
{
    calculate(Calculation::OpponentsKing, voCurrentGameSquare, voGameBoard, voProposedGameSquare);
}

void GamePiece::CalculateAllValidMovesForMyKing(const std::shared_ptr<GameSquare>& voCurrentGameSquare,
                                                const std::shared_ptr<GameBoard>& voGameBoard,
                                                const std::shared_ptr<GameSquare>& voProposedGameSquare)
{
    calculate(Calculation::MyKing, voCurrentGameSquare, voGameBoard, voProposedGameSquare);
}

void GamePiece::CalculateAllValidMovesForOpponentsPiece(const std::shared_ptr<GameSquare>& voCurrentGameSquare,
                                                        const std::shared_ptr<GameBoard>& voGameBoard,
                                                        const std::shared_ptr<GameSquare>& voProposedGameSquare)
{
    calculate(Calculation::OpponentsPiece, voCurrentGameSquare, voGameBoard, voProposedGameSquare);
}

// Generates the piece's targets, then plays every candidate on a trial board
// and drops each one after which the protected king would stand attacked.
// Processes no events: nothing else can change the board or the match while it
// runs.
void GamePiece::calculate(Calculation kind, const std::shared_ptr<GameSquare>& voCurrentGameSquare,
                          const std::shared_ptr<GameBoard>& voBoard,
                          const std::shared_ptr<GameSquare>& voProposedGameSquare)
{
    const int k = int(kind);
    m_CurrentSquare = voCurrentGameSquare;
    m_ProposedSquare = voProposedGameSquare;
    m_AllValidMoves = QStringList();
    // Every caller passes a board; none means the board on screen.
    const std::shared_ptr<GameBoard> voGameBoard = voBoard ? voBoard : gGameBoard;
    hv::RunTrapped(kGamePiece, procedureName(k), [&] {
        if (!voCurrentGameSquare || !voGameBoard)
            hv::ThrowNotSet();
        const bool forLocalSide = kind == Calculation::Mine || kind == Calculation::MyKing;
        const int viTeam = forLocalSide ? Team() : OpponentsTeam();

        std::optional<QStringList> generated = QStringList();
        switch (PieceType()) {
        case hv::piece::Pawn: generated = PawnsMoves(viTeam, voGameBoard); break;
        case hv::piece::Knight: generated = KnightsMoves(viTeam, voGameBoard); break;
        case hv::piece::Bishop: generated = BishopsMoves(viTeam, voGameBoard); break;
        case hv::piece::Rook: generated = RooksMoves(viTeam, voGameBoard); break;
        case hv::piece::Queen: generated = QueensMoves(viTeam, voGameBoard); break;
        case hv::piece::King: generated = KingsMoves(viTeam, voGameBoard); break;
        default: break;
        }
        if (!generated)
            hv::ThrowNotSet();
        m_AllValidMoves = *generated;

        const std::shared_ptr<GamePiece> mover = voCurrentGameSquare->Piece();
        const bool proposedGiven = voProposedGameSquare != nullptr;
        const bool filterApplies = kind != Calculation::Mine || mover->PieceColor() == Team();

        // A piece of the other side gets its generated targets unfiltered.
        int i = filterApplies ? 0 : int(m_AllValidMoves.size());
        while (i < m_AllValidMoves.size()) {
            ++i;
            const QString entry = m_AllValidMoves.at(i - 1);

            const auto originReplacement = NewSquare(voCurrentGameSquare->Index(),
                                                     voCurrentGameSquare->HorizontalIndex(),
                                                     voCurrentGameSquare->VerticalIndex(), EmptyPiece());
            const auto emptied = voGameBoard->CloneGameBoardChangingASquare(originReplacement);
            if (!emptied)
                hv::ThrowNotSet();
            const auto target = LookUp(entry.front().digitValue(), entry.back().digitValue(), emptied);
            const auto targetReplacement =
                NewSquare(target->Index(), target->HorizontalIndex(), target->VerticalIndex(), CopyOf(*mover));
            const auto trial = emptied->CloneGameBoardChangingASquare(targetReplacement);
            if (!trial)
                hv::ThrowNotSet();
            if (!proposedGiven)
                m_ProposedSquare = targetReplacement; // read only: the trial board holds its own copy

            // The local player's pieces are tested on the board they were
            // given, with the move laid over it; the others on the trial board.
            const std::shared_ptr<GameBoard>& filterBoard = kind == Calculation::Mine ? voGameBoard : trial;
            const auto trialSquares = trial->Squares();
            for (const auto& square : trialSquares) {
                if (!square)
                    hv::ThrowNotSet();
                bool attacked = false;
                switch (kind) {
                case Calculation::Mine:
                case Calculation::MyKing: attacked = PutsMyKingInCheck(square, filterBoard); break;
                case Calculation::OpponentsKing: attacked = PutsOpponentsKingInCheck(square, filterBoard); break;
                case Calculation::OpponentsPiece: attacked = ::PutsOpponentsKingInCheck(square, filterBoard); break;
                }
                if (!attacked)
                    continue;
                m_AllValidMoves.removeAt(i - 1);
                if (proposedGiven && PieceType() == hv::piece::King) {
                    if (bool* flag = castlingFlagFor(mover->PieceColor(), entry))
                        *flag = false;
                }
                i = 0; // the examination starts again at the first entry
                break;
            }
        }

        if (hv::DebugLogEnabled()) {
            const QString crlf = QStringLiteral("\r\n");
            const QString path = hv::LogPath();
            WriteToLog(path, procedureName(k) + QStringLiteral(" - Finish") + crlf + QStringLiteral("Piece - ")
                                 + QStringLiteral(" Name: ") + mover->PieceName() + QStringLiteral(" Color: ")
                                 + QString::number(mover->PieceColor()) + QStringLiteral(" Index: ")
                                 + QString::number(voCurrentGameSquare->Index()) + QStringLiteral(" Moves: ") + crlf);
            for (const QString& target : std::as_const(m_AllValidMoves))
                WriteToLog(path, target);
            WriteToLog(path, crlf);
        }
    });
    // The proposed square serves only this calculation. Kept, a square of the
    // board could hold this piece's neighbour, whose own proposed square holds
    // this piece: a ring that outlives the board.
    m_ProposedSquare.reset();
}
