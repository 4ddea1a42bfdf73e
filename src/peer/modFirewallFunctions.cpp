#include "modFirewallFunctions.h"

#include "ErrorBox.h"
#include "GUID.h"
#include "UserProfile.h"
#include "modFunctions.h"

#include <QDateTime>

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
    // The statement runner reports its own failure in its box.
    return 1 == RunSQLNoRecords(QStringLiteral("INSERT INTO T_HVGAMECOMMANDS (CommandUniqueID, MatchUniqueID, PlayerUniqueID, "
                                   "DateTime, CommandTxt, RecipientUniqueID, AcceptedBln) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {commandID, vsMatchID, vsSenderID, hv::RelayTimeStamp(), vsCommandTxt, opponent->UniqueID, 0});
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
    return 1 == RunSQLNoRecords(QStringLiteral("INSERT INTO T_HVMESSAGES (MessageUniqueID, RecipientUniqueID, "
                                               "SenderUniqueID, DateTime, MessageTxt) VALUES (?, ?, ?, ?, ?)"),
                                {messageID, vsRecipientID, vsSenderID, hv::RelayTimeStamp(), vsMessageTxt});
}

void FW_Delete_GameCommands(const QString& vsRecipientID)
{
    RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVGAMECOMMANDS WHERE RecipientUniqueID = ?"), {vsRecipientID});
}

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
        if (removed == 1)
            handle(row);
    }
    return true;
}
