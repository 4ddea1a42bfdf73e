#include "ChatDelivery.h"

#include "Chat.h"
#include "ContactList.h"
#include "MainSurface.h"
#include "PeerSockets.h"
#include "SocketElement.h"
#include "modFirewallFunctions.h"
#include "modLookups.h"
#include "modMain.h"

#include <QCoreApplication>
#include <QList>
#include <QSet>
#include <QTimer>
#include <memory>

namespace {

const QString kServer = QStringLiteral("Server");

// A text written on a link this client opened, not yet taken as read.
struct WaitingText {
    quint64 id = 0;
    std::weak_ptr<ContactList> list;
    QString contactID;
    QString contactName;
    QString myID;
    QString myName;
    QString text;
    hv::SocketElement* element = nullptr;
    int index = 0;
    int directTries = 0; // links tried for this text before this one
};

QList<WaitingText>& waitingTexts()
{
    static QList<WaitingText> texts;
    return texts;
}

// The elements of sckChatConnect whose peer has shown that it reads them.
QSet<int>& trustedLinks()
{
    static QSet<int> links;
    return links;
}

quint64& lastWaitingID()
{
    static quint64 id = 0;
    return id;
}

void writeSaid(const QString& myName, const QString& text)
{
    hv::WriteDialogueLine(myName + QStringLiteral(" Said: "), hv::colour::Blue);
    hv::WriteDialogueLine(text, hv::colour::Black);
}

// A text the user no longer sees anywhere goes back into an empty message box.
void giveBack(const QString& text)
{
    if (hv::mainSurface && hv::mainSurface->MessageText().isEmpty())
        hv::mainSurface->SetMessageText(text);
}

void confirm(quint64 id)
{
    QList<WaitingText>& texts = waitingTexts();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (texts[i].id != id)
            continue;
        // A link that closed meanwhile is the watch's to report.
        if (texts[i].element->State() != hv::WsConnected)
            return;
        const WaitingText read = texts.takeAt(i);
        trustedLinks().insert(read.index);
        writeSaid(read.myName, read.text);
        return;
    }
}

hv::ChatSend sendText(const hv::UserProfilePtr& contact, const hv::UserProfilePtr& me, const QString& text,
                      int directTries)
{
    if (!contact->BehindFirewall && SendMessage(contact->UniqueID, text)) {
        if (contact->SocketName == kServer || trustedLinks().contains(contact->SocketIndex)) {
            writeSaid(me->UniqueUserName, text);
            return hv::ChatSend::Said;
        }
        WaitingText waiting;
        waiting.id = ++lastWaitingID();
        waiting.list = gContactList;
        waiting.contactID = contact->UniqueID;
        waiting.contactName = contact->UniqueUserName;
        waiting.myID = me->UniqueID;
        waiting.myName = me->UniqueUserName;
        waiting.text = text;
        waiting.element = sckChatConnect(contact->SocketIndex);
        waiting.index = contact->SocketIndex;
        waiting.directTries = directTries + 1;
        waitingTexts().append(waiting);
        const quint64 id = waiting.id;
        QTimer::singleShot(hv::kChatReadWindowMs, QCoreApplication::instance(), [id] { confirm(id); });
        return hv::ChatSend::Waiting;
    }
    if (FW_Send_Message(contact->UniqueID, me->UniqueID, text)) {
        writeSaid(me->UniqueUserName, text);
        return hv::ChatSend::Said;
    }
    return hv::ChatSend::Failed;
}

// The link of a waiting text closed before the text counted as read: the
// user is told, the contact's row is read again, and the text goes to the
// contact's new address when the row holds one reached directly (once),
// else through the main server.
void sendAgain(const WaitingText& lost)
{
    hv::WriteDialogueLine(QStringLiteral("Your message to ") + lost.contactName +
                              QStringLiteral(" was not delivered: ") + lost.contactName +
                              QStringLiteral("'s client closed the link without reading it."),
                          hv::colour::Red);
    const std::shared_ptr<ContactList> list = gContactList;
    const hv::UserProfilePtr contact =
        list && list == lost.list.lock() ? list->GetUserProfileFromUniqueID(lost.contactID) : nullptr;
    const hv::UserProfilePtr me = gMyProfile;
    if (!contact || !me || me->UniqueID != lost.myID) {
        giveBack(lost.text);
        return;
    }
    // The look-up can wait for the main server; other handlers run meanwhile.
    const hv::UserProfilePtr row = GetUserProfileFromMainServerFromUniqueID(contact->UniqueID);
    bool direct = false;
    if (row) {
        direct = !row->BehindFirewall && lost.directTries < 2 &&
                 !hv::SameHostAddress(row->CurrentIPAddress, contact->CurrentIPAddress);
        contact->BehindFirewall = row->BehindFirewall;
        contact->CurrentIPAddress = row->CurrentIPAddress;
    }
    hv::ChatSend sent = hv::ChatSend::Failed;
    if (direct) {
        sent = sendText(contact, me, lost.text, lost.directTries);
    } else if (FW_Send_Message(contact->UniqueID, me->UniqueID, lost.text)) {
        writeSaid(me->UniqueUserName, lost.text);
        sent = hv::ChatSend::Said;
    }
    if (sent == hv::ChatSend::Failed) {
        hv::WriteDialogueLine(QStringLiteral("Your message to ") + contact->UniqueUserName +
                                  QStringLiteral(" could not be stored on the main server."),
                              hv::colour::Red);
        giveBack(lost.text);
    }
}

void onLinkClosed(hv::SocketElement* element)
{
    if (!element)
        return;
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        if (sckChatConnect(i) == element)
            trustedLinks().remove(i);
    }
    QList<WaitingText> lost;
    QList<WaitingText>& texts = waitingTexts();
    for (qsizetype i = 0; i < texts.size();) {
        if (texts[i].element == element)
            lost << texts.takeAt(i);
        else
            ++i;
    }
    for (const WaitingText& text : lost)
        sendAgain(text);
}

} // namespace

hv::ChatSend hv::SendChatText(const hv::UserProfilePtr& contact, const hv::UserProfilePtr& me, const QString& text)
{
    if (!contact || !me)
        return ChatSend::Failed;
    return sendText(contact, me, text, 0);
}

void hv::NoteChatLinkHeard(const QString& socketName, int socketIndex)
{
    if (socketName != QLatin1String("Connect") || socketIndex <= 0)
        return;
    trustedLinks().insert(socketIndex);
    hv::SocketElement* element = sckChatConnect(socketIndex);
    QList<WaitingText>& texts = waitingTexts();
    for (qsizetype i = 0; i < texts.size();) {
        if (texts[i].element == element) {
            const WaitingText read = texts.takeAt(i);
            writeSaid(read.myName, read.text);
        } else {
            ++i;
        }
    }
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
    waitingTexts().clear();
    trustedLinks().clear();
}
