#include "Chat.h"

#include "ChatDelivery.h"
#include "ChatLinks.h"
#include "ContactList.h"
#include "ErrorBox.h"
#include "GUID.h"
#include "EngineAccounts.h"
#include "ListViewModel.h"
#include "MainSurface.h"
#include "PeerSockets.h"
#include "RelayPoll.h"
#include "Sound.h"
#include "SocketElement.h"
#include "UserProfile.h"
#include "modFirewallFunctions.h"
#include "modFunctions.h"
#include "modFileStuff.h"
#include "modLookups.h"
#include "modMain.h"
#include "Wait.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <algorithm>
#include <utility>

namespace {

const QString kServer = QStringLiteral("Server");
const QString kConnect = QStringLiteral("Connect");
constexpr int kChatPort = 3500;
constexpr int kChatFallbackPort = 3100;

hv::SocketElement* chatElement(const QString& socketName, int index)
{
    if (socketName == kServer)
        return sckChatServer(index);
    if (socketName == kConnect)
        return sckChatConnect(index);
    return nullptr;
}

void forgetLink(const hv::UserProfilePtr& contact)
{
    contact->SocketName.clear();
    contact->SocketIndex = 0;
    contact->SocketPort = 0;
}

// Every contact whose bookkeeping names that element forgets it, so that a
// text is never sent to, or credited to, a contact the element no longer
// belongs to.
void forgetElement(const QString& socketName, int index, const hv::UserProfilePtr& except = nullptr)
{
    const auto list = gContactList;
    if (!list || index <= 0)
        return;
    for (const hv::UserProfilePtr& contact : list->Contacts()) {
        if (contact && contact != except && contact->SocketName == socketName && contact->SocketIndex == index)
            forgetLink(contact);
    }
}

void chatSend(const QString& procedure)
{
    const auto list = gContactList;
    if (!hv::mainSurface)
        return;
    if (!list || list->Count() == 0) {
        hv::mainSurface->ShowPlayerSearch();
        return;
    }
    const int row = hv::mainSurface->ListView1() ? hv::mainSurface->ListView1()->SelectedIndex() : 0;
    const hv::UserProfilePtr contact = list->Contact(row);
    const hv::UserProfilePtr me = gMyProfile;
    if (!contact || !me) {
        hv::ShowErrorBox(QStringLiteral("frmMain"), procedure, hv::NotSetError());
        return;
    }
    // The text leaves the box before anything can run events: an Enter
    // pressed again meanwhile finds the box empty and sends nothing twice.
    // Spaces only, as the message box's text is taken.
    const QString typed = hv::mainSurface->MessageText();
    const QString text = hv::TrimSpaces(typed);
    hv::mainSurface->SetMessageText(QString());
    // What is not sent goes back as it was, in front of anything typed since.
    const auto putBack = [&typed] {
        if (hv::mainSurface && !typed.isEmpty())
            hv::mainSurface->SetMessageText(typed + hv::mainSurface->MessageText());
    };
    if (hv::IsEngineAccount(contact->UniqueID)) {
        putBack();
        hv::WriteDialogueLine(QStringLiteral("The Contact ") + contact->UniqueUserName +
                                  QStringLiteral(" is not a real person.  Do you really want to talk with a machine?"),
                              hv::colour::Red);
        return;
    }
    QString status;
    {
        // A main server that cannot be reached is told in one line when the
        // text waits for it with the outbox: the read's box would only add a
        // technical word to it.
        hv::StatementOutcomes read(hv::StatementOutcomes::Failures::Kept);
        status = GetUserProfileStatusFromMainServerFromUniqueID(contact->UniqueID);
        if (!read.ServerAway())
            read.ShowFailures();
    }
    contact->OnOffLineStatus = status;
    if (status == QLatin1String("Offline")) {
        putBack();
        hv::WriteDialogueLine(QStringLiteral("The Contact ") + contact->UniqueUserName + QStringLiteral(" is Offline."),
                              hv::colour::Red);
        return;
    }
    // A blank box sends nothing: there is nothing to say, over a link or as a row.
    if (text.isEmpty()) {
        putBack();
        return;
    }
    // The text is shown as said once a link or the main server has it
    // (ChatDelivery.h).
    if (hv::SendChatText(contact, me, text) == hv::ChatSend::Failed) {
        // The box gets the text back, so the user can try again.
        putBack();
        hv::WriteDialogueLine(QStringLiteral("Your message to ") + contact->UniqueUserName +
                                  QStringLiteral(" could not be stored on the main server."),
                              hv::colour::Red);
    }
}

struct ReceivedText {
    QString sender;
    QString text;
    bool cut = false;
};

QList<ReceivedText>& pendingTexts()
{
    static QList<ReceivedText> texts;
    return texts;
}

QString cutNote(const QString& sender)
{
    return QStringLiteral("The message from ") + sender +
           QStringLiteral(" was longer than %1 characters: only its start is shown.").arg(hv::kMaxChatTextLength);
}

// The "says" line, a cut text and its note, each a paragraph, fit the
// dialogue box together.
QString cutToFit(const QString& sender, const QString& text)
{
    const qsizetype room = hv::kMaxChatTextLength - 1 - (4 + hv::LengthInBox(sender + QStringLiteral(" says: "))) -
                           (4 + hv::LengthInBox(cutNote(sender))) - 4;
    return hv::LeftInBox(text, std::max<qsizetype>(room, 0));
}

void onChatText(const QString& socketName, int index, const QString& text)
{
    const auto list = gContactList;
    const hv::UserProfilePtr sender = list ? list->GetUserProfileFromSocketIndexAndName(socketName, index) : nullptr;
    if (!sender) {
        // Nobody is bound to this link: the text is dropped and the link closed.
        if (hv::SocketElement* element = chatElement(socketName, index))
            element->Close();
        return;
    }
    hv::NoteChatLinkHeard(socketName, index);
    hv::ShowReceivedChatText(sender->UniqueUserName, text);
}

void onLinkClosed(hv::SocketElement* element)
{
    if (!element)
        return;
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        if (sckChatServer(i) == element)
            forgetElement(kServer, i);
        else if (sckChatConnect(i) == element)
            forgetElement(kConnect, i);
    }
}

