/*
 * Keeps the 64-square model of the board and paints the starting position on the main window. Init
 * takes each occupied square's picture from the image list, sets the checkered back colours, then
 * builds new square and piece objects and swaps them in whole. SetSquares deep-copies a given set.
 * The two Clone calls build lighter copies, used for rule checks, from per-thread free lists.
 * LockBoard and UnLockBoard switch input on every square of hv::mainSurface. m_plainLayout records
 * whether every square carries the coordinates its index implies.
 */
#include "GameBoard.h"

#include "ErrorBox.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "ImageList.h"
#include "MainSurface.h"
#include "modChess.h"

#include <algorithm>
#include <array>

namespace {
const QString kSource = QStringLiteral("GameBoard");

constexpr int kLight = 16777215;
constexpr int kDark = 0;

// color is 0 or 1 for a piece and 2 for an empty square; name forms the image-list key.
struct StartPiece {
    int color;
    int type;
    const char* name;
};

// The piece that starts on an index; type 0 on the empty squares 16..47.
StartPiece startPiece(int index)
{
    static constexpr std::array<StartPiece, 8> backRank = {{{0, hv::piece::Rook, "Rook"},
                                                            {0, hv::piece::Knight, "Knight"},
                                                            {0, hv::piece::Bishop, "Bishop"},
                                                            {0, hv::piece::Queen, "Queen"},
                                                            {0, hv::piece::King, "King"},
                                                            {0, hv::piece::Bishop, "Bishop"},
                                                            {0, hv::piece::Knight, "Knight"},
                                                            {0, hv::piece::Rook, "Rook"}}};
    // Worked cases: index 3 gives row 0, file 3, a colour-0 Queen. Index 12 gives row 1, a
    // colour-0 Pawn. Index 60 gives row 7, file 4, a colour-1 King.
    const int row = index / 8;
    const int file = index % 8;
    switch (row) {
    case 0: return backRank[file];
    case 1: return {0, hv::piece::Pawn, "Pawn"};
    case 6: return {1, hv::piece::Pawn, "Pawn"};
    // Row 7 reuses the back-rank order of row 0, with colour 1.
    case 7: return {1, backRank[file].type, backRank[file].name};
    default: return {2, hv::piece::None, ""};
    }
}

// The name of a piece type, as text that copies share without counting.
QString pieceName(int type)
{
    // Empty text for piece::None or any unknown type.
    switch (type) {
    case hv::piece::Pawn: return QStringLiteral("Pawn");
    case hv::piece::Knight: return QStringLiteral("Knight");
    case hv::piece::Bishop: return QStringLiteral("Bishop");
    case hv::piece::Rook: return QStringLiteral("Rook");
    case hv::piece::Queen: return QStringLiteral("Queen");
    case hv::piece::King: return QStringLiteral("King");
    default: return QString();
    }
}

QString imageKey(const StartPiece& p)
{
    // Colour 0 gives the prefix "B", anything else "W": {0, Knight} gives "BKnight" and {1, Queen}
    // gives "WQueen". Init only asks for occupied squares, so empty squares never form a key.
    return (p.color == 0 ? QStringLiteral("B") : QStringLiteral("W")) + QString::fromLatin1(p.name);
}

// Copies the data of a piece (no IsFirstMove) into a new piece; an absent
// piece reads as a new piece does.
std::shared_ptr<GamePiece> copyPiece(const std::shared_ptr<GamePiece>& source)
{
    auto piece = std::make_shared<GamePiece>();
    if (source) {
        piece->SetPieceColor(source->PieceColor());
        piece->SetPieceType(source->PieceType());
        piece->SetPieceName(source->PieceName());
        piece->SetImage(source->Image());
    }
    return piece;
}

// A deep copy, so later changes to the source square or its piece never reach this board.
std::shared_ptr<GameSquare> copySquare(const GameSquare& source)
{
    auto square = std::make_shared<GameSquare>();
    square->SetIndex(source.Index());
    square->SetHorizontalIndex(source.HorizontalIndex());
    square->SetVerticalIndex(source.VerticalIndex());
    square->SetPiece(copyPiece(source.StoredPiece()));
    return square;
}

bool atOwnCoordinates(const GameSquare& square, int index)
{
    // Index 0 must read horizontal 1, vertical 8. Index 12 must read 5, 7. Index 63 must read 8,
    // 1.
    return square.HorizontalIndex() == index % 8 + 1 && square.VerticalIndex() == 8 - index / 8;
}

// Does nothing without a main surface. On the first index the surface rejects, it shows a box and
// stops, and squares before that index keep their new state.
void setInputEnabled(bool enabled, const QString& procedure)
{
    hv::MainSurface* surface = hv::mainSurface;
    if (!surface)
        return;
    for (int i = 0; i < GameBoard::kSquareCount; ++i) {
        if (!surface->SetSquareEnabled(i, enabled)) {
            hv::ShowErrorBox(kSource, procedure, hv::err::SubscriptOutOfRange,
                             QStringLiteral("Control array element '%1' doesn't exist").arg(i));
            return;
        }
    }
}
} // namespace

