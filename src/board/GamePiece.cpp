/*
 * Rounding number setters, and the one null picture that Image returns for a piece without one.
 */
#include "GamePiece.h"

#include "IntegerConversion.h"

bool GamePiece::SetPieceType(double vNewValue) { return hv::board::StoreRounded(m_PieceType, vNewValue); }
bool GamePiece::SetPieceColor(double vNewValue) { return hv::board::StoreRounded(m_PieceColor, vNewValue); }

const QPixmap& GamePiece::noImage()
{
    static const QPixmap none;
    return none;
}
