#pragma once
// The player search's result list: the rows of the search's record set, shown
// as they are (no copy per row), filled and emptied in one model reset, and
// sorted by one column as text (a stable sort of the shown order).
#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QStringList>
#include <QVector>
#include <memory>

namespace hv {
class RecordSet;

// The identifiers of a search's rows in the order the main server gave them:
// the first field of each row as text (untrimmed; empty for a field without
// value), read from the rows when asked, so that a search of many rows makes
// no copy of them.
class SearchResultIds {
public:
    SearchResultIds() = default;
    explicit SearchResultIds(std::shared_ptr<const RecordSet> rows) : m_rows(std::move(rows)) {}
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    // The identifier of row i (from 0); i must be inside.
    QString at(qsizetype i) const;

private:
    std::shared_ptr<const RecordSet> m_rows;
};

class SearchResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SearchResultsModel(QObject* parent = nullptr);

    void SetHeaders(const QStringList& headers);
    // The icon of each status icon number (1, 2, 12, 24).
    void SetStatusIcons(const QHash<int, QIcon>& icons) { m_icons = icons; }

    // Shows every row of the set: column c shows field firstField + c, and
    // the icon of the first column follows the text of statusColumn. One
    // model reset, whatever the number of rows.
    void Fill(std::shared_ptr<const RecordSet> rows, int firstField, int statusColumn);
    // No rows; one model reset.
    void Clear();

    // Sorts the rows shown by the texts of a column (compared as text, case
    // counting); rows with equal texts keep their order. A selection follows
    // its row.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The row of the record set (from 0) that shown row `row` holds; -1 outside.
    int RecordRow(int row) const;
    // A cell's text: the field's value as text, untrimmed; empty for a field
    // without value.
    QString Text(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString recordText(int record, int column) const;

    std::shared_ptr<const RecordSet> m_rows;
    QVector<int> m_order; // shown row -> record row
    QStringList m_headers;
    QHash<int, QIcon> m_icons;
    int m_firstField = 0;
    int m_statusColumn = -1;
};

} // namespace hv
