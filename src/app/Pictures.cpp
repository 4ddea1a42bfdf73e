#include "Pictures.h"

#include <vector>

#include "DialogControls.h"
#include "ImageList.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVector>
#include <algorithm>
#include <vector>

namespace {

// The piece glyphs of the chess block: U+2654 (white king) to U+2659 (white
// pawn) are outlines with the inner lines, U+265A to U+265F the solid shapes.
struct PieceShape {
    const char* name;
    char16_t outline;
    char16_t solid;
};

constexpr PieceShape kShapes[] = {
    {"Pawn", 0x2659, 0x265F},   {"Knight", 0x2658, 0x265E}, {"Bishop", 0x2657, 0x265D},
    {"Rook", 0x2656, 0x265C},   {"King", 0x2654, 0x265A},   {"Queen", 0x2655, 0x265B},
};

// The font of the piece glyphs and of every caption drawn here.
QFont UiFont(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QPainterPath GlyphPath(char16_t glyph, const QFont& font)
{
    QPainterPath path;
    path.addText(0, 0, font, QString(QChar(glyph)));
    return path;
}

// The outside of a drawn shape: every transparent pixel reachable from the
// border through transparent pixels. What is left is the shape's silhouette,
// holes included.
std::vector<char> Outside(const QImage& mask)
{
    const int w = mask.width(), h = mask.height();
    std::vector<char> outside(std::size_t(w) * std::size_t(h), 0);
    std::vector<int> stack;
    stack.reserve(std::size_t(w) * 4);
    const uchar* bits = mask.constBits();
    const qsizetype bytesPerLine = mask.bytesPerLine();
    auto push = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        const int i = y * w + x;
        if (outside[std::size_t(i)] || qAlpha(reinterpret_cast<const QRgb*>(bits + y * bytesPerLine)[x]) != 0)
            return;
        outside[std::size_t(i)] = 1;
        stack.push_back(i);
    };
    for (int x = 0; x < w; ++x) {
        push(x, 0);
        push(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        push(0, y);
        push(w - 1, y);
    }
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int x = i % w, y = i / w;
        push(x + 1, y);
        push(x - 1, y);
        push(x, y + 1);
        push(x, y - 1);
    }
    return outside;
}

// Draws one piece larger than wanted (four times for the board's small
// pieces, twice for large ones, where that is as smooth and a quarter of the
// work) and scales it down, so that the edges come out smooth. The body fills the glyph's silhouette, the outline
// glyph gives its lines, and a light rim round Black's silhouette keeps it apart
// from a black square: White is light with dark lines, Black is dark with grey
// lines and a light rim.
QPixmap DrawPiece(const PieceShape& shape, bool white, int size)
{
    const int big = size * (size >= 64 ? 2 : 4);
    const QFont font = UiFont(big);
    QPainterPath outline = GlyphPath(shape.outline, font);
    QPainterPath solid = GlyphPath(shape.solid, font);

    const QRectF box = outline.boundingRect().united(solid.boundingRect());
    // Only Black needs a rim: White's own dark outline already shows on a white square.
    const int rim = white ? 0 : std::max(2, big / 36);
    const double margin = big / 36 + 1;
    const double scale = (big - 2 * margin) / std::max(box.width(), box.height());
    QTransform t;
    t.translate(big / 2.0, big / 2.0);
    t.scale(scale, scale);
    t.translate(-box.center().x(), -box.center().y());
    outline = t.map(outline);
    solid = t.map(solid);

    QImage mask(big, big, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.fillPath(solid, Qt::black);
        p.fillPath(outline, Qt::black);
    }
    const std::vector<char> outside = Outside(mask);

    const QColor body = white ? QColor(250, 247, 238) : QColor(28, 28, 32);
    const QColor lines = white ? QColor(25, 25, 25) : QColor(92, 92, 100);
    const QColor edge = QColor(175, 175, 182);

    // The rim is the silhouette spread by a disc of the rim's radius, the
    // body the silhouette itself; both are opaque, so they are written pixel
    // by pixel (the body over the rim) rather than composed. A pixel is rim
    // when some row dy away holds silhouette within the disc's half width at
    // dy, which each row's running count of silhouette pixels tells at once.
    QImage img(big, big, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const QRgb bodyPixel = body.rgba();
    const QRgb edgePixel = edge.rgba();
    QRgb* pixels = reinterpret_cast<QRgb*>(img.bits());
    const qsizetype stride = img.bytesPerLine() / qsizetype(sizeof(QRgb));
    if (rim > 0) {
        // counts[y * (big + 1) + x]: silhouette pixels of row y left of x;
        // first and last: the span of row y's silhouette.
        std::vector<int> counts(std::size_t(big + 1) * std::size_t(big), 0);
        std::vector<int> first(std::size_t(big), big), last(std::size_t(big), -1);
        for (int y = 0; y < big; ++y) {
            int* row = counts.data() + std::size_t(y) * std::size_t(big + 1);
            for (int x = 0; x < big; ++x) {
                const bool inside = !outside[std::size_t(y * big + x)];
                row[x + 1] = row[x] + (inside ? 1 : 0);
                if (inside) {
                    first[std::size_t(y)] = std::min(first[std::size_t(y)], x);
                    last[std::size_t(y)] = x;
                }
            }
        }
        QVector<int> halfWidth(2 * rim + 1);
        for (int dy = -rim; dy <= rim; ++dy) {
            int w = 0;
            while ((w + 1) * (w + 1) + dy * dy <= rim * rim)
                ++w;
            halfWidth[dy + rim] = w;
        }
        for (int y = 0; y < big; ++y) {
            for (int dy = -rim; dy <= rim; ++dy) {
                const int source = y + dy;
                if (source < 0 || source >= big)
                    continue;
                const int* row = counts.data() + std::size_t(source) * std::size_t(big + 1);
                if (row[big] == 0)
                    continue;
                const int w = halfWidth.at(dy + rim);
                const int fromX = std::max(0, first[std::size_t(source)] - w);
                const int toX = std::min(big - 1, last[std::size_t(source)] + w);
                for (int x = fromX; x <= toX; ++x) {
                    const int from = std::max(0, x - w), to = std::min(big, x + w + 1);
                    if (row[to] - row[from] > 0)
                        pixels[y * stride + x] = edgePixel;
                }
            }
        }
    }
    for (int y = 0; y < big; ++y)
        for (int x = 0; x < big; ++x)
            if (!outside[std::size_t(y * big + x)])
                pixels[y * stride + x] = bodyPixel;
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(outline, lines);
    }
    return QPixmap::fromImage(img.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// A rounded plate with a caption, as the indicators and image buttons are drawn.
QPixmap Plate(const QSize& size, const QColor& top, const QColor& bottom, const QString& text, const QColor& ink)
{
    QPixmap pm = hv::BlankPlate(size, top, bottom);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    int px = std::max(8, size.height() * 11 / 20);
    QFont font = UiFont(px, true);
    while (px > 7 && QFontMetricsF(font).horizontalAdvance(text) > size.width() - 8) {
        font.setPixelSize(--px);
    }
    p.setFont(font);
    p.setPen(ink);
    p.drawText(pm.rect(), Qt::AlignCenter, text);
    return pm;
}

QPixmap IconBase(int size, const QColor& top, const QColor& bottom)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setBrush(g);
    p.setPen(QPen(bottom.darker(150), 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
    return pm;
}

QPixmap KnightIcon(int size, const QColor& top, const QColor& bottom, bool whiteKnight)
{
    QPixmap pm = IconBase(size, top, bottom);
    QPainter p(&pm);
    const int inner = size * 13 / 16;
    const QPixmap knight = DrawPiece(kShapes[1], whiteKnight, inner);
    p.drawPixmap((size - inner) / 2, (size - inner) / 2, knight);
    return pm;
}

QPixmap StatusDisc(const QColor& colour)
{
    QPixmap pm(18, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(7, 6), 9);
    g.setColorAt(0, colour.lighter(150));
    g.setColorAt(1, colour);
    p.setBrush(g);
    p.setPen(QPen(colour.darker(170), 1));
    p.drawEllipse(QRectF(2.5, 2.5, 13, 13));
    return pm;
}

} // namespace

namespace hv::Pictures {

QStringList PieceKeys()
{
    QStringList keys;
    for (const char* colour : {"B", "W"}) {
        for (const PieceShape& s : kShapes)
            keys << QLatin1String(colour) + QLatin1String(s.name);
    }
    return keys;
}

QPixmap Piece(const QString& key)
{
    // Images, not pixmaps, are kept for the whole run: a pixmap must not outlive the application object.
    static QHash<QString, QImage> cache;
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return QPixmap::fromImage(*it);
    if (key.size() < 2 || (key[0] != QLatin1Char('W') && key[0] != QLatin1Char('B')))
        return {};
    for (const PieceShape& s : kShapes) {
        if (key.mid(1) == QLatin1String(s.name)) {
            const QPixmap pm = DrawPiece(s, key[0] == QLatin1Char('W'), 32);
            cache.insert(key, pm.toImage());
            return pm;
        }
    }
    return {};
}

void FillPieceList(hv::ImageList& list)
{
    list.Clear();
    for (const QString& key : PieceKeys())
        list.Add(Piece(key), key);
}

void FillStatusIcons(hv::ImageList& list)
{
    list.Clear();
    for (int i = 1; i <= 24; ++i) {
        switch (i) {
        case 1:
            list.Add(StatusDisc(QColor(150, 150, 150))); // Offline
            break;
        case 2:
            list.Add(StatusDisc(QColor(40, 170, 60))); // Online
            break;
        case 12: {
            QPixmap pm = StatusDisc(QColor(235, 170, 0)); // Awaiting A Challenge
            QPainter p(&pm);
            p.setPen(QPen(Qt::black, 1.6));
            p.drawLine(QPointF(9, 5.5), QPointF(9, 9.5));
            p.drawLine(QPointF(9, 9.5), QPointF(11.5, 11));
            list.Add(pm);
            break;
        }
        case 24: {
            QPixmap pm = StatusDisc(QColor(205, 40, 40)); // Playing In A Match
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(7.2, 5, 3.6, 3.6));
            p.drawRoundedRect(QRectF(6, 9, 6, 4.5), 1, 1);
            list.Add(pm);
            break;
        }
        default: {
            QPixmap blank(18, 18);
            blank.fill(Qt::transparent);
            list.Add(blank);
        }
        }
    }
}

QPixmap YourMove(const QSize& size)
{
    return Plate(size, QColor(90, 200, 90), QColor(20, 120, 30), QStringLiteral("Your Move!"), Qt::white);
}

QPixmap CheckMate(const QSize& size)
{
    return Plate(size, QColor(235, 80, 70), QColor(150, 20, 20), QStringLiteral("Checkmate"), Qt::white);
}

QPixmap StaleMate(const QSize& size)
{
    return Plate(size, QColor(250, 205, 90), QColor(200, 140, 20), QStringLiteral("Stalemate"), Qt::black);
}

QPixmap Concede(const QSize& size)
{
    return Plate(size, QColor(215, 215, 220), QColor(140, 140, 150), QStringLiteral("Concede"), Qt::black);
}

QPixmap SendTo(const QSize& size)
{
    return Plate(size, QColor(100, 150, 235), QColor(30, 70, 170), QStringLiteral("Send To"), Qt::white);
}

QPixmap DoubleClickHint(const QSize& size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(UiFont(std::max(7, size.height() * 9 / 27), false));
    p.setPen(QColor(60, 60, 90));
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("Double-click a\ncontact to play"));
    return pm;
}

QPixmap Opponent(const QSize& size)
{
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(225, 228, 235));
    g.setColorAt(1, QColor(180, 186, 200));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 128, 145));
    const double w = size.width(), h = size.height();
    p.drawEllipse(QPointF(w / 2, h * 0.38), w * 0.17, w * 0.17);
    p.drawChord(QRectF(w * 0.2, h * 0.6, w * 0.6, h * 0.6), 0, 180 * 16);
    p.setPen(QColor(70, 75, 90));
    p.setFont(UiFont(11, true));
    p.drawText(QRectF(0, 4, w, 16), Qt::AlignCenter, QStringLiteral("Opponent"));
    return pm;
}

