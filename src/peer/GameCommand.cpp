#include "GameCommand.h"

#include "ErrorBox.h"
#include "MainSurface.h"
#include "modMain.h"
#include "SocketElement.h"
#include "UserProfile.h"
#include "modFirewallFunctions.h"

namespace {

QString framed(const char* marker, const QString& payload)
{
    const QString m = QLatin1String(marker);
    return m + payload + m;
}

} // namespace

QString GameCommand::CommandText(int viCommandType, const QString& vsParameter, bool* ok)
{
    if (ok)
        *ok = true;
    switch (viCommandType) {
    case gcNewGame: {
        const hv::UserProfilePtr me = gMyProfile;
        if (!me) {
            if (ok)
                *ok = false;
            return {};
        }
        return framed("|-NG-|", me->UniqueID);
    }
    case gcMovePiece: return framed("|-MP-|", vsParameter);
    case gcEndGame: return QStringLiteral("|-EG-|");
    case gcCheck: return QStringLiteral("|-CK-|");
    case gcCheckMate: return QStringLiteral("|-CM-|");
    case gcCastle: return framed("|-CL-|", vsParameter);
    case gcStaleMate: return QStringLiteral("|-SM-|");
    default: return {};
    }
}

hv::CommandSend GameCommand::SendCommand(hv::SocketElement* sckrSocket, int viCommandType,
                                         bool vbSomeOneBehindFirewall, const QString& vsGameID,
                                         const QString& vsParameter)
{
    // A failure closes the match's own link only: a relayed match keeps a
    // placeholder element (at the challenged side the game listener itself),
    // and nothing is sent over a relayed match's element at all.
    auto fail = [&](int number, const QString& description) {
        if (!vbSomeOneBehindFirewall && sckrSocket && sckrSocket->State() != hv::WsListening)
            sckrSocket->Close();
        hv::ShowErrorBox(QStringLiteral("GameCommand"), QStringLiteral("SendCommand"), number, description);
        return hv::CommandSend::NotSent;
    };

    bool ok = true;
    const QString text = CommandText(viCommandType, vsParameter, &ok);
    if (!ok)
        return fail(hv::err::ObjectVariableNotSet, hv::ObjectVariableNotSetText());
    if (text.isEmpty())
        return hv::CommandSend::NotSent; // not a command: nothing goes out

    if (vbSomeOneBehindFirewall) {
        const hv::UserProfilePtr me = gMyProfile;
        if (!me)
            return fail(hv::err::ObjectVariableNotSet, hv::ObjectVariableNotSetText());
        const hv::CommandSend stored = FW_Send_GameCommand(vsGameID, me->UniqueID, text);
        if (stored != hv::CommandSend::NotSent)
            return stored;
        // The runner has shown why. A move, a castling and a new game are
        // the caller's to explain (the move is taken back, the match does not
        // start); any other command is told here.
        const bool callerTells =
            viCommandType == gcMovePiece || viCommandType == gcCastle || viCommandType == gcNewGame;
        if (!callerTells) {
            const hv::UserProfilePtr opponent = gOpponentProfile;
            hv::WriteDialogueLine(QStringLiteral("A game command to %1 could not be stored on the main server.")
                                      .arg(opponent ? opponent->UniqueUserName : QString()),
                                  hv::colour::Red);
        }
        return hv::CommandSend::NotSent;
    }

    if (!sckrSocket)
        return fail(hv::err::ObjectVariableNotSet, hv::ObjectVariableNotSetText());
    if (!sckrSocket->SendData(text))
        return fail(sckrSocket->LastErrorNumber(), sckrSocket->LastErrorDescription());
    return hv::CommandSend::Sent;
}

void hv::InstallGameCommandSender()
{
    hv::SetGameCommandSender([](hv::SocketElement* sckrSocket, int viCommandType, bool vbSomeOneBehindFirewall,
                                const QString& vsGameID, const QString& vsParameter) {
        return GameCommand().SendCommand(sckrSocket, viCommandType, vbSomeOneBehindFirewall, vsGameID, vsParameter);
    });
}
