// Chat links on the peer link: received chat text handed to the chat layer,
// and an accepted chat link bound to the contact whose address it comes from.
#include "SocketHub.h"

#include "ContactList.h"
#include "modFileStuff.h"
#include "modLookups.h"
#include "PeerReports.h"
#include "ServerOutage.h"

#include <QTimer>

#include <algorithm>

namespace hv::sockets {

namespace {

void bindChatLink(int index, const hv::UserProfilePtr& contact, const QString& address)
{
    Slot& s = hub().arrays[ChatServer][index];
    // The contact's older link is closed: a text is never sent on it again.
    const int oldArray = contact->SocketName == QStringLiteral("Server")    ? ChatServer
                         : contact->SocketName == QStringLiteral("Connect") ? ChatConnect
                                                                            : -1;
    if (oldArray >= 0 && !(oldArray == ChatServer && contact->SocketIndex == index)) {
        if (Slot* old = slotOf(oldArray, contact->SocketIndex); old && old->open)
            old->element->Close();
    }
    // Nobody else keeps pointing at this element from an older link.
    clearChatBindings(ChatServer, index, contact);
    contact->CurrentIPAddress = address;
    contact->SocketPort = s.element->LocalPort();
    contact->SocketIndex = index;
    contact->SocketName = QStringLiteral("Server");
    s.bound = true;
}

// Retried this long after a look-up that failed or had to wait its turn.
constexpr qint64 kLookUpRetryMs = 1000;

enum class LookUp { Found, Nobody, Failed };

// The player at the address. A main server that does not answer is a failure
// (reported once with the other periodic reads, the link kept to try again),
// never "nobody".
LookUp lookUpPeer(const QString& address, hv::UserProfilePtr* peer)
{
    hv::PeriodicServerTick tick(QStringLiteral("chat link look-ups"));
    if (tick.Skipped())
        return LookUp::Failed;
    *peer = GetUserProfileFromMainServerFromCurrentIPAddress(address);
    if (tick.StatementFailed())
        return LookUp::Failed;
    return *peer ? LookUp::Found : LookUp::Nobody;
}

} // namespace

void clearChatBindings(int array, int index, const hv::UserProfilePtr& except)
{
    const std::shared_ptr<ContactList> contacts = gContactList;
    if (!contacts)
        return;
    const QString name = chatSocketName(array);
    for (const hv::UserProfilePtr& c : contacts->Contacts()) {
        if (c && c != except && c->SocketName == name && c->SocketIndex == index) {
            c->SocketName.clear();
            c->SocketIndex = 0;
            c->SocketPort = 0;
        }
    }
}

void onChatData(int array, int index)
{
    Slot& s = hub().arrays[array][index];
    hv::SocketElement* element = s.element;
    const quint64 generation = s.generation;
    const QString name = chatSocketName(array);
    auto closeLink = [&](const QString& why) {
        hv::LogPeerEvent(hv::PeerOf(element->RemoteHostIP()),
                         QStringLiteral("Peer link: closed the chat link ") + QLatin1String(arrayName(array)) +
                             QStringLiteral("(") + QString::number(index) + QStringLiteral(") from ") +
                             element->RemoteHostIP() + QStringLiteral(": ") + why);
        element->Close();
    };
    // Until an accepted link's peer is known, its text waits.
    if (array == ChatServer && !s.bound)
        return;
    while (s.open && s.generation == generation && element->BytesReceived() > 0) {
        const std::shared_ptr<ContactList> contacts = gContactList;
        const hv::UserProfilePtr contact =
            contacts ? contacts->GetUserProfileFromSocketIndexAndName(name, index) : nullptr;
        const hv::ChatTextHandler handler = hub().chatHandler;
        if (!contact || !handler)
            return closeLink(QStringLiteral("its text belongs to no contact"));
        // One read is one text, and no text is longer than the box holds:
        // what comes at once beyond that is dropped unread with the link.
        const QString from = element->RemoteHostIP();
        const bool tooMuch = element->BytesReceived() > hv::kChatReadBufferBytes;
        const QString text = tooMuch ? QString() : element->GetData();
        if (tooMuch || text.size() > hv::kMaxChatTextLength) {
            element->Close();
            hv::ReportPeerProblem(hv::PeerOf(from), QStringLiteral("Closed the chat link from ") + from +
                                                        QStringLiteral(": it sent more than %1 characters at once.")
                                                            .arg(hv::kMaxChatTextLength));
            return;
        }
        if (!text.isEmpty())
            handler(name, index, text);
    }
}

// The chat links whose peer is to be looked up again share one timer, set
// for the first of them: a link closed meanwhile leaves nothing behind.
void retryLookUps()
{
    Hub& h = hub();
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        Slot& s = h.arrays[ChatServer][i];
        if (s.lookUpRetryAt >= 0 && s.open && h.now() >= s.lookUpRetryAt) {
            s.lookUpRetryAt = -1;
            sckChatServer_Accepted(i);
        }
    }
    scheduleLookUpRetries();
}