QPixmap HideIcon(int size)
{
    QPixmap pm = IconBase(size, QColor(120, 160, 230), QColor(40, 80, 160));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    p.setPen(QPen(Qt::white, s / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(s / 2, s * 0.2), QPointF(s / 2, s * 0.62));
    p.drawPolyline(QPolygonF({QPointF(s * 0.32, s * 0.45), QPointF(s / 2, s * 0.63), QPointF(s * 0.68, s * 0.45)}));
    p.drawLine(QPointF(s * 0.25, s * 0.8), QPointF(s * 0.75, s * 0.8));
    return pm;
}

QPixmap ClearIcon(int size)
{
    QPixmap pm = IconBase(size, QColor(245, 245, 245), QColor(190, 190, 195));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    p.setPen(QPen(QColor(110, 110, 120), 1));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(s * 0.2, s * (0.3 + 0.15 * i)), QPointF(s * 0.8, s * (0.3 + 0.15 * i)));
    p.setPen(QPen(QColor(200, 30, 30), s / 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.3, s * 0.3), QPointF(s * 0.7, s * 0.7));
    p.drawLine(QPointF(s * 0.7, s * 0.3), QPointF(s * 0.3, s * 0.7));
    return pm;
}

// The two knight icons are drawn once per size: the window, its pictures and
// the tray show them several times over. Images, not pixmaps, are kept: a
// pixmap must not outlive the application object.
namespace {
QPixmap cachedKnightIcon(QHash<int, QImage>& cache, int size, const QColor& top, const QColor& bottom, bool whiteKnight)
{
    if (const auto it = cache.constFind(size); it != cache.constEnd())
        return QPixmap::fromImage(*it);
    const QPixmap pm = KnightIcon(size, top, bottom, whiteKnight);
    cache.insert(size, pm.toImage());
    return pm;
}
} // namespace

