#pragma once
// Conversion of a number to a whole number of a given range, as the board's
// number properties store their values: a half goes to the even number.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace hv::board {

// The nearest whole number, halves to the even one; none when the result lies
// outside [min, max] or the value is not a number.
inline std::optional<std::int64_t> RoundHalfEven(double value, std::int64_t min, std::int64_t max)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double lower = std::floor(value);
    const double diff = value - lower;
    double rounded = lower;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(lower, 2.0) != 0.0))
        rounded = lower + 1.0;
    if (rounded < double(min) || rounded > double(max))
        return std::nullopt;
    return std::int64_t(rounded);
}

// Stores the value rounded into field when it fits field's type; false (and
// field unchanged) otherwise.
template <typename Int>
bool StoreRounded(Int& field, double value)
{
    const auto converted = RoundHalfEven(value, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max());
    if (!converted)
        return false;
    field = Int(*converted);
    return true;
}

} // namespace hv::board