// A player who wrote through the main server becomes a contact at most this
// often: anyone who holds the clients' database account can write rows in
// any player's name, and must not fill the list with strangers.
constexpr qint64 kRelayContactAddIntervalMs = 60 * 1000;

QElapsedTimer& lastRelayContactAdd()
{
    static QElapsedTimer added; // invalid until the first add
    return added;
}

// Adds the player who wrote a relayed text as a contact, once the last such
// add is a minute old, with a line saying why.
void addRelaySender(ContactList& list, const hv::UserProfilePtr& player)
{
    QElapsedTimer& last = lastRelayContactAdd();
    if (last.isValid() && last.elapsed() < kRelayContactAddIntervalMs)
        return;
    if (!list.AddContactRefreshOff(player))
        return;
    last.start();
    hv::WriteDialogueLine(player->UniqueUserName +
                              QStringLiteral(" has been added to your contact list: they wrote to you through the "
                                             "main server."),
                          hv::colour::Blue);
}

// The player a relayed text comes from: a contact, or a player the main
// server knows who is not one of the user's own profiles (the text is shown;
// the player may become a contact); none for anyone else (the text is not
// shown).
hv::UserProfilePtr relaySender(const QString& senderID)
{
    const auto list = gContactList;
    if (!list)
        return nullptr;
    if (const hv::UserProfilePtr contact = list->GetUserProfileFromUniqueID(senderID))
        return contact;
    if (!hv::IsGUIDText(senderID))
        return nullptr;
    // The look-up can wait for the main server; other handlers run meanwhile.
    const hv::UserProfilePtr player = GetUserProfileFromMainServerFromUniqueID(senderID);
    if (!player || player->GetUserProfileIndex() != 0)
        return nullptr;
    if (gContactList != list)
        return player;
    if (const hv::UserProfilePtr contact = list->GetUserProfileFromUniqueID(senderID))
        return contact; // added meanwhile
    addRelaySender(*list, player);
    return player;
}

// The contact list's view of the chat links.
class ContactChatLinks final : public hv::ChatLinks {
public:
    int ChatSocketState(const QString& socketName, int socketIndex) const override
    {
        const hv::SocketElement* element = chatElement(socketName, socketIndex);
        return element ? element->State() : hv::WsClosed;
    }
    void CloseChatSocket(const QString& socketName, int socketIndex) override
    {
        if (hv::SocketElement* element = chatElement(socketName, socketIndex))
            element->Close();
    }
    bool SendMessage(const QString& contactUniqueID, const QString& message) override
    {
        return ::SendMessage(contactUniqueID, message);
    }
};

} // namespace

