#include "modFirewallFunctions.h"

#include "ContactList.h"
#include "ErrorBox.h"
#include "GUID.h"
#include "MainSurface.h"
#include "RelayOutbox.h"
#include "UserProfile.h"
#include "modFunctions.h"
#include "modMain.h"

#include <QDateTime>

namespace {
const QString kSource = QStringLiteral("modFirewallFunctions");

hv::RefusedRelayCommandHandler& refusedHandler()
{
    static hv::RefusedRelayCommandHandler handler;
    return handler;
}

hv::LostRelayCommandHandler& lostHandler()
{
    static hv::LostRelayCommandHandler handler;
    return handler;
}

// A command of the match whose stored row went before its release: it never
// reaches the opponent, as over a lost link.
void commandLost(const QString& matchID, const QString& line)
{
    // A copy: the handler may be replaced while it runs.
    if (const hv::LostRelayCommandHandler handler = lostHandler())
        handler(matchID);
    else
        hv::WriteDialogueLine(line, hv::colour::Red);
}

// What a command tells its recipient, as a question names it should it be lost.
QString commandName(const QString& text, const QString& recipient)
{
    struct Name {
        const char* marker;
        const char* words;
    };
    static const Name kNames[] = {
        {"|-NG-|", "your challenge to %1"},   {"|-MP-|", "your move to %1"},
        {"|-CL-|", "your castling to %1"},    {"|-EG-|", "your concession to %1"},
        {"|-CK-|", "your check to %1"},       {"|-CM-|", "your checkmate to %1"},
        {"|-SM-|", "your stalemate to %1"},
    };
    for (const Name& name : kNames) {
        if (text.startsWith(QLatin1String(name.marker)))
            return QString::fromLatin1(name.words).arg(recipient);
    }
    return QStringLiteral("your game command to %1").arg(recipient);
}
} // namespace

void hv::SetRefusedRelayCommandHandler(RefusedRelayCommandHandler handler)
{
    refusedHandler() = std::move(handler);
}

void hv::SetLostRelayCommandHandler(LostRelayCommandHandler handler) { lostHandler() = std::move(handler); }

QString hv::RelayTimeStamp()
{
    static QDateTime last;
    QDateTime now = QDateTime::currentDateTimeUtc();
    if (last.isValid() && now <= last)
        now = last.addMSecs(1);
    last = now;
    return now.toString(Qt::ISODateWithMs);
}

