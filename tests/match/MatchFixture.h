#pragma once
// A client on a fake main window for the match tests: the user's two local
// profiles and a contact list on a fresh main server, a recording command
// sender, stand-in link elements, and readers of the board, the dialogue box
// and the server's rows.
#include "FakeSurface.h"
#include "TestSupport.h"
#include "PeerSockets.h"
#include "SocketElement.h"
#include "UserProfile.h"

#include <QColor>
#include <QStringList>
#include <memory>

namespace hvtest {

struct SentCommand {
    int type;
    bool relayed;
    QString gameID;
    QString parameter;
    hv::SocketElement* link;
};

class MatchFixture {
public:
    MatchFixture();
    ~MatchFixture();

    // A player row on the main server (not a contact).
    hv::UserProfilePtr SeedPlayer(const QString& name, const QString& status, bool behindFirewall = false,
                                  const QString& id = {});
    // Makes the player a contact and selects its pane row.
    void AddAndSelectContact(const hv::UserProfilePtr& player);

    // A received command as the peer link hands it over.
    static hv::ReceivedGameCommand Command(int type, const QString& payload, hv::SocketElement* element,
                                           hv::CommandSource source = hv::CommandSource::AcceptedLink,
                                           const QString& senderID = {}, const QString& matchID = {});
    // Runs the dispatcher through the command queue, as the peer link does.
    static void Dispatch(const hv::ReceivedGameCommand& command);

    // The user as Black: a new-game command from `challenger` on `link`.
    void StartAsBlack(const hv::UserProfilePtr& challenger);
    // The user as White against `opponent` over `link`.
    void StartAsWhite(const hv::UserProfilePtr& opponent, bool relayed = false);

    // "Wp", "Bk", ... or "" for the piece on a square of gGameBoard.
    static QString PieceAt(int index);
    // Every square's piece, in index order.
    static QStringList Board();
    // Empties a square of gGameBoard.
    static void ClearSquare(int index);

    QStringList Lines() const;           // the dialogue box's paragraphs
    QColor ColourOf(const QString& text); // of the first place the text stands
    int LinesIn(const QColor& colour);

    static int ResultRowCount();
    static int ResultCode(const QString& key);
    static QString StatusRow(const QString& id);

    FakeSurface surface;
    hv::UserProfilePtr me;
    hv::UserProfilePtr otherOwn;
    QList<SentCommand> sent;
    hv::SocketElement link{7};
    hv::SocketElement otherLink{8};
};

} // namespace hvtest
