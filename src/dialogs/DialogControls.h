#pragma once
// Controls shared by the dialogs: image buttons drawn as captioned plates,
// white captions and value labels on the dark background, text boxes with
// their maximum length, all placed in twips.
#include <QAbstractButton>
#include <QPixmap>

class QLabel;
class QLineEdit;
class QWidget;

namespace hv {

// A picture that serves as a button. A disabled one ignores clicks and is
// drawn faded. It takes no keyboard focus: the dialog gives keyboard access to
// its commands separately. A "&" in the caption underlines the next letter,
// showing the key that runs the same command with Alt.
class ImageButton : public QAbstractButton {
    Q_OBJECT
public:
    ImageButton(const QString& caption, const QString& objectName, QWidget* parent);
    QString Caption() const { return m_caption; }
    // The caption fits the plate whole at a readable size.
    bool CaptionFits() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
};

// The wait cursor for the life of the object.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// A rounded plate shaded from `top` to `bottom`, with a darker edge: the face
// of the image buttons and of the main window's indicators.
QPixmap BlankPlate(const QSize& size, const QColor& top, const QColor& bottom);
// A rounded plate with a caption, faded when not enabled.
QPixmap DialogPlate(const QSize& size, const QString& caption, bool enabled);
// The caption's font on a plate of that size: the largest that fits with a
// margin, else the smallest readable one (then *fits is false).
QFont PlateCaptionFont(const QSize& size, const QString& caption, bool* fits = nullptr);

// Builders that place a control at a twips rectangle and name it.
QLabel* MakeCaption(QWidget* parent, const QString& text, int left, int top, int width, int height = 285);
QLabel* MakeValueLabel(QWidget* parent, const QString& objectName, int left, int top, int width, int height = 285);
QLineEdit* MakeTextBox(QWidget* parent, const QString& objectName, int maxLength, int left, int top, int width,
                       int height = 285);

// Black background, white text for labels and check boxes.
void UseDarkPalette(QWidget* dialog);

} // namespace hv
