#pragma once
// What the files of the peer link share: the four socket arrays, each element
// with what the link on it has brought so far. Internal to the peer library.
#include "GameCommandFramer.h"
#include "PeerSockets.h"
#include "SocketElement.h"
#include "UserProfile.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <array>
#include <deque>
#include <vector>

namespace hv::sockets {

enum Array { Server = 0, Connect = 1, ChatServer = 2, ChatConnect = 3 };

inline const char* arrayName(int array)
{
    static const char* names[] = {"sckServer", "sckConnect", "sckChatServer", "sckChatConnect"};
    return names[array];
}

inline bool isChat(int array) { return array == ChatServer || array == ChatConnect; }

// A contact's SocketName for a chat array.
inline QString chatSocketName(int array)
{
    return array == ChatServer ? QStringLiteral("Server") : QStringLiteral("Connect");
}

// One element of one array and what the link on it has brought so far.
struct Slot {
    hv::SocketElement* element = nullptr;
    bool open = false;     // a link is up on it (accepted or connected) and not yet finished
    QString network;       // the network of the link's peer (LinkNetwork)
    QString address;       // the peer's address inside it (LinkAddress)
    quint64 generation = 0; // counts the links the element has carried
    hv::GameCommandFramer framer;
    qint64 unclaimedSince = -1; // game links: since when the link belongs to no match
    qint64 openedAt = -1;       // when the link came up
    bool broughtNewGame = false; // game links: a new game has come on it
    int queued = 0;              // game links: its commands waiting in the command queue
    bool newGamePending = false; // game links: a new game from it waits to be handled
    bool wasMatchLink = false;   // game links: it has carried a match
    // Game links: the new game it brought was refused, after its player was
    // looked up or before its turn for that came.
    enum class Refused { No, Read, Unread } refused = Refused::No;
    qint64 answerDue = -1;       // game links: when the answer to its refused new game goes (-1: none waits)
    bool binding = false;        // chat links: the peer is being looked up; data waits
    bool bound = false;          // chat links: a contact is bound to it
    qint64 lookUpRetryAt = -1;   // accepted chat links: when the peer is to be looked up again
    // Accepted chat links: since when the link has waited for its peer's look-up
    // with the main server answering (a look-up the server failed starts it again).
    qint64 silentSince = -1;
    bool closeUnheard = false;   // the closed-link handlers have not yet heard of its last link's end
};

// Links each network, and each address inside it, wasted lately (closed
// before they brought a new game that was taken or were bound to a contact,
// or refused), fading over a minute: a network that keeps opening links for
// nothing weighs more than one whose links are used, and inside it the
// address that wasted them more than its neighbours. An address has an entry
// only once it wasted a link; a full table drops the half that faded the
// most before it takes another entry.
struct NetworkWeights {
    struct Entry {
        double score = 0;
        qint64 at = 0;        // when score was last brought up to date
        qint64 lastAccept = -1;
    };
    QHash<QString, Entry> networks;
    QHash<QString, Entry> addresses;
    qint64 entriesRead = 0; // by the passes that keep the tables within bounds (tests)
};

struct Hub {
    QObject context; // receiver of the elements' signals and of the timers
    std::array<std::array<Slot, hv::kSocketElements + 1>, 4> arrays;
    bool created = false; // elements 1..50 exist
    hv::GameCommandHandler gameHandler;
    hv::ChatTextHandler chatHandler;
    std::vector<hv::LinkClosedHandler> closedHandlers;
    QElapsedTimer clock;
    QTimer sweep;
    QTimer lookUpRetries; // the accepted chat links' next look-ups, one timer for all
    int unclaimedTimeoutMs = 30000;
    int silentTimeoutMs = 60000;
    std::array<NetworkWeights, 4> weights; // per array; the listeners' only
    // The last look-up of a peer per network, per listener: chat peers by
    // their address, the players new games name by their identifier.
    std::array<QHash<QString, qint64>, 4> lookUps;
    // Strangers' new games: when each of the last look-ups for all networks
    // together was made, and for which network (at most
    // kStrangersLookUpsPerSecond).
    std::deque<std::pair<qint64, QString>> strangersLookUps;
    // Contacts whose new game from the address the contact list held for
    // them was refused by a look-up: the contact's identifier and that
    // address.
    QSet<QString> staleContactAddresses;
    // Look-up networks (LookUpNetwork) by when they last wasted a look-up
    // turn: asked for one before their turn came, or took one whose new
    // game has not been taken.
    QHash<QString, qint64> lookUpWaste;
    // Per listener: the taking of its connections is due in the next turn.
    std::array<bool, 4> acceptsDue{};
    // Per listener, until its next turn has taken its connections: the
    // connections of each network let in (-1 once one was refused), those
    // closed unread by network, and those closed unread in all.
    std::array<QHash<QString, int>, 4> turnNetworks;
    std::array<QHash<QString, int>, 4> closedUnread;
    std::array<int, 4> closedUnreadInAll{};

