#pragma once
// What the board and the match set-up need of the peer link. The board does
// not link the peer library: the peer library installs its sender here.
#include <QString>
#include <functional>

namespace hv {
class SocketElement;
}

// Command types of SendCommand.
namespace GameCommandType {
constexpr int NewGame = 0;   // "|-NG-|"
constexpr int MovePiece = 1; // "|-MP-|"
constexpr int EndGame = 2;   // "|-EG-|" (concession)
constexpr int Check = 3;     // "|-CK-|"
constexpr int CheckMate = 4; // "|-CM-|"
constexpr int Castle = 5;    // "|-CL-|"
constexpr int StaleMate = 6; // "|-SM-|"
} // namespace GameCommandType

using GameCommandSender = std::function<void(hv::SocketElement* sckrSocket, int viCommandType,
                                             bool vbSomeOneBehindFirewall, const QString& vsGameID,
                                             const QString& vsParameter)>;

// Installs the sender (an empty function removes it).
void SetGameCommandSender(GameCommandSender sender);

// Sends one command through the installed sender; nothing when none is
// installed. Reports no outcome.
void SendCommand(hv::SocketElement* sckrSocket, int viCommandType, bool vbSomeOneBehindFirewall,
                 const QString& vsGameID, const QString& vsParameter);
