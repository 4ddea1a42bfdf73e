#pragma once
// The game and chat socket arrays, the two listeners, outgoing links, and the
// hand-over of received data to the layers above.
//
// Element 0 of sckServer is the game listener (and the placeholder link of a
// relayed match at the challenged side); element 0 of sckConnect is the
// placeholder of a relayed or single-player match at the challenger; element 0
// of sckChatServer is the chat listener. Elements 1..50 carry links.
//
// Received game data is buffered per link and split into whole commands; each
// whole command whose payload passed its checks is submitted to
// GameCommandQueue, which calls the installed handler in arrival order.
#include <QString>
#include <functional>

class QHostAddress;

namespace hv {
class SocketElement;

constexpr int kSocketElements = 50; // elements 1..50 of each array
// Accepted links that one network may hold while no element is free, per
// listener; networks are /24 (IPv4) or /56 (IPv6). A newcomer from a network
// that holds this many takes the place of that network's oldest unclaimed link.
constexpr int kMaxLinksPerAddress = 4;
// The longest chat text one read may bring: what the dialogue box holds. A
// chat link that brings more at once is closed and its data dropped.
constexpr int kMaxChatTextLength = 1000;
// What a chat link may hold unread, in bytes: room for the longest text in
// UTF-8 (at most three bytes a character); a full buffer always decodes to
// more than kMaxChatTextLength characters, so a burst is cut at its first read.
constexpr int kChatReadBufferBytes = 4 * kMaxChatTextLength;
// The network a link is counted in, as a text: equal for two addresses of one
// /24 (IPv4, also when mapped into IPv6) or one /56 (IPv6, what one customer
// usually gets). An attacker seldom holds addresses of many networks, but
// often many inside one.
QString LinkNetwork(const QHostAddress& address);
// The address a link is counted by inside its network, as a text: the
// address itself for IPv4, its /64 for IPv6 (one host may take any address
// of its /64 at will).
QString LinkAddress(const QHostAddress& address);

// The network whose new games share one look-up turn: the link's network
// for IPv4 (/24); for IPv6 its /48, what one site usually gets, so that the
// /56s of one site take one turn between them.
QString LookUpNetwork(const QHostAddress& address);
// Look-ups of the players that strangers' new games name, for all networks
// together, in any one second.
constexpr int kStrangersLookUpsPerSecond = 3;
// Whether the player a new game on a link from `peerAddress` names may be
// looked up on the main server now: at most once a second for each network
// (LookUpNetwork), and kStrangersLookUpsPerSecond for all networks together,
// the last of which is kept for networks that wasted nothing lately (no turn
// asked for before it came, no look-up whose new game was not taken, no
// links closed unused): their challengers are looked up first. Counts the
// look-up when it may; when it may not, `networkWaits` (when given) tells
// whether its own network had its turn, or all networks together used
// theirs up.
bool TakeLookUpTurn(const QString& peerAddress, bool* networkWaits = nullptr);
// The new game looked up was accepted: its look-up does not count, so that a
// challenger who comes back at once is not kept waiting by its own match.
void ReturnLookUpTurn(const QString& peerAddress);
// A contact's address as the contact list holds it: a new game from there in
// that contact's name needs no turn while the address is confirmed for that
// contact. It is until a look-up refuses that contact's new game from it (the
// contact has moved on and someone else holds the address): then it is stale
// for that contact alone, and new games from it in that contact's name take
// their network's turn like a stranger's, until one is accepted. Another
// contact at the same address (behind the same router) is not held back.
bool ContactAddressConfirmed(const QString& contactID, const QString& peerAddress);
void SetContactAddressStale(const QString& contactID, const QString& peerAddress, bool stale);
// Closes a game link whose new game was refused (not a listener, nor a
// relayed match's placeholder): it counts, like a link that brought nothing,
// against its network and address when elements are scarce; against its
// network alone when it was refused `unread`, before its turn to be looked
// up came (its address may be a challenger whose neighbour came first).
void CloseRefusedLink(SocketElement* element, bool unread = false);
// A new game that came on a game link was refused: the challenger is told
// its match is over by a concession ("|-EG-|") once its set-up has had its
// time (a few seconds, or at once when it sends more on the link), and the
// link is then closed as CloseRefusedLink closes it. The current match's own
// link is never answered so.
void AnswerRefusedNewGame(SocketElement* element, bool unread = false);

// A game link that belonged to a match that is over, or that this client
// opened and no match holds, is closed after this long. 30 s unless a test
// sets it (0 restores the default).
void SetUnclaimedLinkTimeout(int milliseconds);
// An accepted game link that brought no new game, or an accepted chat link
// whose peer could not be looked up (counted from the last look-up the main
// server failed), is closed after this long, unless its element is needed
// sooner: a challenger may take some seconds before its new game. 60 s unless
// a test sets it (0 restores the default).
void SetSilentLinkTimeout(int milliseconds);
// Forgets which networks opened links lately (tests).
void ResetLinkSlots();
// What keeping the history of wasted links has cost since ResetLinkSlots
// (tests): the entries read to keep it within bounds, and the addresses the
// game listener's history holds now.
// The addresses that wasted links a listener's history holds at most: more
// than a flood of many networks churns through, since an address that comes
// back unknown is not paced.
constexpr int kMostAddressesKept = 16384;
struct LinkHistoryCost {
    qint64 entriesRead = 0;
    int addressesKept = 0;
};
LinkHistoryCost LinkHistoryCostSoFar();

// Where a received command came from.
enum class CommandSource {
    AcceptedLink, // sckServer element 1..50 (sckServer_DataArrival)
    OutgoingLink, // sckConnect element 1..50 (sckConnect_DataArrival)
    Relay,        // a T_HVGAMECOMMANDS row (tmrCommandListener_Timer)
};

// One whole command whose payload passed its checks.
struct ReceivedGameCommand {
    int type = -1;        // gcNewGame .. gcStaleMate
    QString payload;      // identifier (NG), move text (MP), castling text (CL); empty for the rest
    QString text;         // the command's whole text as received
    CommandSource source = CommandSource::AcceptedLink;
    SocketElement* element = nullptr; // the link it came on; nullptr for a relay row
    int elementIndex = 0;             // that element's index (0 for a relay row)
    QString senderID;                 // relay rows: the row's sender; empty for links
    QString matchID;                  // relay rows: the row's MatchUniqueID; empty for links
    QString peerAddress;              // links: the peer's address when the text came; empty for relay rows
};
using GameCommandHandler = std::function<void(const ReceivedGameCommand&)>;
// Installed by the match dispatcher (an empty function removes it). Commands
// that arrive while none is installed are dropped with a debug-log record.
void SetGameCommandHandler(GameCommandHandler handler);
// Called by the relay poll for each claimed row: splits and checks the text as
// for a link and submits the commands found, with source Relay, the sender
// and the row's match identifier.
void SubmitRelayCommandText(const QString& text, const QString& senderID, const QString& matchID = QString());

// A game or chat link closed (by the peer, an error or our own Close). The
// element is free again by then and no contact is bound to it any more; the
// handlers run from the event loop just after. The match layer watches the
// match link through it; the chat layer its bindings.
using LinkClosedHandler = std::function<void(SocketElement* element)>;
void AddLinkClosedHandler(LinkClosedHandler handler);

// Chat text arriving on a chat link already bound to a contact (by its
// SocketName "Server"/"Connect" and SocketIndex), at most kMaxChatTextLength
// characters. Installed by the chat layer. A text on a link bound to no
// contact closes the link; so does a read longer than that.
using ChatTextHandler = std::function<void(const QString& socketName, int socketIndex, const QString& text)>;
void SetChatTextHandler(ChatTextHandler handler);
} // namespace hv

