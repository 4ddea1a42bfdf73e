#pragma once
// The rows of one query, read whole before its connection is left: the row
// count is exact, fields are read by column name (any case) or position, and
// the set stays readable after the connection has gone.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <algorithm>

namespace hv {
class RecordSet {
public:
    // An unopened set: the query was rejected. RecordCount() is -1 and
    // ErrorText() tells why (never a bound value).
    static RecordSet Unopened(const QString& errorText);
    RecordSet() = default;
    RecordSet(QStringList fieldNames, QVector<QVariantList> rows);

    bool IsOpen() const { return m_open; }
    QString ErrorText() const { return m_error; }

    // Number of rows; -1 for an unopened set (callers treat it as a failed read).
    int RecordCount() const { return m_open ? int(m_rows.size()) : -1; }
    // Past the last row / before the first row. An empty set is both.
    bool Eof() const { return !m_open || m_position >= m_rows.size(); }
    bool Bof() const { return !m_open || m_rows.isEmpty(); }
    void MoveFirst() { m_position = 0; }
    void MoveNext();

    int FieldCount() const { return int(m_names.size()); }
    QStringList FieldNames() const { return m_names; }
    bool HasField(const QString& name) const { return fieldIndex(name) >= 0; }
    // The current row's value of a column, found without regard to case;
    // an invalid QVariant when there is no such column or no current row.
    // A column without value gives a null QVariant.
    QVariant Fields(const QString& name) const;
    QVariant Fields(int index) const;
    // Frees up to `count` rows from the end (a holder freeing a large set a
    // piece at a time); true while rows are left.
    bool DropLastRows(qsizetype count)
    {
        m_rows.resize(std::max<qsizetype>(0, m_rows.size() - count));
        m_position = std::min(m_position, m_rows.size());
        return !m_rows.isEmpty();
    }
    // The value of a column of any row (from 0), without moving to it; an
    // invalid QVariant outside the set.
    QVariant Value(qsizetype row, int index) const
    {
        if (!m_open || row < 0 || row >= m_rows.size() || index < 0 || index >= m_names.size())
            return {};
        return m_rows.at(row).value(index);
    }

private:
    int fieldIndex(const QString& name) const;

    bool m_open = false;
    QString m_error;
    QStringList m_names;
    QVector<QVariantList> m_rows;
    qsizetype m_position = 0;
};
} // namespace hv
