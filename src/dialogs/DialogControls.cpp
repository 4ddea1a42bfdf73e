/*
 * Draws the dialogs' picture buttons and builds their labels and text boxes. An ImageButton paints
 * itself on each paint from DialogPlate. DialogPlate lays a caption over the gradient plate of
 * BlankPlate, in the font PlateCaptionFont picks for the button's current size. CaptionFits runs
 * the same font search only to learn whether the caption fitted. The Make builders create a
 * parented control, set plain text or a length limit, and place it at a rectangle converted from
 * twips.
 */
#include "DialogControls.h"

#include "Fonts.h"
#include "Twips.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>

namespace hv {

namespace {
// Shared by the drawing and the measuring, so the width PlateCaptionFont checks is the width
// DialogPlate draws: centred, with a "&" shown as an underline under the next letter rather than
// as a character.
constexpr int kPlateTextFlags = Qt::AlignCenter | Qt::TextShowMnemonic;
// The smallest caption drawn on a plate, in pixels.
constexpr int kPlateMinPixels = 9;
} // namespace

ImageButton::ImageButton(const QString& caption, const QString& objectName, QWidget* parent)
    : QAbstractButton(parent), m_caption(caption)
{
    setObjectName(objectName);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // A copy, because the caption is const: screen readers get it without mnemonic marks, so
    // "&Search" becomes "Search".
    QString plain = caption;
    setAccessibleName(plain.remove(QLatin1Char('&')));
}

QSize ImageButton::sizeHint() const { return QSize(Px(1050), Px(375)); }

void ImageButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The plate is rebuilt on every paint, so a new size or enabled state shows at the next
    // repaint with no stored pixmap to refresh.
    p.drawPixmap(0, 0, DialogPlate(size(), m_caption, isEnabled()));
}

// Each instance pushes one override cursor and its destructor pops one, so nested WaitCursors
// restore the cursors in turn.
WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

QPixmap BlankPlate(const QSize& size, const QColor& top, const QColor& bottom)
{
    QPixmap pm(size);
    // Filled transparent first so the corners outside the rounded rectangle stay see-through.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the one-pixel pen falls on whole pixels and the edge is not clipped
    // by the pixmap's border.
    const QRectF r = QRectF(pm.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setBrush(g);
    // The edge is the bottom colour darkened by a factor of 1.6.
    p.setPen(QPen(bottom.darker(160), 1));
    p.drawRoundedRect(r, 5, 5);
    return pm;
}

QPixmap DialogPlate(const QSize& size, const QString& caption, bool enabled)
{
    QPixmap pm = BlankPlate(size, enabled ? QColor(225, 225, 232) : QColor(90, 90, 96),
                            enabled ? QColor(150, 150, 165) : QColor(60, 60, 66));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(PlateCaptionFont(size, caption));
    p.setPen(enabled ? QColor(Qt::black) : QColor(150, 150, 155));
    p.drawText(pm.rect(), kPlateTextFlags, caption);
    return pm;
}

QFont PlateCaptionFont(const QSize& size, const QString& caption, bool* fits)
{
    // The largest size whose caption, as it will be drawn, leaves a margin;
    // never smaller than can be read.
    QFont font = hv::Fonts::Sans(8, true);
    const QRect area(QPoint(0, 0), size);
    // Starts at 55% of the plate height and steps down one pixel at a time: a 25-pixel plate
    // starts at 25 * 11 / 20 = 13 pixels, while a plate under 17 pixels high starts at the minimum
    // of 9 straight away.
    for (int px = std::max(kPlateMinPixels, size.height() * 11 / 20);; --px) {
        font.setPixelSize(px);
        // Measured with the same flags and area that drawText uses, keeping 8 pixels of the width
        // free as a margin.
        const bool inside = QFontMetrics(font).boundingRect(area, kPlateTextFlags, caption).width() <= size.width() - 8;
        // At the minimum size the loop ends whatever the width, so it always returns; fits then
        // tells whether even that size fitted.
        if (inside || px <= kPlateMinPixels) {
            if (fits)
                *fits = inside;
            return font;
        }
    }
}

bool ImageButton::CaptionFits() const
{
    bool fits = false;
    // Only the fit flag is wanted; the returned font is dropped.
    PlateCaptionFont(size(), m_caption, &fits);
    return fits;
}

QLabel* MakeCaption(QWidget* parent, const QString& text, int left, int top, int width, int height)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setGeometry(TwipsRect(left, top, width, height));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLabel* MakeValueLabel(QWidget* parent, const QString& objectName, int left, int top, int width, int height)
{
    auto* label = new QLabel(parent);
    // The values are other players' texts: shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName);
    label->setGeometry(TwipsRect(left, top, width, height));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLineEdit* MakeTextBox(QWidget* parent, const QString& objectName, int maxLength, int left, int top, int width,
                       int height)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(objectName);
    box->setMaxLength(maxLength);
    box->setGeometry(TwipsRect(left, top, width, height));
    // Boxes taller than 400 twips (the default height is 285) put their text at the top left
    // instead of centring it vertically.
    if (height > 400)
        box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return box;
}

void UseDarkPalette(QWidget* dialog)
{
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    dialog->setPalette(pal);
    // Makes the dialog paint its black Window colour itself behind its controls.
    dialog->setAutoFillBackground(true);
    dialog->setFont(hv::Fonts::Wide(8));
}

} // namespace hv