QPixmap ProgramIcon(int size)
{
    static QHash<int, QImage> cache;
    return cachedKnightIcon(cache, size, QColor(70, 110, 190), QColor(20, 40, 110), true);
}

QPixmap AlternateIcon(int size)
{
    static QHash<int, QImage> cache;
    return cachedKnightIcon(cache, size, QColor(255, 220, 90), QColor(220, 140, 0), false);
}

QPixmap Splash(const QSize& size)
{
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(25, 40, 85));
    g.setColorAt(1, QColor(8, 14, 35));
    p.fillRect(pm.rect(), g);

    // A strip of board squares across the middle.
    const int cell = int(w / 8);
    for (int c = 0; c < 8; ++c) {
        for (int r = 0; r < 2; ++r) {
            const QColor sq = ((c + r) % 2 == 0) ? QColor(235, 230, 215) : QColor(60, 70, 100);
            p.fillRect(QRectF(c * cell + (w - 8 * cell) / 2, h * 0.56 + r * cell, cell, cell), sq);
        }
    }
    const int piece = cell * 2;
    p.drawPixmap(QRectF(w / 2 - piece - 6, h * 0.56 - piece * 0.85, piece, piece), DrawPiece(kShapes[4], true, 128),
                 QRectF(0, 0, 128, 128));
    p.drawPixmap(QRectF(w / 2 + 6, h * 0.56 - piece * 0.85, piece, piece), DrawPiece(kShapes[1], false, 128),
                 QRectF(0, 0, 128, 128));

    QFont title(QStringLiteral("Liberation Serif"));
    title.setPixelSize(int(h / 9));
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(245, 220, 140));
    p.drawText(QRectF(0, h * 0.08, w, h * 0.16), Qt::AlignCenter, QStringLiteral("Halvoren"));
    p.setFont(UiFont(int(h / 34), false));
    p.setPen(QColor(210, 215, 230));
    p.drawText(QRectF(0, h * 0.24, w, h * 0.06), Qt::AlignCenter, QStringLiteral("Chess with your friends, anywhere"));
    p.setFont(UiFont(int(h / 42), false));
    p.setPen(QColor(150, 160, 185));
    p.drawText(QRectF(0, h * 0.9, w, h * 0.05), Qt::AlignCenter, QStringLiteral("Loading..."));
    return pm;
}

} // namespace hv::Pictures