    Hub()
    {
        clock.start();
        for (auto& array : arrays)
            array[0].element = new hv::SocketElement(0, &context);
    }
    qint64 now() const { return clock.elapsed(); }
};

// The arrays and handlers, created on first use and kept for the whole run.
Hub& hub();
// Element `index` of the array, or nullptr outside 0..50 or before the
// elements exist.
Slot* slotOf(int array, int index);

// Whether a game link carries the current match.
bool isMatchLink(const hv::SocketElement* element);
// The network a link is counted in.
QString networkOf(const Slot& s);

// Reads what a game link holds and hands its commands to the command queue.
void onGameData(int array, int index);

// --- connection slots (LinkSlots.cpp)
// The first element 1..50 that is free; -1: none.
int firstFreeElement(int array);
// The element a new connection from `peer` to the listener of `array` may
// take, once its older links have had their say: a free one, or one whose
// link gives way (closed here). -1 when it must be refused; `why` says why.
int elementForNewcomer(int array, const QHostAddress& peer, QString* why);
// Whether a new connection from `peer` (of `network`) would be refused now
// for its pace alone (no element free, its address wasted links lately and
// its network had a link less than a second ago): known before anything is
// made or read for it.
bool pacedOut(int array, const QHostAddress& peer, const QString& network);
// A connection from the address of the network was accepted (`wasted`
// false), or refused or closed before it was of any use (`wasted` true). An
// empty address counts for the network alone.
void noteLink(int array, const QString& network, const QString& address, bool wasted);
// Whether the network's links to the listener `array` were closed unused
// lately, enough for its new links to be paced while elements are scarce.
bool linksWastedLately(int array, const QString& network);
// Whether the network may have a peer of the listener `array` looked up now
// (at most once a second); counts the look-up when it may.
bool lookUpAllowed(int array, const QString& network);
// Forgets the networks' history (tests).
void resetNetworkWeights();
// Closes the links whose time is up (the sweep timer's tick).
void sweepUnclaimedLinks();

// Starts a link on the element (a connection just taken or made): its
// network, address and times, and a bounded read buffer.
void openLink(int array, int index);

// --- the listeners' turns (ListenerTurns.cpp)
// Sets the listener's queues and the filter each connection meets before
// anything is made for it; for the next Listen.
void prepareListener(int array, hv::SocketElement* listener);
// Takes every connection the listener holds, each judged by the slot rules
// (LinkSlots), or closed unread once one of its network's was refused in
// this turn.
void onConnectionRequest(int array);
// A listener's connections are taken in the next turn of the event loop,
// once for all that came meanwhile.
void scheduleAccepts(int array);

// --- refused new games (RefusedNewGames.cpp)
// A command came on a link whose new game was refused and whose answer
// waits: the answer goes now. False when the link waits for none.
bool answerRefusedNow(int array, int index, quint64 generation);

// --- chat links (ChatLinkBinding.cpp)
// Contacts bound to the element forget it (all but `except`).
void clearChatBindings(int array, int index, const hv::UserProfilePtr& except = {});
// Hands every text the chat link holds to the chat handler, as the text of
// the contact bound to the link. A link bound to no contact, or one that
// brings more than kMaxChatTextLength characters in one read, is closed and
// its data dropped.
void onChatData(int array, int index);
// Binds a newly accepted chat link to the player at its address, or closes it.
void sckChatServer_Accepted(int index);
// Sets the look-up retries' timer (single-shot) for the first accepted chat
// link due; its tick looks up the peers of those due.
void scheduleLookUpRetries();
void retryLookUps();

} // namespace hv::sockets
