/*
 * Paints its own back colour and a centred picture, and turns left-button mouse events into
 * pressed, clicked and doubleClicked signals, each only while input is enabled. A click needs a
 * left press on the box and a left release inside its rectangle; m_pressed carries the press over
 * to the release.
 */
#include "PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

hv::PictureBox::PictureBox(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void hv::PictureBox::SetPicture(const QPixmap& picture)
{
    m_picture = picture;
    update();
}

void hv::PictureBox::SetBackColor(int colour)
{
    m_backColor = colour;
    update();
}

QColor hv::PictureBox::ColorOf(int colour)
{
    // Bits above the low 24 are dropped. For example, 255 gives red 255, and 65536 gives blue 1.
    const unsigned c = unsigned(colour) & 0xFFFFFFu;
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

void hv::PictureBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Any negative colour skips the fill.
    if (m_backColor >= 0)
        p.fillRect(rect(), ColorOf(m_backColor));
    if (!m_picture.isNull()) {
        // Uses the logical size for centring: a 32-unit picture in a 40-wide box is drawn 4 units
        // in.
        const QSize s = m_picture.deviceIndependentSize().toSize();
        p.drawPixmap((width() - s.width()) / 2, (height() - s.height()) / 2, m_picture);
    }
}

void hv::PictureBox::mousePressEvent(QMouseEvent* event)
{
    if (!m_inputEnabled || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    event->accept();
    emit pressed();
}

void hv::PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = m_pressed;
    // Cleared before the checks, so no press stays pending after any release.
    m_pressed = false;
    if (!m_inputEnabled || !wasPressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // A release outside the box is still accepted but emits no click.
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

void hv::PictureBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_inputEnabled || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    emit doubleClicked();
}
