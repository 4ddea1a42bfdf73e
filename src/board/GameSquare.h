#pragma once
// One square of the board: its piece and its coordinates.
#include <QtGlobal>
#include <memory>

class GamePiece;

class GameSquare {
public:
    GameSquare() {} // sets only the members, as GamePiece's

    // The piece on the square; a square that has none gets a new piece (type 0,
    // colour 0) on the first read, so the result is never empty.
    std::shared_ptr<GamePiece> Piece();
    // Stores the given piece itself, not a copy.
    void SetPiece(std::shared_ptr<GamePiece> vNewValue);
    // The stored piece without making one: empty when none was set or read yet.
    const std::shared_ptr<GamePiece>& StoredPiece() const { return m_Piece; }

    // File 1..8, rank 1..8, index 0..63 (0 is a8, 63 is h1). The setters store
    // the value as a 16-bit whole number, a half going to the even number; a
    // value that does not fit (or is not a number) is refused: false, and the
    // property keeps its value.
    int HorizontalIndex() const { return m_HorizontalIndex; }
    bool SetHorizontalIndex(double vNewValue);
    int VerticalIndex() const { return m_VerticalIndex; }
    bool SetVerticalIndex(double vNewValue);
    int Index() const { return m_Index; }
    bool SetIndex(double vNewValue);

private:
    friend class GameBoard; // board copies take the data over without the setters' checks

    std::shared_ptr<GamePiece> m_Piece;
    qint16 m_HorizontalIndex = 0;
    qint16 m_VerticalIndex = 0;
    qint16 m_Index = 0;
};
