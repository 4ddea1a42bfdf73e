#pragma once
// The rows of one query, read whole before its connection is left: the row
// count is exact, fields are read by column name (any case) or position, and
// the set stays readable after the connection has gone.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <algorithm>
#include <memory>

namespace hv {

// Rows kept in the form a driver gave them (its own result, or one compact
// block), each field made into a QVariant only when it is read: a large set
// costs no allocation per field.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual qsizetype RowCount() const = 0;
    // A field inside the set, as the driver itself would give it.
    virtual QVariant Value(qsizetype row, int column) const = 0;
};

class RecordSet {
public:
    // An unopened set: the query was rejected. RecordCount() is -1 and
    // ErrorText() tells why (never a bound value).
    static RecordSet Unopened(const QString& errorText);
    RecordSet() = default;
    RecordSet(QStringList fieldNames, QVector<QVariantList> rows);
    // Rows that stay in the driver's form; each field is converted when read.
    RecordSet(QStringList fieldNames, std::shared_ptr<const RowSource> rows);

    bool IsOpen() const { return m_open; }
    QString ErrorText() const { return m_error; }

    // Number of rows; -1 for an unopened set (callers treat it as a failed read).
    int RecordCount() const { return m_open ? int(rowCount()) : -1; }
    // Past the last row / before the first row. An empty set is both.
    bool Eof() const { return !m_open || m_position >= rowCount(); }
    bool Bof() const { return !m_open || rowCount() == 0; }
    void MoveFirst() { m_position = 0; }
    void MoveNext();

    QStringList FieldNames() const { return m_names; }
    bool HasField(const QString& name) const { return fieldIndex(name) >= 0; }
    // The current row's value of a column, found without regard to case;
    // an invalid QVariant when there is no such column or no current row.
    // A column without value gives a null QVariant.
    QVariant Fields(const QString& name) const;
    QVariant Fields(int index) const;
    // Frees up to `count` rows from the end (a holder freeing a large set a
    // piece at a time); true while rows are left. Rows kept in the driver's
    // form are freed all at once: that costs no more than a piece.
    bool DropLastRows(qsizetype count);
    // The value of a column of any row (from 0), without moving to it; an
    // invalid QVariant outside the set.
    QVariant Value(qsizetype row, int index) const
    {
        if (!m_open || row < 0 || row >= rowCount() || index < 0 || index >= m_names.size())
            return {};
        return m_source ? m_source->Value(row, index) : m_rows.at(row).value(index);
    }

private:
    int fieldIndex(const QString& name) const;
    qsizetype rowCount() const { return m_source ? m_source->RowCount() : m_rows.size(); }

    bool m_open = false;
    QString m_error;
    QStringList m_names;
    QVector<QVariantList> m_rows;
    std::shared_ptr<const RowSource> m_source; // when set, the rows (m_rows is empty)
    qsizetype m_position = 0;
};
} // namespace hv
