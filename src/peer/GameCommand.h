#pragma once
// Sends one command of the game protocol to the opponent: over the match's
// game link, or as a relay row when either player is behind a firewall.
#include "PeerLink.h"

#include <QString>

namespace hv {
class SocketElement;
}

class GameCommand {
public:
    // The command's text: "|-NG-|" + the active profile's identifier +
    // "|-NG-|", "|-MP-|" + move + "|-MP-|", "|-EG-|", "|-CK-|", "|-CM-|",
    // "|-CL-|" + castling + "|-CL-|", "|-SM-|"; the empty text for any other
    // type. vsParameter counts for types 1 and 5 only. A new-game text needs
    // gMyProfile; without it ok (when given) becomes false.
    static QString CommandText(int viCommandType, const QString& vsParameter, bool* ok = nullptr);

    // Sends the text raw on sckrSocket (no length, no terminator), or, when
    // vbSomeOneBehindFirewall is true, stores it through FW_Send_GameCommand
    // and leaves the link untouched. An unknown type sends nothing. A failed
    // send closes the match's link (never a listening element) and shows one
    // error box. The outcome: sent, not sent (a failed send, a relay row
    // that could not be stored, an unknown type), or unconfirmed (a relay
    // write that got no answer and waits to be written again).
    hv::CommandSend SendCommand(hv::SocketElement* sckrSocket, int viCommandType, bool vbSomeOneBehindFirewall,
                     const QString& vsGameID, const QString& vsParameter);
};

// Installs GameCommand::SendCommand as the board's command sender.
namespace hv {
void InstallGameCommandSender();
} // namespace hv
