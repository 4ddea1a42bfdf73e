#pragma once
// Chat with the contacts: the send behind the send controls and the Enter key,
// the text's way (the contact's chat link, or a relay row when the contact is
// behind a firewall or no link can be used), the receipt on the chat links,
// and the online notification.
//
// Texts travel as UTF-8 and are shown as plain text. The sender shows
// "<me> Said: " and the text; the receiver "<sender> says: " and the text.
#include <QString>
#include <functional>

// Sends sMessage to the contact with that identifier over its chat link,
// opening one first (port 3500, else 3100) when it has none. True when the
// text was handed to a link; an empty text only opens the link. Never shows a
// message. The contact's address is used only as a literal IP address.
bool SendMessage(const QString& sContactUniqueID, const QString& sMessage);

// The chat send of the send button, the send image and the Enter key.
void cmdSendTo_Click();
void imgSendTo_Click();

// Sends "Just letting you know I am ONLINE" to every contact the main server
// lists as present, over chat links only. Nothing in the program calls it.
void FirewallUsers_ConnectToAllContacts();

namespace hv {
// Shows a received text: "<sender> says: " in blue, the text in black, the
// message sound, three caption flashes and the tray flash when hidden. Texts
// that arrive while one is being shown wait their turn: they are shown in
// order, each once, and the waits never pile up on the stack. `cut`: the
// text is the start of a longer one; it is shortened so that it and a red
// note saying so fit the dialogue box together.
void ShowReceivedChatText(const QString& senderUserName, const QString& text, bool cut = false);

// Closes every chat link and forgets every contact's link (the contact list
// was replaced, or the program ends).
void CloseAllChatLinks();

// Installs the receipt on the chat links (once, at start-up).
void InstallChatReceiver();

// Tests: the next player who writes through the main server may become a
// contact at once (at most one a minute is added).
void ResetRelayContactAdds();

// Installs this library's chat links as the contact list's (ChatLinks.h):
// the state and the closing of a contact's link, and SendMessage.
void InstallChatLinks();
} // namespace hv

// The tick of tmrMessageListener: relayed chat rows for the active profile.
void tmrMessageListener_Timer();
