#pragma once
// Rows of the main server read for the tests' checks, on a connection of the
// test's own (never through the program's runner, whose outage state and
// waits a check must not share).
#include "MainServerFixture.h"

#include <QList>
#include <QString>

namespace hvtest {

// The one value of a statement that reads exactly one row of one column, or
// nullopt (with the reason in the test's log) when it reads anything else.
inline std::optional<QVariant> OwnValue(const QString& sql, const QVariantList& values = {})
{
    const auto rows = OwnQuery(sql, values);
    if (!rows)
        return std::nullopt;
    if (rows->size() != 1 || rows->first().size() != 1) {
        qWarning().noquote() << "expected one value, read" << rows->size() << "rows:" << sql;
        return std::nullopt;
    }
    return rows->first().first();
}

// Rows of a table (-1 when it cannot be read).
inline int RowCount(const QString& table)
{
    const auto count = OwnValue(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    return count ? count->toInt() : -1;
}

// A player's OnOffLineStatus, trimmed ("<none>" without exactly one row).
inline QString StatusOfRow(const QString& id)
{
    const auto status =
        OwnValue(QStringLiteral("SELECT OnOffLineStatus FROM T_HVUSERPROFILES WHERE UniqueID = ?"), {id});
    return status ? status->toString().trimmed() : QStringLiteral("<none>");
}

// The result code of one match's row (-1 without exactly one row).
inline int ResultCodeOf(const QString& key)
{
    const auto code = OwnValue(QStringLiteral("SELECT GameResult FROM T_HVGAMERESULTS WHERE UniqueID = ?"), {key});
    return code ? code->toInt() : -1;
}

// Every result code, in the order the matches started (empty when they
// cannot be read).
inline QList<int> ResultCodes()
{
    QList<int> out;
    const auto rows = OwnQuery(QStringLiteral("SELECT GameResult FROM T_HVGAMERESULTS ORDER BY GameStartTime"));
    if (!rows)
        return out;
    for (const QVariantList& row : *rows)
        out << row.value(0, -1).toInt();
    return out;
}

// The last result code, in the order the matches started; -1 when there is
// none or they cannot be read.
inline int LastResultCode()
{
    const QList<int> codes = ResultCodes();
    return codes.isEmpty() ? -1 : codes.last();
}

} // namespace hvtest
