#include "LayoutCheck.h"

#include "DialogControls.h"
#include "Fonts.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QLabel>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>

namespace hvtest {

namespace {
QString nameOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// A list's column headers fit their columns.
void checkHeaders(QTreeView* view, const QString& name, QStringList& problems)
{
    QHeaderView* header = view->header();
    if (header->isHidden() || !view->model())
        return;
    const QFontMetrics metrics(header->font());
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const QString text = view->model()->headerData(c, Qt::Horizontal).toString();
        // The text with the header's margins on both sides.
        if (metrics.horizontalAdvance(text) + margins > header->sectionSize(c))
            problems << name + QStringLiteral(" column clipped: ") + text;
    }
}
} // namespace

QStringList LayoutProblems(QWidget* window, QWidget* area, const QStringList& offArea)
{
    QStringList problems;
    if (!area)
        area = window;
    // The caption in the title bar, with the icon and the buttons beside it.
    const QString caption = window->windowTitle();
    if (window->isWindow() && !caption.isEmpty() && hv::Fonts::CaptionBarWidth(caption) > window->width())
        problems << QStringLiteral("caption clipped: ") + caption;
    for (QWidget* w : area->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window))
            continue;
        // The controls the window places: its own, and those in its frames.
        QWidget* parent = w->parentWidget();
        if (parent != area && !(qobject_cast<QGroupBox*>(parent) && parent->parentWidget() == area))
            continue;
        const QString name = nameOf(w);
        if (!parent->rect().contains(w->geometry()) && !offArea.contains(name))
            problems << name + QStringLiteral(" outside");
        QString text;
        int room = w->width();
        if (auto* label = qobject_cast<QLabel*>(w)) {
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
        if (auto* frame = qobject_cast<QGroupBox*>(w)) {
            text = frame->title();
            room -= 16; // the frame's line on either side of the title
        }
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            // Its text, without the mnemonic mark, inside the style's frame
            // and margin (as the style measures a button for its text).
            text = button->text().remove(QLatin1Char('&'));
            room -= button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
                    + 2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        }
        if (auto* plate = qobject_cast<hv::ImageButton*>(w)) {
            if (!plate->CaptionFits())
                problems << name + QStringLiteral(" clipped: ") + plate->Caption();
        }
        if (auto* view = qobject_cast<QTreeView*>(w))
            checkHeaders(view, name, problems);
        if (!text.isEmpty() && w->fontMetrics().horizontalAdvance(text) > room)
            problems << name + QStringLiteral(" clipped: ") + text;
    }
    return problems;
}

QStringList TabOrder(QWidget* window)
{
    // From the control that has the focus when the window opens: the one it
    // gives itself, else the first tab stop of its chain.
    auto isStop = [window](QWidget* w) {
        return window->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window)
               && w->isEnabled() && !w->focusProxy();
    };
    QList<QWidget*> chain;
    for (QWidget* w = window->nextInFocusChain(); w && w != window && chain.size() < 1000; w = w->nextInFocusChain())
        if (isStop(w))
            chain << w;
    const qsizetype first = std::max<qsizetype>(0, chain.indexOf(window->focusWidget()));
    QStringList order;
    for (qsizetype i = 0; i < chain.size(); ++i)
        order << nameOf(chain.at((first + i) % chain.size()));
    return order;
}

} // namespace hvtest
