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

void hv::RecordSet::MoveNext()
{
    if (m_position < m_rows.size())
        ++m_position;
}

int hv::RecordSet::fieldIndex(const QString& name) const
{
    for (qsizetype i = 0; i < m_names.size(); ++i)
        if (m_names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QVariant hv::RecordSet::Fields(const QString& name) const { return Fields(fieldIndex(name)); }

QVariant hv::RecordSet::Fields(int index) const
{
    if (!m_open || index < 0 || index >= m_names.size() || m_position >= m_rows.size())
        return {};
    return m_rows.at(m_position).value(index);
}
