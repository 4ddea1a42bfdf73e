#pragma once
// What the board and the peer link need of each other, without linking each
// other: the peer library installs its command sender here, and the match
// layer tells the peer library which link carries the current match.
#include <QString>
#include <functional>

namespace hv {
class SocketElement;
}

// The command types of SendCommand (GameCommandType).
inline constexpr int gcNewGame = 0;   // "|-NG-|"
inline constexpr int gcMovePiece = 1; // "|-MP-|"
inline constexpr int gcEndGame = 2;   // "|-EG-|" (concession)
inline constexpr int gcCheck = 3;     // "|-CK-|"
inline constexpr int gcCheckMate = 4; // "|-CM-|"
inline constexpr int gcCastle = 5;    // "|-CL-|"
inline constexpr int gcStaleMate = 6; // "|-SM-|"

namespace hv {
// What became of a command given to the sender.
enum class CommandSend {
    Sent,        // written to the link, or stored on the relay
    NotSent,     // surely not sent: nothing reaches the opponent
    Unconfirmed, // a relay write got no answer or found no server: it waits to be written again
};

using GameCommandSender = std::function<CommandSend(hv::SocketElement* sckrSocket, int viCommandType,
                                                    bool vbSomeOneBehindFirewall, const QString& vsGameID,
                                                    const QString& vsParameter)>;

// Installs the sender (an empty function removes it).
void SetGameCommandSender(GameCommandSender sender);
} // namespace hv

// Sends one command through the installed sender and gives its outcome;
// NotSent when none is installed.
hv::CommandSend SendCommand(hv::SocketElement* sckrSocket, int viCommandType, bool vbSomeOneBehindFirewall,
                            const QString& vsGameID, const QString& vsParameter);

namespace hv {
// The game link of the current match (nullptr between matches and for a match
// without a link). The peer library never hands that element to another link
// and never closes it as belonging to no match.
using MatchLinkQuery = std::function<SocketElement*()>;
// Installs the query (an empty function removes it: no link is a match's).
void SetMatchLinkQuery(MatchLinkQuery query);
SocketElement* CurrentMatchLink();
} // namespace hv