void scheduleLookUpRetries()
{
    Hub& h = hub();
    qint64 first = -1;
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        const Slot& s = h.arrays[ChatServer][i];
        if (s.lookUpRetryAt >= 0 && s.open && (first < 0 || s.lookUpRetryAt < first))
            first = s.lookUpRetryAt;
    }
    if (first < 0)
        return h.lookUpRetries.stop();
    const int due = int(std::max<qint64>(0, first - h.now()));
    if (!h.lookUpRetries.isActive() || h.lookUpRetries.remainingTime() > due)
        h.lookUpRetries.start(due);
}

// The peer of an accepted chat link must be exactly one player on the main
// server, not one of the user's own profiles; a player who is no contact yet
// becomes one. Otherwise the link is closed. Each network has its peers
// looked up at most once a second; a link whose turn has not come, or whose
// look-up failed, is tried again a second later (the sweep closes it after
// the silent time-out, which a look-up the main server failed starts again).
void sckChatServer_Accepted(int index)
{
    Slot& s = hub().arrays[ChatServer][index];
    const quint64 generation = s.generation;
    const QString from = s.element->RemoteHostIP();
    auto stillThere = [&] { return s.open && s.generation == generation; };
    auto close = [&](const QString& why) {
        hv::LogPeerEvent(hv::PeerOf(from),
                         QStringLiteral("Peer link: closed the chat link from ") + from + QStringLiteral(": ") + why);
        s.element->Close();
    };
    if (!s.open || s.binding || s.bound)
        return;
    auto tryAgainLater = [&s] {
        s.lookUpRetryAt = hub().now() + kLookUpRetryMs;
        scheduleLookUpRetries();
    };
    if (!lookUpAllowed(ChatServer, networkOf(s)))
        return tryAgainLater();
    s.binding = true;
    // The look-up can wait for the main server; other handlers run meanwhile.
    hv::UserProfilePtr peer;
    const LookUp found = lookUpPeer(from, &peer);
    if (!stillThere())
        return;
    s.binding = false;
    if (found == LookUp::Failed) {
        // The main server gives no answer: the text that may wait on the link
        // is read once it does, however long that takes (a link the server
        // holds up counts as silent only from its last look-up made while the
        // server was away). A look-up put off while the server answers (it
        // came due inside another statement's wait) counts nothing.
        if (hv::MainServerFailing() || hv::MainServerInDoubt())
            s.silentSince = hub().now();
        return tryAgainLater();
    }
    if (found == LookUp::Nobody)
        return close(QStringLiteral("no single player has that address"));
    if (peer->GetUserProfileIndex() != 0)
        return close(QStringLiteral("the address is one of the user's own profiles"));
    std::shared_ptr<ContactList> contacts = gContactList;
    if (!contacts)
        return close(QStringLiteral("no contact list"));
    hv::UserProfilePtr contact = contacts->GetUserProfileFromUniqueID(peer->UniqueID);
    if (!contact) {
        const bool added = contacts->AddContactRefreshOff(peer);
        if (!stillThere())
            return;
        contacts = gContactList;
        contact = added && contacts ? contacts->GetUserProfileFromUniqueID(peer->UniqueID) : nullptr;
        if (!contact)
            return close(QStringLiteral("the player could not be added as a contact"));
    }
    bindChatLink(index, contact, peer->CurrentIPAddress);
    // A text that came during the look-up.
    if (s.element->BytesReceived() > 0)
        onChatData(ChatServer, index);
}

} // namespace hv::sockets

void sckChatServer_DataArrival(int Index, qint64 /*bytesTotal*/)
{
    if (hv::sockets::slotOf(hv::sockets::ChatServer, Index) && Index > 0)
        hv::sockets::onChatData(hv::sockets::ChatServer, Index);
}

void sckChatConnect_DataArrival(int Index, qint64 /*bytesTotal*/)
{
    if (hv::sockets::slotOf(hv::sockets::ChatConnect, Index) && Index > 0)
        hv::sockets::onChatData(hv::sockets::ChatConnect, Index);
}
