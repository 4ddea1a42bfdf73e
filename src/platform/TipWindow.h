#pragma once
// The one window that shows a tooltip: a small top-level window without a
// frame that never takes the focus nor a press of the mouse (mouse input
// reaches whatever lies below it). It draws an optional title with an icon
// and the tip's text, always as plain text, in one of two shapes: a balloon
// (rounded, with a stem that points at the tool) or a rectangle with a border.
#include <QColor>
#include <QPoint>
#include <QWidget>

class QPropertyAnimation;

namespace hv {

struct TipLook {
    QString title;        // shown without its outer blanks; blank: no title, no icon
    QString text;         // plain text; CR LF, CR or LF start a new line
    QColor foreColor = Qt::black;
    QColor backColor = Qt::white;
    bool balloon = false;
    int icon = 0;         // 0 none, 1 information, 2 warning, 3 error
    int margin = 0;       // extra pixels between the edge and the text, all sides
    int alignment = 0;    // 0 left, 1 centred, 2 right
    int width = 0;        // > 0: the text wraps at this many pixels
    bool animate = false;     // fades in (rectangles only)
};

class TipWindow : public QWidget {
    Q_OBJECT
public:
    TipWindow();

    // Shows the look with the stem (balloon) or the top left corner
    // (rectangle) at `anchor`, in global coordinates; the tip is kept on the
    // screen, above the anchor when it does not fit below it.
    void ShowTip(const TipLook& look, const QPoint& anchor);
    // Redraws the tip with a new look where it stands.
    void UpdateTip(const TipLook& look);
    void HideTip();

    const TipLook& Look() const { return m_look; }
    // The title as drawn ("" when none is drawn) and whether its icon shows.
    QString ShownTitle() const;

    // The text with its line breaks as single '\n'.
    static QString Lines(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutTip();
    QRect bodyRect() const;
    QPainterPath outline() const;
    QRect textRect() const;
    int padding() const;

    TipLook m_look;
    QPoint m_anchor;
    bool m_stemAbove = true; // balloon below the anchor, its stem on top
    int m_stemX = 0;         // the stem's x in the window
    QSize m_titleSize;
    QSize m_textSize;
    QPropertyAnimation* m_fade = nullptr;
};

} // namespace hv
