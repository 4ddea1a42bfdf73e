#pragma once
// A picture box as the forms use it: a picture drawn at its centre over a back
// colour, serving as a button or as a square of the board. Taking input is a
// flag of its own: a box that takes no input ignores the mouse but looks the
// same, so a locked board keeps its pieces in full colour.
#include <QLabel>
#include <QPixmap>

namespace hv {
class PictureBox : public QLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void SetPicture(const QPixmap& picture);
    QPixmap Picture() const { return m_picture; }

    // The colour as a number, red + 256 * green + 65536 * blue
    // (16777215 white, 0 black); -1 for none (the parent shows through).
    void SetBackColor(int colour);
    int BackColor() const { return m_backColor; }

    void SetInputEnabled(bool enabled) { m_inputEnabled = enabled; }
    bool InputEnabled() const { return m_inputEnabled; }

    // The colour number as a QColor.
    static QColor ColorOf(int colour);

signals:
    void pressed();
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPixmap m_picture;
    int m_backColor = -1;
    bool m_inputEnabled = true;
    bool m_pressed = false;
};
} // namespace hv
