#pragma once
// Window layouts are written in twips (1/1440 inch), as the forms were drawn;
// the screen has 15 twips to a pixel.
#include <QRect>

namespace hv {

constexpr int TwipsPerPixel = 15;

constexpr int Px(int twips) { return (twips + TwipsPerPixel / 2) / TwipsPerPixel; }

inline QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

} // namespace hv
