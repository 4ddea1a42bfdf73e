#pragma once
// The way of one chat text the user sends to a contact, and what the user
// reads about it.
//
// A text goes over the contact's chat link unless the contact is behind a
// firewall or no link can be had; then through the main server. A link this
// client opened is taken on trust only once the other side has kept it open
// a while after the text: the other client closes at once, unread, a link it
// cannot put a player to (for example when the user's link comes from another
// address than the user's row holds). Until then the text is not shown as
// said. A text whose link closes first is reported as not delivered; the
// contact's row is read again, and the text goes to the contact's new address
// when the row holds one that is reached directly, else through the main
// server. Only a text that was stored or kept on a link is shown as
// "<me> Said: ".
#include "UserProfile.h"

#include <QString>

namespace hv {

// How long a text on a newly opened link waits before it counts as read.
inline constexpr int kChatReadWindowMs = 2000;

enum class ChatSend {
    Said,    // shown as said
    Waiting, // written on a new link: shown as said once the link stayed open
    Failed   // neither a link nor the main server took it (nothing shown)
};

// Sends the text the user typed to the contact (of the current contact list)
// as the active profile `me`.
ChatSend SendChatText(const hv::UserProfilePtr& contact, const hv::UserProfilePtr& me, const QString& text);

// A text came on a chat link: the other side has put a player to it, so the
// link's texts are read.
void NoteChatLinkHeard(const QString& socketName, int socketIndex);

// Installs the watch on closed chat links (once, at start-up).
void InstallChatDeliveryWatch();

// Tests: forget every waiting text and every link taken on trust.
void ResetChatDelivery();

} // namespace hv
