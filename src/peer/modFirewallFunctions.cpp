#include "modFirewallFunctions.h"

#include "ErrorBox.h"
#include "GUID.h"
#include "MainSurface.h"
#include "RelayOutbox.h"
#include "UserProfile.h"
#include "modFunctions.h"
#include "modMain.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

namespace {
const QString kSource = QStringLiteral("modFirewallFunctions");
} // namespace

QString hv::RelayTimeStamp()
{
    static QDateTime last;
    QDateTime now = QDateTime::currentDateTimeUtc();
    if (last.isValid() && now <= last)
        now = last.addMSecs(1);
    last = now;
    return now.toString(Qt::ISODateWithMs);
}

bool FW_Send_GameCommand(const QString& vsMatchID, const QString& vsSenderID, const QString& vsCommandTxt)
{
    const QString procedure = QStringLiteral("FW_Send_GameCommand");
    const hv::UserProfilePtr opponent = gOpponentProfile;
    if (!opponent) {
        hv::ShowErrorBox(kSource, procedure, hv::NotSetError());
        return false;
    }
    const QString commandID = CreateGUID();
    if (commandID.isEmpty()) {
        hv::ShowErrorBox(kSource, procedure, hv::err::InvalidProcedureCall,
                         QStringLiteral("No new identifier could be made"));
        return false;
    }
    // The row is named by its own identifier and left alone when it is there
    // already: a write that got no answer can be made again without storing
    // the command twice.
    hv::RelayWrite write{QStringLiteral("INSERT INTO T_HVGAMECOMMANDS (CommandUniqueID, MatchUniqueID, PlayerUniqueID, "
                                        "DateTime, CommandTxt, RecipientUniqueID, AcceptedBln) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (CommandUniqueID) DO NOTHING"),
                         {commandID, vsMatchID, vsSenderID, hv::RelayTimeStamp(), vsCommandTxt, opponent->UniqueID, 0},
                         QStringLiteral("A game command to %1 could not be stored on the main server.")
                             .arg(opponent->UniqueUserName)};
    // The runner reports a failure in its box; commands that wait go first,
    // so that the opponent reads them in order.
    switch (hv::SendRelayWrite(std::move(write))) {
    case hv::RelaySend::Stored:
    case hv::RelaySend::Queued: return true;
    case hv::RelaySend::NotSent: return false;
    case hv::RelaySend::Uncertain: break;
    }
    // It went out and no answer came: it may be stored, so it is not taken
    // back; it is written again until the server answers.
    hv::WriteDialogueLine(QStringLiteral("The main server did not confirm your command to %1: it will be stored "
                                         "when the server answers again.")
                              .arg(opponent->UniqueUserName),
                          hv::colour::Red);
    return true;
}

bool FW_Send_Message(const QString& vsRecipientID, const QString& vsSenderID, const QString& vsMessageTxt)
{
    const QString messageID = CreateGUID();
    if (messageID.isEmpty()) {
        hv::ShowErrorBox(kSource, QStringLiteral("FW_Send_Message"), hv::err::InvalidProcedureCall,
                         QStringLiteral("No new identifier could be made"));
        return false;
    }
    // The text is a bound value: it is stored exactly as typed, quotes and all.
    // Written as a game command is: a write that got no answer is made again.
    hv::RelayWrite write{QStringLiteral("INSERT INTO T_HVMESSAGES (MessageUniqueID, RecipientUniqueID, "
                                        "SenderUniqueID, DateTime, MessageTxt) VALUES (?, ?, ?, ?, ?) "
                                        "ON CONFLICT (MessageUniqueID) DO NOTHING"),
                         {messageID, vsRecipientID, vsSenderID, hv::RelayTimeStamp(), vsMessageTxt},
                         QStringLiteral("A message could not be stored on the main server.")};
    switch (hv::SendRelayWrite(std::move(write))) {
    case hv::RelaySend::Stored:
    case hv::RelaySend::Queued: return true;
    case hv::RelaySend::NotSent: return false;
    case hv::RelaySend::Uncertain: break;
    }
    hv::WriteDialogueLine(
        QStringLiteral("The main server did not confirm your message: it will be stored when the server answers again."),
        hv::colour::Red);
    return true;
}

void FW_Delete_GameCommands(const QString& vsRecipientID)
{
    RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVGAMECOMMANDS WHERE RecipientUniqueID = ?"), {vsRecipientID});
}

namespace {
// Whether this run has not claimed a row of that identifier from the table
// before. A sender whose write got no answer writes the row again; when the
// first write was stored after all and claimed meanwhile, the row comes twice.
bool firstClaim(const hv::RelayTable& t, const QString& rowID)
{
    static QHash<QString, QStringList> claimed; // the latest per table
    QStringList& ids = claimed[QLatin1String(t.table)];
    if (ids.contains(rowID))
        return false;
    ids.append(rowID);
    if (ids.size() > 256)
        ids.removeFirst();
    return true;
}
} // namespace

bool hv::ClaimRelayRows(const RelayTable& t, const QString& recipientID,
                        const std::function<void(const RelayRow& row)>& handle, QString* error)
{
    // The names and the length are this program's own constants; only the
    // identifiers are bound values. SUBSTR and LENGTH count characters on
    // both engines.
    const QString text =
        t.maxTextLength > 0
            ? QStringLiteral("SUBSTR(%1, 1, %2), LENGTH(%1)").arg(QLatin1String(t.textColumn)).arg(t.maxTextLength)
            : QStringLiteral("%1, 0").arg(QLatin1String(t.textColumn));
    const QString match = *t.matchColumn ? QLatin1String(t.matchColumn) : QStringLiteral("''");
    const QString select =
        QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 WHERE %6RecipientUniqueID = ? ORDER BY RelaySeq")
            .arg(QLatin1String(t.idColumn), QLatin1String(t.senderColumn), text, match, QLatin1String(t.table),
                 QLatin1String(t.condition));
    const QString remove =
        QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(QLatin1String(t.table), QLatin1String(t.idColumn));
    const auto rows = RunSQL(select, {recipientID});
    if (!rows)
        return false; // the link is gone: the runner has said so
    if (!rows->IsOpen()) {
        if (error)
            *error = rows->ErrorText();
        return false;
    }
    if (rows->RecordCount() <= 0)
        return true;
    for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext()) {
        const QString rowID = rows->Fields(0).toString();
        RelayRow row;
        row.senderID = rows->Fields(1).toString();
        const QString stored = rows->Fields(2).toString();
        row.cut = t.maxTextLength > 0 && rows->Fields(3).toLongLong() > stored.size();
        // Never more than the table allows (the server counts a character
        // outside the BMP once, the text twice), and no half pair at the end.
        if (t.maxTextLength > 0 && stored.size() > t.maxTextLength) {
            qsizetype keep = t.maxTextLength;
            if (stored.at(keep - 1).isHighSurrogate())
                --keep;
            row.text = stored.left(keep).trimmed();
            row.cut = true;
        } else {
            row.text = stored.trimmed();
        }
        row.matchID = rows->Fields(4).toString();
        bool ok = false;
        const int removed = RunSQLNoRecords(remove, {rowID}, &ok);
        if (!ok)
            break;
        if (removed == 1 && firstClaim(t, rowID))
            handle(row);
    }
    return true;
}
