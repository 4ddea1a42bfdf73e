#include "ColumnSizer.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

hv::ColumnSizer::ColumnSizer(QTreeView* view, int maxWidth) : QObject(view), m_view(view), m_maxWidth(maxWidth)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &ColumnSizer::sizeSome);
}

void hv::ColumnSizer::Hold()
{
    // Installed again, the filter is the first to see the list's paints.
    m_view->viewport()->removeEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    m_held = true;
}

void hv::ColumnSizer::Start()
{
    m_timer.stop();
    Hold();
    m_next = 0;
    sizeSome();
    if (Busy())
        m_timer.start();
}

void hv::ColumnSizer::Stop()
{
    m_next = -1;
    m_timer.stop();
    if (!m_held)
        return;
    m_held = false;
    m_view->viewport()->removeEventFilter(this);
    m_view->viewport()->update();
}

bool hv::ColumnSizer::eventFilter(QObject* watched, QEvent* event)
{
    // The rows' area keeps the list's own background, as an empty list.
    if (m_held && watched == m_view->viewport() && event->type() == QEvent::Paint)
        return true;
    return QObject::eventFilter(watched, event);
}

void hv::ColumnSizer::sizeSome()
{
    const QAbstractItemModel* model = m_view->model();
    const int columns = model ? model->columnCount() : 0;
    const int rows = model ? model->rowCount() : 0;
    // The rows a column's measure reads (a precision of 0 or less reads the
    // shown rows or all of them: counted as all).
    const int precision = m_view->header()->resizeContentsPrecision();
    const qsizetype cellsPerColumn = std::max(1, precision > 0 ? std::min(rows, precision) : rows);
    for (qsizetype cells = 0; m_next < columns && (cells == 0 || cells + cellsPerColumn <= kCellsPerTurn);
         cells += cellsPerColumn) {
        m_view->resizeColumnToContents(m_next);
        m_view->setColumnWidth(m_next, std::min(m_view->columnWidth(m_next), m_maxWidth));
        ++m_next;
    }
    if (m_next >= columns)
        Stop();
}