// The arrays; index 0..50. nullptr for an index outside that range or before
// ListenerSetUp created the elements (element 0 always exists).
hv::SocketElement* sckServer(int index);
hv::SocketElement* sckConnect(int index);
hv::SocketElement* sckChatServer(int index);
hv::SocketElement* sckChatConnect(int index);

// Opens the game listener (2500, else 2100) and the chat listener (3500, else
// 3100) on the "Network"/"ListenAddress" setting and creates elements 1..50.
// A listener that gets neither port writes one red dialogue line; the set-up
// goes on. Accepted connections take the first free element. When none is
// free, an unclaimed link gives way (see LinkSlots.cpp): a game link that
// neither carries the match nor brought a new game, a chat link bound to no
// contact; otherwise the newcomer is refused at once. Only a new game claims
// a game link: any other command on a link that is not the match's closes it.
// An accepted chat link is kept only when exactly one player on the main
// server has the peer's address and that player is not one of the user's own
// profiles; the player is bound to it as a contact (added to the contacts
// when missing), and that contact's older link closed. Each network has its
// peers looked up at most once a second; a failed look-up is tried again.
void ListenerSetUp();
// Closes every link and both listeners (the unload step; tests).
namespace hv {
void CloseAllSockets();
} // namespace hv

// The listeners' connection-request events (Index is always 0, the
// listener): every pending connection is taken onto a free element or refused.
void sckServer_ConnectionRequest(int Index);
void sckChatServer_ConnectionRequest(int Index);
// The chat links' data-arrival events: the text on element Index goes to the
// contact bound to it (see SetChatTextHandler); bytesTotal is not read.
void sckChatServer_DataArrival(int Index, qint64 bytesTotal);
void sckChatConnect_DataArrival(int Index, qint64 bytesTotal);

// Opens a link to address:port on the first free element of sckConnect (from
// the listening address when that is one particular address) and waits at
// most two seconds, processing events: the element's index when it is
// connected, else -1 (the element is closed again). Game links of earlier
// matches that are still open are closed first.
int ConnectGameSocket(const QString& address, int port);
// The same on sckChatConnect.
int ConnectChatSocket(const QString& address, int port);
