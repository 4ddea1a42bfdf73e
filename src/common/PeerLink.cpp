#include "PeerLink.h"

namespace {
// The send that runs now has been reported as not sent.
bool sNotSent = false;

hv::GameCommandSender& installedSender()
{
    static hv::GameCommandSender sender;
    return sender;
}

hv::MatchLinkQuery& installedMatchLinkQuery()
{
    static hv::MatchLinkQuery query;
    return query;
}
} // namespace

void hv::SetGameCommandSender(hv::GameCommandSender sender) { installedSender() = std::move(sender); }

bool SendCommand(hv::SocketElement* sckrSocket, int viCommandType, bool vbSomeOneBehindFirewall,
                 const QString& vsGameID, const QString& vsParameter)
{
    // A copy, so that a sender that replaces itself while it runs stays alive.
    const hv::GameCommandSender sender = installedSender();
    if (!sender)
        return false;
    // A send can wait (relay retries) and another send can run inside it:
    // each keeps its own outcome.
    const bool outer = sNotSent;
    sNotSent = false;
    sender(sckrSocket, viCommandType, vbSomeOneBehindFirewall, vsGameID, vsParameter);
    const bool sent = !sNotSent;
    sNotSent = outer;
    return sent;
}

void hv::ReportCommandNotSent() { sNotSent = true; }

void hv::SetMatchLinkQuery(MatchLinkQuery query) { installedMatchLinkQuery() = std::move(query); }

hv::SocketElement* hv::CurrentMatchLink()
{
    const MatchLinkQuery query = installedMatchLinkQuery();
    return query ? query() : nullptr;
}
