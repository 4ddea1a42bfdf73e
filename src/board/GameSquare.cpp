/*
 * Square accessors: the piece is created on its first read, and the three coordinate setters hand
 * range checks and half-to-even rounding to StoreRounded, returning its success flag.
 */
#include "GameSquare.h"

#include "GamePiece.h"
#include "IntegerConversion.h"

using hv::board::StoreRounded;

std::shared_ptr<GamePiece> GameSquare::Piece()
{
    // Creating the piece here means a plain read turns StoredPiece from empty to set.
    if (!m_Piece)
        m_Piece = std::make_shared<GamePiece>();
    return m_Piece;
}

void GameSquare::SetPiece(std::shared_ptr<GamePiece> vNewValue) { m_Piece = std::move(vNewValue); }

bool GameSquare::SetHorizontalIndex(double vNewValue) { return StoreRounded(m_HorizontalIndex, vNewValue); }
bool GameSquare::SetVerticalIndex(double vNewValue) { return StoreRounded(m_VerticalIndex, vNewValue); }
bool GameSquare::SetIndex(double vNewValue) { return StoreRounded(m_Index, vNewValue); }
