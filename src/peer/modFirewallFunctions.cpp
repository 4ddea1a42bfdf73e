#include "modFirewallFunctions.h"

#include "ErrorBox.h"
#include "GUID.h"
#include "UserProfile.h"
#include "modFunctions.h"

#include <QDateTime>

namespace {
const QString kSource = QStringLiteral("modFirewallFunctions");
} // namespace

QString RelayTimeStamp()
{
    static QDateTime last;
    QDateTime now = QDateTime::currentDateTimeUtc();
    if (last.isValid() && now <= last)
        now = last.addMSecs(1);
    last = now;
    return now.toString(Qt::ISODateWithMs);
}

void FW_Send_GameCommand(const QString& vsMatchID, const QString& vsSenderID, const QString& vsCommandTxt)
{
    const QString procedure = QStringLiteral("FW_Send_GameCommand");
    const UserProfilePtr opponent = gOpponentProfile;
    if (!opponent) {
        hv::ShowErrorBox(kSource, procedure, hv::err::ObjectVariableNotSet, hv::ObjectVariableNotSetText());
        return;
    }
    const QString commandID = CreateGUID();
    if (commandID.isEmpty()) {
        hv::ShowErrorBox(kSource, procedure, hv::err::InvalidProcedureCall,
                         QStringLiteral("No new identifier could be made"));
        return;
    }
    // The statement runner reports its own failure; the sender is not told.
    RunSQLNoRecords(QStringLiteral("INSERT INTO T_HVGAMECOMMANDS (CommandUniqueID, MatchUniqueID, PlayerUniqueID, "
                                   "DateTime, CommandTxt, RecipientUniqueID, AcceptedBln) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {commandID, vsMatchID, vsSenderID, RelayTimeStamp(), vsCommandTxt, opponent->UniqueID, 0});
}