bool SendMessage(const QString& sContactUniqueID, const QString& sMessage)
{
    const auto list = gContactList;
    const hv::UserProfilePtr contact = list ? list->GetUserProfileFromUniqueID(sContactUniqueID) : nullptr;
    if (!contact)
        return false;
    if (contact->SocketIndex != 0) {
        hv::SocketElement* element = chatElement(contact->SocketName, contact->SocketIndex);
        if (!element || element->State() != hv::WsConnected)
            return false;
        return sMessage.isEmpty() || element->SendData(sMessage);
    }
    // Only a literal address: a name from a database row is never resolved.
    const QHostAddress address(contact->CurrentIPAddress);
    if (address.isNull())
        return false;
    int port = kChatPort;
    int k = ConnectChatSocket(address.toString(), port);
    if (k == -1) {
        port = kChatFallbackPort;
        k = ConnectChatSocket(address.toString(), port);
    }
    if (k == -1)
        return false;
    // The element may have belonged to another contact whose link died.
    forgetElement(kConnect, k, contact);
    contact->SocketPort = port;
    contact->SocketName = kConnect;
    contact->SocketIndex = k;
    hv::SocketElement* element = sckChatConnect(k);
    if (!element || element->State() != hv::WsConnected)
        return false;
    return sMessage.isEmpty() || element->SendData(sMessage);
}


void cmdSendTo_Click() { chatSend(QStringLiteral("cmdSendTo_Click")); }

void imgSendTo_Click() { chatSend(QStringLiteral("imgSendTo_Click")); }

void FirewallUsers_ConnectToAllContacts()
{
    const auto list = gContactList;
    if (!list)
        return;
    for (const hv::UserProfilePtr& contact : list->Contacts()) {
        if (!contact)
            continue;
        const QString status = GetUserProfileStatusFromMainServerFromUniqueID(contact->UniqueID);
        contact->OnOffLineStatus = status;
        if (status != QLatin1String("Online") && status != QLatin1String("Playing In A Match") &&
            status != QLatin1String("Awaiting A Challenge"))
            continue;
        if (SendMessage(contact->UniqueID, QStringLiteral("Just letting you know I am ONLINE")))
            hv::WriteDialogueLine(QStringLiteral("Sent Online notification to ") + contact->UniqueUserName,
                                  hv::colour::Black);
        else
            hv::WriteDialogueLine(QStringLiteral("Could not send Online notification to ") + contact->UniqueUserName,
                                  hv::colour::Red);
    }
}

void hv::ShowReceivedChatText(const QString& senderUserName, const QString& text, bool cut)
{
    static bool showing = false;
    pendingTexts().append({senderUserName, cut ? cutToFit(senderUserName, text) : text, cut});
    if (showing)
        return; // the running loop below shows it in its turn
    showing = true;
    while (!pendingTexts().isEmpty()) {
        // Every text waiting now is written before the waits, in order.
        while (!pendingTexts().isEmpty()) {
            const ReceivedText received = pendingTexts().takeFirst();
            hv::WriteDialogueLine(received.sender + QStringLiteral(" says: "), hv::colour::Blue);
            hv::WriteDialogueLine(received.text, hv::colour::Black);
            if (received.cut)
                hv::WriteDialogueLine(cutNote(received.sender), hv::colour::Red);
        }
        if (gSoundsOn)
            gSound().PlaySound(hv::sound::Message);
        for (int i = 0; i < 3; ++i) {
            if (hv::mainSurface)
                hv::mainSurface->FlashWindow();
            hv::Wait(hv::WaitKind::Chat, 1);
        }
        if (hv::mainSurface && !hv::mainSurface->IsWindowVisible())
            hv::mainSurface->FlashTrayIcon();
    }
    showing = false;
}

void hv::CloseAllChatLinks()
{
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        if (hv::SocketElement* e = sckChatServer(i))
            e->Close();
        if (hv::SocketElement* e = sckChatConnect(i))
            e->Close();
    }
    if (const auto list = gContactList) {
        for (const hv::UserProfilePtr& contact : list->Contacts()) {
            if (contact)
                forgetLink(contact);
        }
    }
}

void hv::InstallChatReceiver()
{
    static bool installed = false;
    hv::SetChatTextHandler(onChatText);
    if (!installed)
        hv::AddLinkClosedHandler(onLinkClosed);
    installed = true;
    hv::InstallChatDeliveryWatch();
}

void hv::ResetRelayContactAdds() { lastRelayContactAdd().invalidate(); }

void hv::InstallChatLinks()
{
    static ContactChatLinks links;
    hv::SetChatLinks(&links);
}

void tmrMessageListener_Timer()
{
    // A row longer than a chat text may be is read only as far as that, and
    // shown cut with a note.
    static const hv::RelayPoll messages{{"T_HVMESSAGES", "MessageUniqueID", "SenderUniqueID", "MessageTxt", "", "",
                                         hv::kMaxChatTextLength, true},
                                        "relay messages",
                                        "tmrMessageListener_Timer",
                                        "The chat messages could not be read: "};
    hv::RunRelayPoll(messages, [](const hv::RelayRow& row) {
        if (const hv::UserProfilePtr sender = relaySender(row.senderID))
            hv::ShowReceivedChatText(sender->UniqueUserName, row.text, row.cut);
    });
}