// The castling flags are cleared first, even if Init then fails. A failure shows a box and returns
// false; squares repainted before it keep their new pictures or colours, while m_Squares keeps its
// previous value.
bool GameBoard::Init(hv::MainSurface* roGameForm, hv::ImageList* roImages)
{
    static const QString procedure = QStringLiteral("Init");
    gCastleWhiteQueenSide = false;
    gCastleBlackQueenSide = false;
    gCastleWhiteKingSide = false;
    gCastleBlackKingSide = false;

    m_GameForm = roGameForm;
    m_Images = roImages;

    auto fail = [&](int number, const QString& description) {
        hv::ShowErrorBox(kSource, procedure, number, description);
        return false;
    };
    // The image-list check sits inside the loop; square 0 is occupied, so a missing list fails on
    // the first pass.
    if (!m_GameForm)
        return fail(hv::err::ObjectVariableNotSet, hv::ObjectVariableNotSetText());

    // Pictures: the image list is asked afresh for every occupied square.
    for (int k = 0; k < kSquareCount; ++k) {
        const StartPiece p = startPiece(k);
        QPixmap picture;
        if (p.type != hv::piece::None) {
            if (!m_Images)
                return fail(hv::err::ObjectVariableNotSet,
                            hv::ObjectVariableNotSetText());
            // A key missing from the image list fails the whole Init, with squares before k
            // already repainted.
            const auto found = m_Images->Picture(imageKey(p));
            if (!found)
                return fail(hv::err::ElementNotFound, QStringLiteral("Element not found"));
            picture = *found;
        }
        // Empty squares get a null picture, which clears any piece left from an earlier match.
        if (!m_GameForm->SetSquarePicture(k, picture))
            return fail(hv::err::SubscriptOutOfRange, QStringLiteral("Control array element '%1' doesn't exist").arg(k));
    }

    // Back colours: light where row + column is even.
    for (int k = 0; k < kSquareCount; ++k) {
        // Worked case: k 0 gives 0+0 = 0, light; k 1 gives 1, dark; k 8 gives 1+0, dark; k 9 gives
        // 1+1, light.
        const int colour = ((k / 8) + (k % 8)) % 2 == 0 ? kLight : kDark;
        if (!m_GameForm->SetSquareBackColor(k, colour))
            return fail(hv::err::SubscriptOutOfRange, QStringLiteral("Control array element '%1' doesn't exist").arg(k));
    }

    // Squares and pieces, built aside and taken over whole, so that no reader
    // ever meets a board that is partly the old and partly the new position.
    QVector<std::shared_ptr<GameSquare>> squares(kSquareCount);
    for (int k = 0; k < kSquareCount; ++k) {
        const StartPiece p = startPiece(k);
        auto piece = std::make_shared<GamePiece>(); // a new piece: no name, no picture, not a first move
        piece->SetPieceColor(p.color);
        piece->SetPieceType(p.type);
        if (p.type != hv::piece::None) {
            piece->SetImage(m_GameForm->SquarePicture(k)); // the very picture shown on the square
            piece->SetPieceName(pieceName(p.type));
            piece->SetIsFirstMove(true);
        }
        auto square = std::make_shared<GameSquare>();
        square->SetPiece(piece);
        square->SetHorizontalIndex((k % 8) + 1);
        square->SetVerticalIndex(8 - (k / 8));
        square->SetIndex(k);
        squares[k] = square;
    }
    m_Squares = squares;
    // Each square was built at its own coordinates, so the layout is plain.
    m_plainLayout = true;
    return true;
}

// Only the vector is copied; the squares are shared, so changing a returned square's piece changes
// this board.
QVector<std::shared_ptr<GameSquare>> GameBoard::Squares() const { return m_Squares; }

// True only when no entry is null; a square that copyWith left absent makes it false.
bool GameBoard::HasSquares() const
{
    return std::all_of(m_Squares.begin(), m_Squares.end(), [](const auto& s) { return s != nullptr; });
}

void GameBoard::SetSquares(const QVector<std::shared_ptr<GameSquare>>& vNewValue)
{
    // More than 64 entries are accepted, and the extras are ignored.
    if (vNewValue.size() < kSquareCount) {
        hv::ShowErrorBox(kSource, QStringLiteral("Squares"), hv::err::SubscriptOutOfRange,
                         QStringLiteral("Subscript out of range"));
        return;
    }
    // Every entry is checked before any copy is made, so a rejected set leaves the board as it
    // was.
    for (int i = 0; i < kSquareCount; ++i) {
        if (!vNewValue[i]) {
            hv::ShowErrorBox(kSource, QStringLiteral("Squares"), hv::NotSetError());
            return;
        }
    }
    QVector<std::shared_ptr<GameSquare>> squares(kSquareCount);
    bool plain = true;
    for (int i = 0; i < kSquareCount; ++i) {
        squares[i] = copySquare(*vNewValue[i]);
        plain = plain && atOwnCoordinates(*squares[i], i);
    }
    m_Squares = squares;
    m_plainLayout = plain;
}

