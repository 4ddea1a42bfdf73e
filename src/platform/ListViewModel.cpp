/*
 * Holds the rows in a vector and maps the program's 1-based positions to Qt's 0-based rows,
 * wrapping each row change in the begin/end or dataChanged notifications views need. The selection
 * is a position kept here, 0 for none, and each change to it is reported through selectionChanged.
 * Icons are looked up in the attached image list only when a view asks for data.
 */
#include "ListViewModel.h"

#include "ImageList.h"

#include <QIcon>

namespace hv {

ListViewModel::ListViewModel(QObject* parent) : QAbstractListModel(parent) {}

void ListViewModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
    // The selection is dropped after the reset, and the signal fires only if something was
    // selected.
    if (m_selected != 0) {
        m_selected = 0;
        emit selectionChanged(0);
    }
}

int ListViewModel::Add(const QString& text, int smallIcon)
{
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.push_back({text, smallIcon});
    endInsertRows();
    return row + 1;
}

bool ListViewModel::Remove(int position)
{
    if (!isRow(position))
        return false;
    beginRemoveRows({}, position - 1, position - 1);
    m_rows.removeAt(position - 1);
    endRemoveRows();
    // Removing the selected row clears the selection; removing a row above it shifts it down, e.g.
    // selected 5, remove 2, selected becomes 4, and the new position is emitted.
    if (m_selected == position) {
        m_selected = 0;
        emit selectionChanged(0);
    } else if (m_selected > position) {
        --m_selected;
        emit selectionChanged(m_selected);
    }
    return true;
}

QString ListViewModel::Text(int position) const
{
    return isRow(position) ? m_rows[position - 1].text : QString();
}

void ListViewModel::SetText(int position, const QString& text)
{
    if (!isRow(position))
        return;
    m_rows[position - 1].text = text;
    const QModelIndex i = index(position - 1);
    emit dataChanged(i, i);
}

int ListViewModel::SmallIcon(int position) const
{
    return isRow(position) ? m_rows[position - 1].icon : 0;
}

void ListViewModel::SetSmallIcon(int position, int icon)
{
    if (!isRow(position))
        return;
    m_rows[position - 1].icon = icon;
    const QModelIndex i = index(position - 1);
    emit dataChanged(i, i);
}

void ListViewModel::Select(int position)
{
    // An out-of-range position clears the selection; re-selecting the current row emits nothing.
    const int p = isRow(position) ? position : 0;
    if (p == m_selected)
        return;
    m_selected = p;
    emit selectionChanged(p);
}

QStringList ListViewModel::Lines() const
{
    QStringList out;
    for (const Row& r : m_rows)
        out << r.text;
    return out;
}

int ListViewModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

void ListViewModel::SetColumnHeader(const QString& text)
{
    m_header = text;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

QVariant ListViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return m_header;
    return QAbstractListModel::headerData(section, orientation, role);
}

QVariant ListViewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return {};
    const Row& r = m_rows[index.row()];
    if (role == Qt::DisplayRole)
        return r.text;
    // Icon 0 means none; an icon number past the list's count yields no decoration.
    if (role == Qt::DecorationRole && m_icons && r.icon > 0) {
        if (auto pm = m_icons->Picture(r.icon))
            return QIcon(*pm);
    }
    return {};
}

} // namespace hv
