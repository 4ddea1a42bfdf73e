#include "ChatDelivery.h"

#include "Chat.h"
#include "ContactList.h"
#include "MainSurface.h"
#include "PeerSockets.h"
#include "SocketElement.h"
#include "StatementOutcome.h"
#include "modFirewallFunctions.h"
#include "modLookups.h"
#include "modMain.h"

#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

namespace {

const QString kServer = QStringLiteral("Server");
const QString kConnect = QStringLiteral("Connect");

// The links of sckChatConnect whose other end is known to read them (by
// element, with the socket of the link): the main server showed the user at
// the address they come from, or the other client has sent a text on them.
QHash<int, QPointer<QTcpSocket>>& readLinks()
{
    static QHash<int, QPointer<QTcpSocket>> links;
    return links;
}

// Whether `links` holds the link that element `index` carries now (not an
// earlier one of the same element).
bool holdsCurrentLink(const QHash<int, QPointer<QTcpSocket>>& links, int index)
{
    const hv::SocketElement* element = sckChatConnect(index);
    const auto it = links.constFind(index);
    return element && it != links.constEnd() && it->data() && it->data() == element->Socket();
}

bool knownRead(int index) { return holdsCurrentLink(readLinks(), index); }

// The links of sckChatConnect tried on trust (the main server gave no answer
// to whom the other end puts them) that carry a text the other end has not
// been heard on since. Its client reads a link it accepted only once the main
// server names the player it comes from; until then whatever comes on it
// waits unread, and the chat protocol has nothing between two texts: a
// second text on such a link would be read with the first as one. The later
// texts go through the main server until the other end is heard.
QHash<int, QPointer<QTcpSocket>>& linksWithUnreadText()
{
    static QHash<int, QPointer<QTcpSocket>> links;
    return links;
}

bool carriesUnreadText(int index) { return holdsCurrentLink(linksWithUnreadText(), index); }

void noteRead(int index)
{
    linksWithUnreadText().remove(index);
    if (const hv::SocketElement* element = sckChatConnect(index); element && element->Socket())
        readLinks().insert(index, element->Socket());
}

void writeSaid(const QString& myName, const QString& text)
{
    hv::WriteDialogueLine(myName + QStringLiteral(" Said: "), hv::colour::Blue);
    hv::WriteDialogueLine(text, hv::colour::Black);
}

QHostAddress plainAddress(const QString& text)
{
    const QHostAddress address(text);
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// Addresses that are used only inside one site and that a router puts its
// own public address in place of on the way out.
bool privateAddress(const QHostAddress& address)
{
    static const QList<QPair<QHostAddress, int>> networks = {
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),
        QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
        QHostAddress::parseSubnet(QStringLiteral("fe80::/10")),
    };
    for (const auto& network : networks) {
        if (address.isInSubnet(network))
            return true;
    }
    return false;
}

enum class Reader { User, Other, Unknown };

// Whom the other client puts the link to: the one player whose row holds the
// address the link comes from (the user, someone else, or nobody: then it
// closes the link unread). Unknown when the main server gave no answer.
Reader readerOf(hv::SocketElement* element, const hv::UserProfilePtr& me)
{
    const QString seen = hv::SeenLinkAddress(element->LocalIP(), element->RemoteHostIP(), me->CurrentIPAddress);
    if (seen.isEmpty())
        return Reader::Other;
    hv::StatementOutcomes outcomes(hv::StatementOutcomes::Failures::Kept);
    // The look-up can wait for the main server; other handlers run meanwhile.
    const hv::UserProfilePtr player = GetUserProfileFromMainServerFromCurrentIPAddress(seen);
    if (outcomes.AnyFailed())
        return Reader::Unknown;
    return player && player->UniqueID.compare(me->UniqueID, Qt::CaseInsensitive) == 0 ? Reader::User
                                                                                         : Reader::Other;
}

// The contact's address and firewall flag as its row holds them now; false
// when the main server gave no answer (or the row is gone): the list's stay.
bool readContactRow(const hv::UserProfilePtr& contact)
{
    hv::StatementOutcomes outcomes(hv::StatementOutcomes::Failures::Kept);
    // The look-up can wait for the main server; other handlers run meanwhile.
    const hv::UserProfilePtr row = GetUserProfileFromMainServerFromUniqueID(contact->UniqueID);
    if (!row || outcomes.AnyFailed())
        return false;
    contact->CurrentIPAddress = row->CurrentIPAddress;
    contact->BehindFirewall = row->BehindFirewall;
    return true;
}

hv::SocketElement* openLinkOf(const hv::UserProfilePtr& contact)
{
    if (contact->SocketIndex <= 0)
        return nullptr;
    hv::SocketElement* element = contact->SocketName == kServer    ? sckChatServer(contact->SocketIndex)
                                 : contact->SocketName == kConnect ? sckChatConnect(contact->SocketIndex)
                                                                   : nullptr;
    return element && element->State() == hv::WsConnected ? element : nullptr;
}

// Whether the contact's open link goes to (or came from) the address the
// contact's row holds.
bool linkAtRowAddress(const hv::SocketElement* element, const hv::UserProfilePtr& contact)
{
    const QHostAddress row = plainAddress(contact->CurrentIPAddress);
    return !row.isNull() && row == plainAddress(element->RemoteHostIP());
}

enum class LinkUse {
    None,   // the text goes through the main server
    Read,   // the other end is known to read the link
    OnTrust // the main server gave no answer: the link is tried as it is
};

// The link the text may go on, once the contact's row has been read: its open
// link while that goes to the address the row holds now (one to another
// address is closed unused: someone else may hold that address now), else a
// new link to that address, once the other end is known to read it; none
// when the text must go through the main server (the row says the contact is
// behind a firewall). When the main server gives no answer, the list's
// address and flag stand, and the open link is tried as it is.
LinkUse linkUse(const hv::UserProfilePtr& contact, const hv::UserProfilePtr& me)
{
    const bool rowRead = readContactRow(contact);
    if (hv::SocketElement* open = openLinkOf(contact); rowRead && open && !linkAtRowAddress(open, contact)) {
        open->Close();
        // Closing forgets the binding; a link gone all the same leaves none.
        contact->SocketName.clear();
        contact->SocketIndex = 0;
        contact->SocketPort = 0;
    }
    if (contact->BehindFirewall)
        return LinkUse::None;
    if (contact->SocketIndex == 0) {
        // Only opens the link (SendMessage with an empty text).
        if (!SendMessage(contact->UniqueID, QString()))
            return LinkUse::None;
    }
    hv::SocketElement* element = openLinkOf(contact);
    if (!element)
        return LinkUse::None; // a dead link: the text goes through the main server until it is repaired
    if (contact->SocketName == kServer || knownRead(contact->SocketIndex))
        return LinkUse::Read;
    // A text taken on trust may still wait unread on it: this one would be
    // read together with it.
    if (carriesUnreadText(contact->SocketIndex))
        return LinkUse::None;
    const int index = contact->SocketIndex;
    const Reader reader = readerOf(element, me);
    if (reader == Reader::Other) {
        // The other client would drop the text unread, or show it in another
        // player's name: the link is of no use.
        element->Close();
        return LinkUse::None;
    }
    // The look-up waited: the link may have gone meanwhile.
    if (openLinkOf(contact) != element)
        return LinkUse::None;
    if (reader == Reader::Unknown)
        return LinkUse::OnTrust;
    noteRead(index);
    return LinkUse::Read;
}

void onLinkClosed(hv::SocketElement* element)
{
    if (!element)
        return;
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        if (sckChatConnect(i) == element) {
            readLinks().remove(i);
            linksWithUnreadText().remove(i);
        }
    }
}

} // namespace