void GameBoard::LockBoard() { setInputEnabled(false, QStringLiteral("LockBoard")); }

void GameBoard::UnLockBoard() { setInputEnabled(true, QStringLiteral("UnLockBoard")); }

namespace {
// Storage for the squares and pieces of board copies: the rules copy a board
// twice per candidate move, and a freed square or piece gives its memory to
// the next one instead of back to the heap. One list per block size and
// thread; blocks are never returned.
template <std::size_t Size>
struct FreeBlocks {
    struct Block {
        Block* next;
    };
    static_assert(Size >= sizeof(Block));
    // thread_local: a block freed on one thread goes onto that thread's list, whichever thread
    // took it.
    static inline thread_local Block* head = nullptr;

    // Pops the most recently freed block of this size, or allocates fresh memory when the list is
    // empty.
    static void* take()
    {
        if (Block* b = head) {
            head = b->next;
            return b;
        }
        return ::operator new(Size);
    }
    // The object has already been destroyed by then, so its first bytes are reused as the list
    // link.
    static void give(void* p)
    {
        auto* b = static_cast<Block*>(p);
        b->next = head;
        head = b;
    }
};

template <class T>
struct ReusedStorage {
    using value_type = T;
    ReusedStorage() = default;
    // std::allocate_shared rebinds the allocator to its own internal type, which needs this
    // converting constructor.
    template <class U>
    ReusedStorage(const ReusedStorage<U>&)
    {
    }
    T* allocate(std::size_t n)
    {
        // Only single-object requests use the free list. allocate_shared asks for one object of
        // its internal type, so the list is keyed by the size of that combined block.
        return n == 1 ? static_cast<T*>(FreeBlocks<sizeof(T)>::take()) : static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n)
    {
        if (n == 1)
            FreeBlocks<sizeof(T)>::give(p);
        else
            ::operator delete(p);
    }
    // The allocator holds no state, so any instance may free what another allocated.
    template <class U>
    bool operator==(const ReusedStorage<U>&) const
    {
        return true;
    }
};
} // namespace

// For the index named by changed->Index(), the changed square is used in place of the stored one;
// a changed square with an index outside 0..63 replaces nothing. Only a piece's type and colour,
// and its name when it is not empty, are copied; the picture and the first-move flag are not.
std::shared_ptr<GameBoard> GameBoard::copyWith(const GameSquare* changed) const
{
    auto board = std::allocate_shared<GameBoard>(ReusedStorage<GameBoard>());
    std::shared_ptr<GameSquare>* out = board->m_Squares.data();
    bool plain = true;
    for (int i = 0; i < kSquareCount; ++i) {
        const GameSquare* source = changed && changed->Index() == i ? changed : m_Squares[i].get();
        if (!source) {
            plain = false;
            continue; // a square the source lacks stays absent in the copy
        }
        // The changed square counts too: a square at index 36 that carries another square's
        // coordinates makes the copy not plain.
        plain = plain && atOwnCoordinates(*source, i);
        auto piece = std::allocate_shared<GamePiece>(ReusedStorage<GamePiece>());
        if (const GamePiece* from = source->m_Piece.get()) {
            piece->m_PieceType = from->m_PieceType;
            piece->m_PieceColor = from->m_PieceColor;
            if (!from->m_PieceName.isEmpty())
                piece->m_PieceName = from->m_PieceName;
        }
        auto square = std::allocate_shared<GameSquare>(ReusedStorage<GameSquare>());
        square->m_Index = source->m_Index;
        square->m_HorizontalIndex = source->m_HorizontalIndex;
        square->m_VerticalIndex = source->m_VerticalIndex;
        square->m_Piece = std::move(piece);
        out[i] = std::move(square);
    }
    board->m_plainLayout = plain;
    return board;
}

std::shared_ptr<GameBoard> GameBoard::CloneGameBoardChangingASquare(
    const std::shared_ptr<GameSquare>& voChangedGameSquare) const
{
    // A null square shows a box and gives no board.
    if (!voChangedGameSquare) {
        hv::ShowErrorBox(kSource, QStringLiteral("CloneGameBoardChangingASquare"), hv::NotSetError());
        return nullptr;
    }
    return copyWith(voChangedGameSquare.get());
}

// Copies every stored square as it is; no square is replaced.
std::shared_ptr<GameBoard> GameBoard::CloneGameBoard() const { return copyWith(nullptr); }
