/*
 * Lays out and paints the tooltip window. ShowTip and UpdateTip store the look, then layoutTip
 * measures the title and the text, sizes the window, places it on the anchor's screen and, for a
 * balloon, masks it to the outline. bodyRect, outline and textRect work from the stored window
 * size, stem side and stem x, so painting is only right after a layoutTip for the same look.
 * ShowTip alone also fades a rectangle in, reusing one animation.
 */
#include "TipWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <QToolTip>

namespace hv {

namespace {
constexpr int kIconSize = 16;
constexpr int kIconGap = 4;
constexpr int kTitleGap = 4;
constexpr int kStemHeight = 12;
constexpr int kStemHalfWidth = 8;
constexpr int kStemInset = 18; // the stem's distance from the balloon's left edge
constexpr int kRadius = 8;
constexpr int kMaxTipWidth = 32767;

// Icons 2 and 3 get the warning and error pixmaps; every other value, 1 included, gets
// information, though this file draws an icon only for 1 to 3.
QStyle::StandardPixmap iconPixmap(int icon)
{
    switch (icon) {
    case 2: return QStyle::SP_MessageBoxWarning;
    case 3: return QStyle::SP_MessageBoxCritical;
    default: return QStyle::SP_MessageBoxInformation;
    }
}

// Text is always top-aligned; wrapping is turned on only when a fixed width is given, so without
// one each line is as wide as it runs.
int textFlags(const TipLook& look)
{
    int flags = Qt::AlignTop;
    switch (look.alignment) {
    case 1: flags |= Qt::AlignHCenter; break;
    case 2: flags |= Qt::AlignRight; break;
    default: flags |= Qt::AlignLeft; break;
    }
    if (look.width > 0)
        flags |= Qt::TextWordWrap;
    return flags;
}
} // namespace

TipWindow::TipWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput)
{
    // The tip never takes a press: the windowing system gives it to the
    // control under the tip, as if the tip were not there.
    setObjectName(QStringLiteral("TooltipWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFont(QToolTip::font());
}

// CR LF is replaced first so that it becomes one break rather than two; any lone CR left over then
// becomes LF.
QString TipWindow::Lines(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

QString TipWindow::ShownTitle() const { return m_look.title.trimmed(); }

// Balloons get 8 pixels of inner space and rectangles 3, plus the margin, with a negative margin
// counted as 0; a balloon with margin 2 pads 10 pixels on each side.
int TipWindow::padding() const { return (m_look.balloon ? 8 : 3) + std::max(0, m_look.margin); }

void TipWindow::layoutTip()
{
    QFont bold = font();
    bold.setBold(true);
    const QString title = ShownTitle();
    // Reset so that a blank title leaves an empty size, which later adds neither height nor the
    // title gap.
    m_titleSize = QSize();
    if (!title.isEmpty()) {
        const QFontMetrics fm(bold);
        const bool icon = m_look.icon >= 1 && m_look.icon <= 3;
        // With an icon the title is widened by 20 pixels (16 of icon plus 4 of gap) and is at
        // least 16 pixels high.
        m_titleSize = QSize(fm.horizontalAdvance(title) + (icon ? kIconSize + kIconGap : 0),
                            std::max(fm.height(), icon ? kIconSize : 0));
    }
    const QFontMetrics fm(font());
    // Without a fixed width the text is measured against 32767 pixels, so in practice nothing
    // wraps; the 100000 height leaves the height unbounded.
    const int wrap = m_look.width > 0 ? m_look.width : kMaxTipWidth;
    m_textSize = fm.boundingRect(QRect(0, 0, wrap, 100000), textFlags(m_look), Lines(m_look.text)).size();
    // With a fixed width the text area is widened to that width even when the text is narrower, so
    // centring and right alignment work over the whole width.
    if (m_look.width > 0)
        m_textSize.setWidth(std::max(m_textSize.width(), m_look.width)); // the text area is exactly that wide

    const int pad = padding();
    const int contentWidth = std::max(m_titleSize.width(), m_textSize.width());
    const int contentHeight = m_titleSize.height() + (m_titleSize.isEmpty() ? 0 : kTitleGap) + m_textSize.height();
    const QSize body(contentWidth + 2 * pad, contentHeight + 2 * pad);
    // A balloon is at least 36 pixels wide, so the stem 18 pixels from its left edge fits, and 12
    // pixels taller to hold the stem.
    const QSize total = m_look.balloon ? QSize(std::max(body.width(), 2 * kStemInset), body.height() + kStemHeight) : body;

    // Place it on the screen of the anchor.
    QScreen* screen = QGuiApplication::screenAt(m_anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen, a 32767-pixel square at the origin is used as the area.
    const QRect avail = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(kMaxTipWidth, kMaxTipWidth));

    QPoint topLeft;
    if (m_look.balloon) {
        // The balloon goes below the anchor when it fits there, and also when it would not fit
        // above either; only when it overflows below yet fits above does it go above, stem at the
        // bottom.
        m_stemAbove = m_anchor.y() + total.height() <= avail.bottom() + 1 || m_anchor.y() - total.height() < avail.top();
        // The stem's tip is at the anchor, 18 pixels right of the left edge; placed above, the
        // window's bottom edge is the anchor row.
        topLeft = QPoint(m_anchor.x() - kStemInset, m_stemAbove ? m_anchor.y() : m_anchor.y() - total.height());
    } else {
        m_stemAbove = true;
        topLeft = m_anchor;
        // A rectangle that overflows the bottom moves up so that its bottom ends 24 pixels above
        // the anchor, but never above the screen's top.
        if (topLeft.y() + total.height() > avail.bottom() + 1)
            topLeft.setY(std::max(avail.top(), m_anchor.y() - total.height() - 24));
    }
    // Keeps the window inside the screen horizontally; a window wider than the screen starts at
    // the screen's left edge.
    topLeft.setX(std::clamp(topLeft.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - total.width())));
    // The stem follows the anchor after the clamp but stays at least 16 pixels (radius plus half
    // the stem) from each end, clear of the rounded corners; with the anchor at x 5 on a screen
    // starting at 0, the window moves from -13 to 0 and the stem from 5 to 16.
    m_stemX = std::clamp(m_anchor.x() - topLeft.x(), kRadius + kStemHalfWidth, std::max(kRadius + kStemHalfWidth, total.width() - kRadius - kStemHalfWidth));

    setGeometry(QRect(topLeft, total));
    if (m_look.balloon)
        setMask(QRegion(outline().toFillPolygon().toPolygon()));
    else
        clearMask();
}

QRect TipWindow::bodyRect() const
{
    if (!m_look.balloon)
        return rect();
    // The 12-pixel strip for the stem is at the top when the stem points up, otherwise at the
    // bottom.
    return m_stemAbove ? QRect(0, kStemHeight, width(), height() - kStemHeight) : QRect(0, 0, width(), height() - kStemHeight);
}

QPainterPath TipWindow::outline() const
{
    QPainterPath path;
    // Inset by half a pixel so that the 1-pixel border falls on whole pixels inside the window.
    const QRectF body = QRectF(bodyRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!m_look.balloon) {
        path.addRect(body);
        return path;
    }
    path.addRoundedRect(body, kRadius, kRadius);
    QPolygonF stem;
    if (m_stemAbove)
        stem << QPointF(m_stemX - kStemHalfWidth, body.top() + 1) << QPointF(m_stemX, 0) << QPointF(m_stemX + kStemHalfWidth, body.top() + 1);
    else
        stem << QPointF(m_stemX - kStemHalfWidth, body.bottom() - 1) << QPointF(m_stemX, height())
             << QPointF(m_stemX + kStemHalfWidth, body.bottom() - 1);
    QPainterPath stemPath;
    stemPath.addPolygon(stem);
    stemPath.closeSubpath();
    return path.united(stemPath);
}

QRect TipWindow::textRect() const
{
    const QRect body = bodyRect().adjusted(padding(), padding(), -padding(), -padding());
    // The text starts below the title and its gap; with no title it starts at the padded top.
    const int top = body.top() + m_titleSize.height() + (m_titleSize.isEmpty() ? 0 : kTitleGap);
    return QRect(body.left(), top, body.width(), body.bottom() - top + 1);
}

void TipWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Antialiasing is used only for the balloon's curves, so the rectangle's border stays crisp,
    // and it is turned off again before any text is drawn.
    p.setRenderHint(QPainter::Antialiasing, m_look.balloon);
    const QPainterPath path = outline();
    p.fillPath(path, m_look.backColor);
    // Balloons take their border colour from the text colour; rectangles always get a black
    // border.
    p.setPen(QPen(m_look.balloon ? m_look.foreColor : QColor(Qt::black), 1));
    p.drawPath(path);
    p.setRenderHint(QPainter::Antialiasing, false);

    const QRect body = bodyRect().adjusted(padding(), padding(), -padding(), -padding());
    const QString title = ShownTitle();
    p.setPen(m_look.foreColor);
    if (!title.isEmpty()) {
        int x = body.left();
        if (m_look.icon >= 1 && m_look.icon <= 3) {
            const QPixmap icon = style()->standardIcon(iconPixmap(m_look.icon)).pixmap(kIconSize, kIconSize);
            // The icon is centred vertically on the title row.
            p.drawPixmap(x, body.top() + (m_titleSize.height() - kIconSize) / 2, icon);
            x += kIconSize + kIconGap;
        }
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        p.drawText(QRect(x, body.top(), body.right() - x + 1, m_titleSize.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   title);
        // The regular font is restored before the tip's text is drawn.
        p.setFont(font());
    }
    p.drawText(textRect(), textFlags(m_look), Lines(m_look.text));
}

void TipWindow::ShowTip(const TipLook& look, const QPoint& anchor)
{
    m_look = look;
    m_anchor = anchor;
    layoutTip();
    // A fade still under way is stopped before the new look shows, so it cannot keep raising the
    // opacity of a tip shown without one.
    if (m_fade)
        m_fade->stop();
    if (look.animate && !look.balloon) {
        // The animation is made once, owned by the window, and reused by every later fading tip.
        if (!m_fade) {
            m_fade = new QPropertyAnimation(this, "windowOpacity", this);
            m_fade->setDuration(200);
            m_fade->setStartValue(0.0);
            m_fade->setEndValue(1.0);
        }
        // Opacity goes to 0 before show, so the first frame is not drawn fully opaque.
        setWindowOpacity(0.0);
        show();
        m_fade->start();
    } else {
        // A tip shown without a fade resets the opacity that a stopped fade may have left partway.
        setWindowOpacity(1.0);
        show();
    }
    update();
}

void TipWindow::UpdateTip(const TipLook& look)
{
    // The anchor is kept, so the new look is laid out again around the same point; its size and
    // the stem's side may change.
    m_look = look;
    layoutTip();
    update();
}

void TipWindow::HideTip()
{
    // Stopping the fade keeps it from running on while the window is hidden.
    if (m_fade)
        m_fade->stop();
    hide();
}

} // namespace hv
