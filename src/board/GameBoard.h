#pragma once
// The 64 squares of one position. One board is on screen (gGameBoard); the
// rules make short-lived copies of it, which have no window and are never
// painted. Copies process no events.
#include <QVector>
#include <memory>

class GameSquare;
namespace hv {
class MainSurface;
class ImageList;
}

class GameBoard {
public:
    static constexpr int kSquareCount = 64;

    // Sets up the starting position: 64 new squares with new pieces, the
    // window's square pictures and back colours, and clears the four
    // castling-pending flags. Keeps the window and the image list for later
    // painting. On failure (e.g. the image list lacks a piece key) shows the
    // error box and returns false; the board then keeps the squares it had
    // before (a new board: none). It neither locks nor unlocks the board.
    bool Init(hv::MainSurface* roGameForm, hv::ImageList* roImages);

    // The board's own squares, 64 entries indexed 0..63 (entry i has Index i).
    // A change through an entry changes the board; putting another square into
    // the returned vector does not. An entry is empty on a board that holds no
    // squares (not set up, or its set-up failed): readers check.
    QVector<std::shared_ptr<GameSquare>> Squares() const;
    // The same entries without copying the vector, for the rules, which run
    // no events while they read it: valid until the board's squares change.
    const QVector<std::shared_ptr<GameSquare>>& squaresView() const { return m_Squares; }
    // True when all 64 squares are present and entry i has the coordinates of
    // index i (file i % 8 + 1, rank 8 - i / 8), as on every board the program
    // sets up or copies: a square is then found by its coordinates directly.
    // Squares keep their coordinates once they are on a board.
    bool plainLayout() const { return m_plainLayout; }
    // Replaces the squares by new squares copied from vNewValue (coordinates,
    // piece type, colour, name and picture; IsFirstMove is not carried over).
    // vNewValue must hold 64 squares; otherwise the error box is shown and the
    // board keeps its squares.
    void SetSquares(const QVector<std::shared_ptr<GameSquare>>& vNewValue);
    // True when all 64 squares are present.
    bool HasSquares() const;

    // Disable / enable input on the main window's 64 square pictures
    // (hv::mainSurface), whatever board they are called on; nothing when there is
    // no main window.
    void LockBoard();
    void UnLockBoard();

    // A copy in which the square with voChangedGameSquare's Index takes that
    // square's coordinates and piece data (no such index, e.g. -1: a plain
    // copy). Empty (after the error box) when voChangedGameSquare is empty.
    std::shared_ptr<GameBoard> CloneGameBoardChangingASquare(const std::shared_ptr<GameSquare>& voChangedGameSquare) const;
    // A copy: new squares and new pieces with the same types, colours and
    // names; every piece of a copy reads IsFirstMove false and has no picture
    // (copies are never painted). A copy's squares and pieces share one block
    // of memory.
    std::shared_ptr<GameBoard> CloneGameBoard() const;

    // The window and the piece image list given to Init (none on a copy).
    hv::MainSurface* GameForm() const { return m_GameForm; }
    hv::ImageList* Images() const { return m_Images; }

private:
    std::shared_ptr<GameBoard> copyWith(const GameSquare* changed) const;

    QVector<std::shared_ptr<GameSquare>> m_Squares = QVector<std::shared_ptr<GameSquare>>(kSquareCount);
    hv::MainSurface* m_GameForm = nullptr;
    hv::ImageList* m_Images = nullptr;
    bool m_plainLayout = false;
};
