#pragma once
// Rows of the main server read straight through the statement runner, for the
// tests' checks.
#include "modFunctions.h"

#include <QList>
#include <QString>

namespace hvtest {

// Rows of a table (-1 when it cannot be read).
inline int RowCount(const QString& table)
{
    const auto rs = RunSQL(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    if (!rs || rs->RecordCount() != 1)
        return -1;
    rs->MoveFirst();
    return rs->Fields(0).toInt();
}

// A player's OnOffLineStatus, trimmed ("<none>" without exactly one row).
inline QString StatusOfRow(const QString& id)
{
    const auto rs = RunSQL(QStringLiteral("SELECT OnOffLineStatus FROM T_HVUSERPROFILES WHERE UniqueID = ?"), {id});
    if (!rs || rs->RecordCount() != 1)
        return QStringLiteral("<none>");
    rs->MoveFirst();
    return rs->Fields(0).toString().trimmed();
}

// The result code of one match's row (-1 without exactly one row).
inline int ResultCodeOf(const QString& key)
{
    const auto rs = RunSQL(QStringLiteral("SELECT GameResult FROM T_HVGAMERESULTS WHERE UniqueID = ?"), {key});
    if (!rs || rs->RecordCount() != 1)
        return -1;
    rs->MoveFirst();
    return rs->Fields(0).toInt();
}

// Every result code, in the order the matches started.
inline QList<int> ResultCodes()
{
    QList<int> out;
    const auto rs = RunSQL(QStringLiteral("SELECT GameResult FROM T_HVGAMERESULTS ORDER BY GameStartTime"));
    if (!rs)
        return out;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        out << rs->Fields(0).toInt();
    return out;
}

} // namespace hvtest
