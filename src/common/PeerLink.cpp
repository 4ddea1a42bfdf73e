/*
 * Keeps the installed command sender and match-link query in function-local statics; each setter
 * replaces one, and each call goes through a copy.
 */
#include "PeerLink.h"

namespace {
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

hv::CommandSend SendCommand(hv::SocketElement* sckrSocket, int viCommandType, bool vbSomeOneBehindFirewall,
                            const QString& vsGameID, const QString& vsParameter)
{
    // A copy, so that a sender that replaces itself while it runs stays alive.
    const hv::GameCommandSender sender = installedSender();
    // An empty sender, including one removed by the setter, counts as none installed.
    if (!sender)
        return hv::CommandSend::NotSent;
    return sender(sckrSocket, viCommandType, vbSomeOneBehindFirewall, vsGameID, vsParameter);
}

void hv::SetMatchLinkQuery(MatchLinkQuery query) { installedMatchLinkQuery() = std::move(query); }

hv::SocketElement* hv::CurrentMatchLink()
{
    // Copied like the sender, so a query that reinstalls itself while it runs stays alive; with no
    // query there is no match link.
    const MatchLinkQuery query = installedMatchLinkQuery();
    return query ? query() : nullptr;
}
