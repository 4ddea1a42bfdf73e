/*
 * Presents a record set's rows to a view without copying them. The model keeps the shared record
 * set and a vector mapping each shown row to a record row. Fill sets that vector to 0..n-1 and
 * sort reorders it. data, Text and RecordRow read cells through the vector, offset by the first
 * field. SearchResultIds shares the same record set to hand out each record's first field in the
 * server's order.
 */
#include "SearchResultsModel.h"

#include "ContactList.h"
#include "RecordSet.h"

#include <algorithm>
#include <numeric>

// No record set, or a negative record count, counts as no rows.
qsizetype hv::SearchResultIds::size() const { return m_rows ? std::max(0, m_rows->RecordCount()) : 0; }

QString hv::SearchResultIds::at(qsizetype i) const
{
    // Field 0 is read by record row, so identifiers stay in record order whatever the list's sort.
    const QVariant v = m_rows->Value(i, 0);
    return v.isNull() ? QString() : v.toString();
}

hv::SearchResultsModel::SearchResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

void hv::SearchResultsModel::SetHeaders(const QStringList& headers)
{
    beginResetModel();
    m_headers = headers;
    endResetModel();
}

void hv::SearchResultsModel::Fill(std::shared_ptr<const RecordSet> rows, int firstField, int statusColumn)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_firstField = firstField;
    m_statusColumn = statusColumn;
    // A negative count from a failed set gives an empty list rather than a negative resize.
    const int count = m_rows ? std::max(0, m_rows->RecordCount()) : 0;
    m_order.resize(count);
    // Fill starts from the server's order: shown row i holds record i.
    std::iota(m_order.begin(), m_order.end(), 0);
    endResetModel();
}

void hv::SearchResultsModel::Clear()
{
    beginResetModel();
    m_rows.reset();
    m_order.clear();
    endResetModel();
}

QString hv::SearchResultsModel::recordText(int record, int column) const
{
    const QVariant v = m_rows->Value(record, m_firstField + column);
    return v.isNull() ? QString() : v.toString();
}

void hv::SearchResultsModel::sort(int column, Qt::SortOrder order)
{
    // An out-of-range column or an empty list leaves the order untouched and sends no layout
    // signals.
    if (column < 0 || column >= columnCount() || m_order.isEmpty())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Keys are indexed by record row and read once, so comparisons fetch no fields; for records
    // with texts "b", "a", "c", ascending gives the order 1, 0, 2.
    QVector<QString> keys(m_rows->RecordCount());
    for (int record : std::as_const(m_order))
        keys[record] = recordText(record, column);
    // The old order is kept so each persistent index can find the record it pointed at.
    const QVector<int> before = m_order;
    if (order == Qt::AscendingOrder)
        std::stable_sort(m_order.begin(), m_order.end(),
                         [&](int a, int b) { return keys.at(a).compare(keys.at(b), Qt::CaseSensitive) < 0; });
    else
        std::stable_sort(m_order.begin(), m_order.end(),
                         [&](int a, int b) { return keys.at(b).compare(keys.at(a), Qt::CaseSensitive) < 0; });
    // Selections and other kept indexes follow their rows.
    QVector<int> shownAt(keys.size());
    // The inverse of m_order gives each record's new shown row; the order 1, 0, 2 gives shownAt 1,
    // 0, 2, so record 0 now shows at row 1.
    for (int row = 0; row < m_order.size(); ++row)
        shownAt[m_order.at(row)] = row;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to << index(shownAt.at(before.at(i.row())), i.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int hv::SearchResultsModel::RecordRow(int row) const
{
    // Gives -1 outside the shown rows, so SelectedResultIndex's +1 yields 0 for none.
    return row >= 0 && row < m_order.size() ? m_order.at(row) : -1;
}

QString hv::SearchResultsModel::Text(int row, int column) const
{
    if (row < 0 || row >= m_order.size() || column < 0 || column >= columnCount())
        return {};
    return recordText(m_order.at(row), column);
}

int hv::SearchResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

int hv::SearchResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant hv::SearchResultsModel::data(const QModelIndex& index, int role) const
{
    // Rows past the shown count are refused here; Text checks the column.
    if (!index.isValid() || index.row() >= m_order.size())
        return {};
    if (role == Qt::DisplayRole)
        return Text(index.row(), index.column());
    // Only the first column shows an icon, chosen from the trimmed text of the status column; an
    // icon number of 0 or below, or one with no icon set, shows none.
    if (role == Qt::DecorationRole && index.column() == 0 && m_statusColumn >= 0) {
        const int icon = ContactList::StatusIcon(Text(index.row(), m_statusColumn).trimmed());
        const auto it = m_icons.constFind(icon);
        if (icon > 0 && it != m_icons.cend())
            return *it;
    }
    return {};
}

QVariant hv::SearchResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal headers within the set headers have text; vertical ones are empty.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
        return m_headers.at(section);
    return {};
}
