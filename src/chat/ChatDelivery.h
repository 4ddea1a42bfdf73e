#pragma once
// The way of one chat text the user sends to a contact.
//
// A text goes over the contact's chat link unless the contact is behind a
// firewall or no link can be had; then through the main server. The chat
// protocol has no answer to a text, so whether a link will be read is decided
// before the text goes on it, from what the main server holds:
// - before a new link is opened, the contact's row is read, so that the link
//   goes to the address the contact holds now, never to an older one;
// - the other client reads a link only when exactly one player's row holds
//   the address the link comes from, and puts it to that player: a link this
//   client opened gets a text only once the main server shows that player is
//   the user. Otherwise the link is closed and the text goes through the main
//   server (a link the other client has sent a text on needs no such check).
// - when the main server gives no answer, the link is tried as it is, with
//   one text: the other client may hold it unread until the server names the
//   user, and two texts that wait there are read as one (a text has no end
//   mark). The later texts go through the main server until the other client
//   is heard on the link.
// A text is shown as "<me> Said: " as soon as a link or the main server has
// taken it, and is never sent a second time: a link that closes after it was
// written says nothing about whether the text was read.
#include "UserProfile.h"

#include <QString>

namespace hv {

enum class ChatSend {
    Said,  // shown as said
    Failed // neither a link nor the main server took it (nothing shown)
};

// Sends the text the user typed to the contact (of the current contact list)
// as the active profile `me`.
ChatSend SendChatText(const hv::UserProfilePtr& contact, const hv::UserProfilePtr& me, const QString& text);

// A text came on a chat link: the other side has put a player to it, so the
// link's texts are read.
void NoteChatLinkHeard(const QString& socketName, int socketIndex);

// The address the other end of a link sees it come from, given the link's
// own address and the address it goes to: the link's own, unless the link
// leaves a private network for a public address (a router then puts its
// own, which the user's row holds only when the user set it, `rowAddress`).
// Empty when the link leaves the site and the row holds no public address.
QString SeenLinkAddress(const QString& localAddress, const QString& remoteAddress, const QString& rowAddress);

// Installs the watch on closed chat links (once, at start-up).
void InstallChatDeliveryWatch();

// Tests: forget every link found to be read.
void ResetChatDelivery();

} // namespace hv
