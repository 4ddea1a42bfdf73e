/*
 * Builds record sets and moves their read position. A set is either unopened, carrying only an
 * error text, or open over its rows. Those rows are held either as QVariant lists or in a driver's
 * RowSource. The position runs from 0 to the row count, and at the count Eof() is true.
 */
#include "RecordSet.h"

hv::RecordSet hv::RecordSet::Unopened(const QString& errorText)
{
    hv::RecordSet r;
    r.m_error = errorText;
    return r;
}

hv::RecordSet::RecordSet(QStringList fieldNames, QVector<QVariantList> rows)
    : m_open(true), m_names(std::move(fieldNames)), m_rows(std::move(rows))
{
}

hv::RecordSet::RecordSet(QStringList fieldNames, std::shared_ptr<const RowSource> rows)
    : m_open(true), m_names(std::move(fieldNames)), m_source(std::move(rows))
{
}

void hv::RecordSet::MoveNext()
{
    if (m_position < rowCount())
        ++m_position;
}

bool hv::RecordSet::DropLastRows(qsizetype count)
{
    if (m_source) {
        if (count > 0)
            m_source.reset();
    } else {
        // Clamped at zero, so dropping seven rows from five leaves none.
        m_rows.resize(std::max<qsizetype>(0, m_rows.size() - count));
    }
    // A position past the new end is pulled back to it, so Eof() holds there.
    m_position = std::min(m_position, rowCount());
    return rowCount() > 0;
}

int hv::RecordSet::fieldIndex(const QString& name) const
{
    // On duplicate names, the first column that matches in any case wins.
    for (qsizetype i = 0; i < m_names.size(); ++i)
        if (m_names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QVariant hv::RecordSet::Fields(const QString& name) const { return Fields(fieldIndex(name)); }

QVariant hv::RecordSet::Fields(int index) const
{
    return Value(m_position, index);
}
