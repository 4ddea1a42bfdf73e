/*
 * Checks a window's layout for the dialog tests and returns one readable string per fault, so an
 * empty list means the layout passed. Each string names the widget by its object name, or by its
 * class when it has none.
 */
#include "DialogFixture.h"

#include <QFontMetrics>

namespace hvtest {

QStringList LayoutProblems(QWidget* window)
{
    QStringList problems;
    const QRect area = window->rect();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Only the window's direct, visible children are checked, so widgets inside a group box or
        // another container are skipped.
        if (!w->isVisibleTo(window) || w->parentWidget() != window)
            continue;
        const QString name = w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName();
        if (!area.contains(w->geometry()))
            problems << name + QStringLiteral(" outside");
        QString text;
        int room = w->width();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A single-line label is measured against its width further down; a wrapping one is
            // laid out in its own width and compared with its height.
            if (!label->wordWrap())
                text = label->text();
            else if (label->fontMetrics()
                         .boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, label->text())
                         .height()
                     > label->height())
                problems << name + QStringLiteral(" too short: ") + label->text();
        }
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            text = box->text();
            room -= 24; // the tick box and its gap
        }
        // A widget with no text, such as a wrapping label, gets only the geometry check.
        if (!text.isEmpty() && w->fontMetrics().horizontalAdvance(text) > room)
            problems << name + QStringLiteral(" clipped: ") + text;
    }
    return problems;
}

} // namespace hvtest
