#pragma once
// The fonts the windows were drawn with, by their free metric-compatible
// equivalents: Arial -> Liberation Sans, Verdana / Tahoma / MS Sans Serif -> DejaVu Sans.
#include <QFont>

namespace hv::Fonts {

inline QFont Make(const char* family, double points, bool bold)
{
    QFont font{QString::fromLatin1(family)};
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

inline QFont Sans(double points, bool bold = false) { return Make("Liberation Sans", points, bold); }
inline QFont Wide(double points, bool bold = false) { return Make("DejaVu Sans", points, bold); }

} // namespace hv::Fonts
