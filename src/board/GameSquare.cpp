#include "GameSquare.h"

#include "GamePiece.h"
#include "IntegerConversion.h"

namespace {
bool storeInt16(qint16& field, double value)
{
    const auto converted = hv::board::RoundHalfEven(value, -32768, 32767);
    if (!converted)
        return false;
    field = qint16(*converted);
    return true;
}
} // namespace

std::shared_ptr<GamePiece> GameSquare::Piece()
{
    if (!m_Piece)
        m_Piece = std::make_shared<GamePiece>();
    return m_Piece;
}

void GameSquare::SetPiece(std::shared_ptr<GamePiece> vNewValue) { m_Piece = std::move(vNewValue); }

bool GameSquare::SetHorizontalIndex(double vNewValue) { return storeInt16(m_HorizontalIndex, vNewValue); }
bool GameSquare::SetVerticalIndex(double vNewValue) { return storeInt16(m_VerticalIndex, vNewValue); }
bool GameSquare::SetIndex(double vNewValue) { return storeInt16(m_Index, vNewValue); }
