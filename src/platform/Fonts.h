#pragma once
// The fonts the windows were drawn with, by their free metric-compatible
// equivalents: Arial -> Liberation Sans, Verdana / Tahoma / MS Sans Serif -> DejaVu Sans.
#include <QFont>
#include <algorithm>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QString>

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

// The width, in pixels, that a window needs for its whole caption in the
// title bar: the caption in bold, in the desktop's font or the program's
// stand-in sans font at 9 points, whichever is wider, with room for the
// window's icon and its buttons.
inline int CaptionBarWidth(const QString& caption)
{
    QFont desktop = QGuiApplication::font();
    desktop.setBold(true);
    const int text = std::max(QFontMetrics(desktop).horizontalAdvance(caption),
                              QFontMetrics(Wide(9, true)).horizontalAdvance(caption));
    return text + 110;
}

} // namespace hv::Fonts
