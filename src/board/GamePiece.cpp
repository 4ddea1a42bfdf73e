#include "GamePiece.h"

#include "IntegerConversion.h"

#include <limits>

namespace {
bool storeInt32(int& field, double value)
{
    const auto converted = hv::board::RoundHalfEven(value, std::numeric_limits<qint32>::min(),
                                                    std::numeric_limits<qint32>::max());
    if (!converted)
        return false;
    field = int(*converted);
    return true;
}
} // namespace

bool GamePiece::SetPieceType(double vNewValue) { return storeInt32(m_PieceType, vNewValue); }
bool GamePiece::SetPieceColor(double vNewValue) { return storeInt32(m_PieceColor, vNewValue); }
