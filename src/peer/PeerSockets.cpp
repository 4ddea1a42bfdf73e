// Placeholder until the listeners and links are built: the hand-over hooks
// are stored, no element beyond 0 exists and no link can be opened.
#include "PeerSockets.h"

#include "SocketElement.h"

#include <vector>

namespace {
hv::GameCommandHandler gHandler;
hv::ChatTextHandler gChatHandler;
std::vector<hv::LinkClosedHandler> gClosedHandlers;

hv::SocketElement* elementZero(int which)
{
    static hv::SocketElement* zero[4] = {new hv::SocketElement(0), new hv::SocketElement(0),
                                         new hv::SocketElement(0), new hv::SocketElement(0)};
    return zero[which];
}
} // namespace

namespace hv {
void SetGameCommandHandler(GameCommandHandler handler) { gHandler = std::move(handler); }
void SubmitRelayCommandText(const QString&, const QString&) {}
void AddLinkClosedHandler(LinkClosedHandler handler) { gClosedHandlers.push_back(std::move(handler)); }
void SetChatTextHandler(ChatTextHandler handler) { gChatHandler = std::move(handler); }
} // namespace hv

hv::SocketElement* sckServer(int index) { return index == 0 ? elementZero(0) : nullptr; }
hv::SocketElement* sckConnect(int index) { return index == 0 ? elementZero(1) : nullptr; }
hv::SocketElement* sckChatServer(int index) { return index == 0 ? elementZero(2) : nullptr; }
hv::SocketElement* sckChatConnect(int index) { return index == 0 ? elementZero(3) : nullptr; }
void ListenerSetUp() {}
void CloseAllSockets() {}
int ConnectGameSocket(const QString&, int) { return -1; }
int ConnectChatSocket(const QString&, int) { return -1; }
