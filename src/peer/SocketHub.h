#pragma once
// What the files of the peer link share: the four socket arrays, each element
// with what the link on it has brought so far. Internal to the peer library.
#include "GameCommandFramer.h"
#include "PeerSockets.h"
#include "SocketElement.h"
#include "UserProfile.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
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
    quint64 generation = 0; // counts the links the element has carried
    hv::GameCommandFramer framer;
    qint64 unclaimedSince = -1; // game links: since when the link belongs to no match
    qint64 openedAt = -1;       // when the link came up
    bool broughtCommand = false; // game links: a whole command has come on it
    qint64 lastReport = -1;     // when the last red line about it was written
    bool binding = false;       // chat links: the peer is being looked up; data waits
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
    int unclaimedTimeoutMs = 30000;
    int silentTimeoutMs = 5000;
    qint64 relayLastReport = -1;
    qint64 chatLastReport = -1; // the last red line about any chat link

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

// A red dialogue line (at most one per second for the same `lastReport`) and
// a debug-log record (always).
void reportProblem(qint64& lastReport, const QString& line);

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

} // namespace hv::sockets
