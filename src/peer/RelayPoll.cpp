#include "RelayPoll.h"

#include "ErrorBox.h"
#include "HandlerDepth.h"
#include "PeerReports.h"
#include "ReentryGuard.h"
#include "ServerOutage.h"
#include "UserProfile.h"
#include "modFunctions.h"
#include "modMain.h"

#include <QHash>
#include <QStringList>

#include <map>

namespace {

// An identifier's text: "{8-4-4-4-12}".
constexpr int kIdentifierLength = 38;

QHash<QString, QStringList>& claimedIDs()
{
    static QHash<QString, QStringList> claimed; // the latest per table
    return claimed;
}

// Whether this run has not claimed a row of that identifier from the table
// before. A sender whose write got no answer writes the row again; when the
// first write was stored after all and claimed meanwhile, the row comes twice.
bool firstClaim(const hv::RelayTable& t, const QString& rowID)
{
    QStringList& ids = claimedIDs()[QLatin1String(t.table)];
    if (ids.contains(rowID))
        return false;
    ids.append(rowID);
    if (ids.size() > 256)
        ids.removeFirst();
    return true;
}

// The server counts characters as code points.
qsizetype serverLength(const QString& s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i)
        n += !s.at(i).isLowSurrogate();
    return n;
}

// SUBSTR counts characters on both engines; the names and lengths are this
// program's own constants, and only the recipient is a bound value.
QString selectOf(const hv::RelayTable& t, bool preferSender)
{
    const auto bounded = [](const char* column, int length) {
        return QStringLiteral("SUBSTR(%1, 1, %2)").arg(QLatin1String(column)).arg(length + 1);
    };
    const QString match = *t.matchColumn ? bounded(t.matchColumn, kIdentifierLength) : QStringLiteral("''");
    const QString order = preferSender
                              ? QStringLiteral("CASE WHEN %1 = ? THEN 0 ELSE 1 END, ").arg(QLatin1String(t.senderColumn))
                              : QString();
    return QStringLiteral("SELECT RelaySeq, %1, %2, %3, %4 FROM %5 WHERE %6RecipientUniqueID = ? "
                          "ORDER BY %7RelaySeq LIMIT %8")
        .arg(bounded(t.idColumn, kIdentifierLength), bounded(t.senderColumn, kIdentifierLength),
             bounded(t.textColumn, t.maxTextLength), match, QLatin1String(t.table), QLatin1String(t.condition),
             order)
        .arg(hv::kRelayRowsPerPass);
}

// The text as a handler gets it: never more than the table allows (the
// server counts a character outside the BMP once, the text twice), and no
// half pair at the end.
void takeText(const hv::RelayTable& t, const QString& stored, hv::RelayRow& row)
{
    row.cut = serverLength(stored) > t.maxTextLength;
    if (stored.size() > t.maxTextLength) {
        qsizetype keep = t.maxTextLength;
        if (stored.at(keep - 1).isHighSurrogate())
            --keep;
        row.text = stored.left(keep).trimmed();
        row.cut = true;
    } else {
        row.text = stored.trimmed();
    }
}

bool oversize(const hv::RelayTable& t, const hv::RecordSet& rows)
{
    for (int column : {1, 2, 4})
        if (serverLength(rows.Fields(column).toString()) > kIdentifierLength)
            return true;
    return !t.cutLongText && serverLength(rows.Fields(3).toString()) > t.maxTextLength;
}

} // namespace

bool hv::ClaimRelayRows(const RelayTable& t, const QString& recipientID, const RelayRowHandler& handle, QString* error,
                        const QString& preferredSender)
{
    const QString remove =
        QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(QLatin1String(t.table), QLatin1String(t.idColumn));
    const QString removeUnread = QStringLiteral("DELETE FROM %1 WHERE RelaySeq = ?").arg(QLatin1String(t.table));
    const bool prefer = !preferredSender.isEmpty();
    const auto rows = RunSQL(selectOf(t, prefer), prefer ? QVariantList{recipientID, preferredSender}
                                                         : QVariantList{recipientID});
    if (!rows)
        return false; // the link is gone: the runner has said so
    if (!rows->IsOpen()) {
        if (error)
            *error = rows->ErrorText();
        return false;
    }
    if (rows->RecordCount() <= 0)
        return true;
    int unread = 0;
    for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext()) {
        bool ok = false;
        if (oversize(t, *rows)) {
            unread += RunSQLNoRecords(removeUnread, {rows->Fields(0)}, &ok);
            if (!ok)
                break;
            continue;
        }
        const QString rowID = rows->Fields(1).toString();
        RelayRow row;
        row.senderID = rows->Fields(2).toString();
        takeText(t, rows->Fields(3).toString(), row);
        row.matchID = rows->Fields(4).toString();
        const int removed = RunSQLNoRecords(remove, {rowID}, &ok);
        if (!ok)
            break;
        if (removed == 1 && firstClaim(t, rowID)) {
            // The row's handler is a handler of its own: its statements and
            // their boxes are not the poll's.
            const hv::OtherHandlers others;
            handle(row);
        }
    }
    if (unread > 0)
        hv::ReportPeerProblem(hv::PeerOfRelay(), QStringLiteral("Deleted %1 relayed row(s) of %2 unread: a field was "
                                                                "longer than it can be.")
                                                     .arg(unread)
                                                     .arg(QLatin1String(t.table)));
    return true;
}

void hv::RunRelayPoll(const RelayPoll& poll, const RelayRowHandler& handle, const QString& preferredSender)
{
    static std::map<const RelayPoll*, bool> running; // nodes stay put: the guard holds a reference
    const hv::ReentryGuard guard(running[&poll]);
    if (!guard.Entered())
        return;

    const hv::UserProfilePtr me = gMyProfile;
    if (!me)
        return;
    // Polled every few seconds: a failing main server is reported once.
    hv::PeriodicServerTick tick(QLatin1String(poll.task), QLatin1String(poll.procedure));
    if (tick.Skipped())
        return;
    QString error;
    if (!hv::ClaimRelayRows(poll.table, me->UniqueID, handle, &error, preferredSender) && !error.isEmpty())
        tick.Fail(hv::ErrorBoxText(QStringLiteral("frmMain"), QLatin1String(poll.procedure), hv::err::DatabaseError,
                                   QLatin1String(poll.failure) + error));
}

void hv::ResetRelayClaims() { claimedIDs().clear(); }