hv::CommandSend FW_Send_GameCommand(const QString& vsMatchID, const QString& vsSenderID, const QString& vsCommandTxt)
{
    const QString procedure = QStringLiteral("FW_Send_GameCommand");
    const hv::UserProfilePtr opponent = gOpponentProfile;
    if (!opponent) {
        hv::ShowErrorBox(kSource, procedure, hv::NotSetError());
        return hv::CommandSend::NotSent;
    }
    const QString commandID = CreateGUID();
    if (commandID.isEmpty()) {
        hv::ShowErrorBox(kSource, procedure, hv::err::InvalidProcedureCall,
                         QStringLiteral("No new identifier could be made"));
        return hv::CommandSend::NotSent;
    }
    // The row is named by its own identifier and left alone when it is there
    // already: a write that got no answer can be made again without storing
    // the command twice. It is stored as accepted, which no poll takes, and
    // then handed to the opponent: a write made again can never meet a row
    // the opponent has claimed already, so no client plays the command twice,
    // also one that does not look for repeated rows.
    hv::RelayWrite write{QStringLiteral("INSERT INTO T_HVGAMECOMMANDS (CommandUniqueID, MatchUniqueID, PlayerUniqueID, "
                                        "DateTime, CommandTxt, RecipientUniqueID, AcceptedBln) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (CommandUniqueID) DO NOTHING"),
                         {commandID, vsMatchID, vsSenderID, hv::RelayTimeStamp(), vsCommandTxt, opponent->UniqueID, 1},
                         QStringLiteral("A game command to %1 could not be stored on the main server.")
                             .arg(opponent->UniqueUserName),
                         QStringLiteral("UPDATE T_HVGAMECOMMANDS SET AcceptedBln = 0 WHERE CommandUniqueID = ?"),
                         {commandID},
                         QStringLiteral("DELETE FROM T_HVGAMECOMMANDS WHERE CommandUniqueID = ? AND AcceptedBln = 1"),
                         {commandID},
                         commandName(vsCommandTxt, opponent->UniqueUserName),
                         vsMatchID,
                         {}};
    // A concession goes out even when a move ahead of it is taken back.
    write.standsAlone = vsCommandTxt.startsWith(QLatin1String("|-EG-|"));
    // A move or castling the server refuses is taken back with a line that
    // says it could not be sent: no box keeps it on the board meanwhile.
    write.refusalBox =
        !vsCommandTxt.startsWith(QLatin1String("|-MP-|")) && !vsCommandTxt.startsWith(QLatin1String("|-CL-|"));
    write.unknownLine = QStringLiteral("The main server did not confirm your command to %1, and it could not be "
                                       "withdrawn: whether %1 receives it is not known.")
                            .arg(opponent->UniqueUserName);
    write.lost = [vsMatchID, line = write.refusedLine]() { commandLost(vsMatchID, line); };
    write.refused = [vsMatchID, vsCommandTxt, line = write.refusedLine]() {
        // A copy: the handler may be replaced while it runs.
        if (const hv::RefusedRelayCommandHandler handler = refusedHandler())
            return handler(vsMatchID, vsCommandTxt, line);
        hv::WriteDialogueLine(line, hv::colour::Red);
        return hv::RelayRefusal::Told;
    };
    // The runner reports a failure in its box; commands that wait go first,
    // so that the opponent reads them in order.
    const QString unknownLine = write.unknownLine;
    switch (hv::SendRelayWrite(std::move(write))) {
    case hv::RelaySend::Stored: return hv::CommandSend::Sent;
    case hv::RelaySend::Queued: return hv::CommandSend::Unconfirmed; // behind writes that wait
    case hv::RelaySend::NotSent: return hv::CommandSend::NotSent;
    case hv::RelaySend::Unsettled:
        // Its row may have been handed on: it stays made, nothing waits.
        hv::WriteDialogueLine(unknownLine, hv::colour::Red);
        return hv::CommandSend::Unconfirmed;
    case hv::RelaySend::Lost:
        // Nothing reaches the opponent: the match's link is lost.
        commandLost(vsMatchID, QStringLiteral("A game command to %1 could not be stored on the main server.")
                                   .arg(opponent->UniqueUserName));
        return hv::CommandSend::NotSent;
    case hv::RelaySend::Held:
        // Not stored yet, and stored as soon as the server answers: the
        // opponent reads it then, as any relayed command, so it is not taken
        // back.
        hv::WriteDialogueLine(QStringLiteral("The main server cannot be reached: your command to %1 will be stored "
                                             "when it answers again.")
                                  .arg(opponent->UniqueUserName),
                              hv::colour::Red);
        return hv::CommandSend::Unconfirmed;
    case hv::RelaySend::Uncertain: break;
    }
    // It went out and no answer came: it may be stored, so it is not taken
    // back; it is written again until the server answers.
    hv::WriteDialogueLine(QStringLiteral("The main server did not confirm your command to %1: it will be stored "
                                         "when the server answers again.")
                              .arg(opponent->UniqueUserName),
                          hv::colour::Red);
    return hv::CommandSend::Unconfirmed;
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
    // The table has no column that keeps a row from its recipient, so a text
    // whose first write was stored and shown meanwhile may come twice to a
    // client that does not look for repeated rows.
    const std::shared_ptr<ContactList> contacts = gContactList;
    const hv::UserProfilePtr recipient = contacts ? contacts->GetUserProfileFromUniqueID(vsRecipientID) : nullptr;
    hv::RelayWrite write{QStringLiteral("INSERT INTO T_HVMESSAGES (MessageUniqueID, RecipientUniqueID, "
                                        "SenderUniqueID, DateTime, MessageTxt) VALUES (?, ?, ?, ?, ?) "
                                        "ON CONFLICT (MessageUniqueID) DO NOTHING"),
                         {messageID, vsRecipientID, vsSenderID, hv::RelayTimeStamp(), vsMessageTxt},
                         QStringLiteral("A message could not be stored on the main server."),
                         {},
                         {},
                         {},
                         {},
                         recipient ? QStringLiteral("your message to %1").arg(recipient->UniqueUserName)
                                   : QStringLiteral("your message"),
                         {},
                         {}};
    switch (hv::SendRelayWrite(std::move(write))) {
    case hv::RelaySend::Stored:
    case hv::RelaySend::Queued:
    case hv::RelaySend::Unsettled: return true;
    case hv::RelaySend::NotSent:
    case hv::RelaySend::Lost: return false;
    case hv::RelaySend::Held:
        hv::WriteDialogueLine(
            QStringLiteral("The main server cannot be reached: your message will be stored when it answers again."),
            hv::colour::Red);
        return true;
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

void hv::DeleteStagedGameCommands(const QString& senderID)
{
    // One that waits in the outbox may still be handed over: it is left.
    if (hv::RelayWritesWaiting())
        return;
    RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVGAMECOMMANDS WHERE PlayerUniqueID = ? AND AcceptedBln = 1"),
                    {senderID});
}
