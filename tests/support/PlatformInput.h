#pragma once
// Mouse and key input posted as the window system posts the user's: queued for the
// window and taken by the event loop in its turn, so that a wait whose loop
// leaves the user's input out keeps it waiting, as it keeps a real press.
// (QTest hands its events over at once, inside any wait.) The targets that
// use it link Qt6::GuiPrivate.
#include <QPoint>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <qpa/qwindowsysteminterface.h>

namespace hvtest {

// `type` at `pos` in `widget`, queued for its window: a press or a release
// of the left button, or a move with `buttons` held.
inline void PostMouseAt(QWidget* widget, const QPoint& pos, QEvent::Type type, Qt::MouseButtons buttons = Qt::NoButton)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    if (type == QEvent::MouseButtonPress)
        buttons = Qt::LeftButton;
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        widget->window()->windowHandle(), QPointF(widget->mapTo(widget->window(), pos)),
        QPointF(widget->mapToGlobal(pos)), buttons, button, type);
}

// The same at the centre of `widget`.
inline void PostMouse(QWidget* widget, QEvent::Type type, Qt::MouseButtons buttons = Qt::NoButton)
{
    PostMouseAt(widget, widget->rect().center(), type, buttons);
}

// A click (press and release) at `pos` in `widget`, queued.
inline void PostClickAt(QWidget* widget, const QPoint& pos)
{
    PostMouseAt(widget, pos, QEvent::MouseButtonPress);
    PostMouseAt(widget, pos, QEvent::MouseButtonRelease);
}

// A key pressed and let go in `widget`'s window (reaching the widget that
// has the focus then), queued: `text` is what it types.
inline void PostKey(QWidget* widget, int key, const QString& text = {})
{
    QWindow* window = widget->window()->windowHandle();
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(window, QEvent::KeyPress, key,
                                                                                         Qt::NoModifier, text);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(window, QEvent::KeyRelease,
                                                                                         key, Qt::NoModifier, text);
}

// Each character of `text` typed, queued.
inline void PostText(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        PostKey(widget, c.isLetterOrNumber() ? int(c.toUpper().unicode()) : int(c.unicode()), QString(c));
}

// Return pressed, queued.
inline void PostReturn(QWidget* widget) { PostKey(widget, Qt::Key_Return, QStringLiteral("\r")); }

} // namespace hvtest