hv::ChatSend hv::SendChatText(const hv::UserProfilePtr& contact, const hv::UserProfilePtr& me, const QString& text)
{
    if (!contact || !me)
        return ChatSend::Failed;
    const LinkUse use = linkUse(contact, me);
    const int index = contact->SocketIndex;
    if (use != LinkUse::None && SendMessage(contact->UniqueID, text)) {
        if (use == LinkUse::OnTrust && contact->SocketName == kConnect) {
            if (const hv::SocketElement* element = sckChatConnect(index); element && element->Socket())
                linksWithUnreadText().insert(index, element->Socket());
        }
        writeSaid(me->UniqueUserName, text);
        return ChatSend::Said;
    }
    if (FW_Send_Message(contact->UniqueID, me->UniqueID, text)) {
        writeSaid(me->UniqueUserName, text);
        return ChatSend::Said;
    }
    return ChatSend::Failed;
}

void hv::NoteChatLinkHeard(const QString& socketName, int socketIndex)
{
    if (socketName == kConnect && socketIndex > 0)
        noteRead(socketIndex);
}

QString hv::SeenLinkAddress(const QString& localAddress, const QString& remoteAddress, const QString& rowAddress)
{
    const QHostAddress local = plainAddress(localAddress);
    const QHostAddress remote = plainAddress(remoteAddress);
    if (local.isNull())
        return {};
    const bool leavesSite = privateAddress(local) && !privateAddress(remote) && !remote.isLoopback();
    if (!leavesSite)
        return local.toString();
    // The router's address: the user's row holds it only when it is public.
    const QHostAddress row = plainAddress(rowAddress);
    if (row.isNull() || row.isLoopback() || privateAddress(row))
        return {};
    return row.toString();
}

void hv::InstallChatDeliveryWatch()
{
    static bool installed = false;
    if (!installed)
        hv::AddLinkClosedHandler(onLinkClosed);
    installed = true;
}

void hv::ResetChatDelivery()
{
    readLinks().clear();
    linksWithUnreadText().clear();
}
