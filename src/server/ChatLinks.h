#pragma once
// What the contact list needs of the chat links: a contact's link state,
// closing it, and a send that opens one. The server library does not link the
// chat library: the chat library installs its implementation here, tests a
// recording one.
#include <QString>

namespace hv {

class ChatLinks {
public:
    virtual ~ChatLinks() = default;
    // The state of a contact's chat link ("Server" = sckChatServer, "Connect" =
    // sckChatConnect): 0 closed, 6 connecting, 7 connected, 8 closing, 9 error.
    virtual int ChatSocketState(const QString& socketName, int socketIndex) const = 0;
    virtual void CloseChatSocket(const QString& socketName, int socketIndex) = 0;
    // frmMain.SendMessage: sends a chat text to a contact, opening a link when
    // needed; an empty text only opens the link.
    virtual bool SendMessage(const QString& contactUniqueID, const QString& message) = 0;
};

// Installs the chat links (nullptr removes them: contacts' links are then
// left alone). The object must outlive its installation.
void SetChatLinks(ChatLinks* links);
// The installed chat links; nullptr when none.
ChatLinks* InstalledChatLinks();

} // namespace hv
