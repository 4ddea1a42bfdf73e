// A client with the real main window and listeners against a scripted peer
// that speaks the game protocol over loopback: the peer's new game makes the
// user Black, its moves, check and checkmate arrive, refusals leave the board
// alone, a challenge sends the new-game text, a concession sends "|-EG-|",
// and a dropped link lets the user concede on the opponent's turn.
#include "Challenge.h"
#include "ContactList.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameResult.h"
#include "LoopbackAddress.h"
#include "MainServerFixture.h"
#include "MainSurface.h"
#include "MatchEnd.h"
#include "MatchSupport.h"
#include "PeerSockets.h"
#include "RichTextBox.h"
#include "ServerRows.h"
#include "SocketElement.h"
#include "Sound.h"
#include "TestClient.h"
#include "TestSupport.h"
#include "frmMain.h"
#include "modFileStuff.h"
#include "modFunctions.h"

#include <QFile>
#include <QHostAddress>
#include <QScopeGuard>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

using hvtest::TestClient;
using I = hv::MainSurface::Indicator;

namespace {

const QString kStart = QStringLiteral("rnbqkbnrpppppppp................................PPPPPPPPRNBQKBNR");

struct Peer {
    QString address = hvtest::RandomLoopbackAddress();
    QString id = CreateGUID();
    QString name;
    std::unique_ptr<QTcpSocket> link;

    // Its row on the main server, at its address.
    bool Seed(const QString& status)
    {
        hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVUSERPROFILES WHERE UniqueUserName = ?"), {name});
        return hvtest::OwnExec(QStringLiteral("INSERT INTO T_HVUSERPROFILES (UniqueID, UniqueUserName, "
                                              "OnOffLineStatus, CurrentIPAddress, BehindFirewall, HasPicture) "
                                              "VALUES (?, ?, ?, ?, '0', '0')"),
                               {id, name, status, address}) == 1;
    }

    // A new link from the peer's address to the client's game listener.
    std::unique_ptr<QTcpSocket> Connect(const QString& to) const
    {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(address));
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        s->connectToHost(to, quint16(sckServer(0)->LocalPort()));
        if (!s->waitForConnected(5000))
            return nullptr;
        return s;
    }

    void Send(QTcpSocket& s, const QByteArray& text)
    {
        s.write(text);
        s.flush();
    }
};

int resultRows() { return hvtest::RowCount(QStringLiteral("T_HVGAMERESULTS")); }

} // namespace

class TestLoopback : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClient> client;
    QString address;
    int peers = 0;

    Peer newPeer(const QString& status)
    {
        Peer p;
        p.name = QStringLiteral("Peer %1").arg(++peers);
        if (!p.Seed(status))
            qWarning("peer row not written");
        return p;
    }

    int redLines() const
    {
        int n = 0;
        for (const QString& line : client->DialogueLines())
            if (client->window().RichTextBox1()->document()->find(line).charFormat().foreground().color() ==
                QColor(255, 0, 0))
                ++n;
        return n;
    }

    // Starts a match in which the user is Black against the peer.
    bool startAsBlack(Peer& peer)
    {
        peer.link = peer.Connect(address);
        if (!peer.link)
            return false;
        peer.Send(*peer.link, "|-NG-|" + peer.id.toLatin1() + "|-NG-|");
        return QTest::qWaitFor([] { return gGame && !hv::matchSetUpInProgress(); }, 10000);
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
        address = hvtest::RandomLoopbackAddress();
        client = std::make_unique<TestClient>();
        QVERIFY(client->Start(address, QStringLiteral("Ursula")));
        QVERIFY(sckServer(0)->State() == hv::WsListening);
    }

    void cleanupTestCase() { client.reset(); }

    void init() { hvtest::Boxes::Clear(); }

    void cleanup()
    {
        if (gGame) {
            gMyTurn = true;
            client->Concede();
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void peersMatchAsBlack()
    {
        Peer peer = newPeer(QStringLiteral("Playing In A Match"));
        QVERIFY(startAsBlack(peer));

        // The new game: Black, the peer a contact with its line, the status row.
        QCOMPARE(gGame->Team(), 0);
        QVERIFY(!gMyTurn);
        QCOMPARE(gOpponentProfile->UniqueID, peer.id);
        QVERIFY(gContactList->GetUserProfileFromUniqueID(peer.id));
        QVERIFY(client->DialogueLines().contains(peer.name + QStringLiteral(" has been added to your contact list.")));
        QCOMPARE(hvtest::StatusOfRow(client->me->UniqueID), QStringLiteral("Playing In A Match"));
        QCOMPARE(client->window().StatusText(), QStringLiteral("Match vs ") + peer.name);

        // Refused, each with one red line: a move on another link (which
        // closes it), an illegal move, a move of the wrong colour, a second
        // new game.
        const auto stranger = peer.Connect(address);
        QVERIFY(stranger);
        int red = redLines();
        struct Refusal {
            QTcpSocket* link;
            QByteArray text;
        } refusals[] = {
            {stranger.get(), "|-MP-|52,36|-MP-|"},
            {peer.link.get(), "|-MP-|52,20|-MP-|"},
            {peer.link.get(), "|-MP-|12,28|-MP-|"},
            {peer.link.get(), "|-NG-|" + CreateGUID().toLatin1() + "|-NG-|"},
        };
        for (const Refusal& r : refusals) {
            QTest::qWait(1100); // one red line a second for one peer
            peer.Send(*r.link, r.text);
            QVERIFY2(QTest::qWaitFor([&] { return redLines() == red + 1; }, 5000), r.text.constData());
            red = redLines();
            QCOMPARE(TestClient::BoardText(), kStart);
            QVERIFY(!gMyTurn);
        }

        // The move arrives: a white pawn on e4 and the turn.
        peer.Send(*peer.link, "|-MP-|52,36|-MP-|");
        QTRY_VERIFY_WITH_TIMEOUT(gMyTurn, 5000);
        QCOMPARE(TestClient::BoardText().at(36), QLatin1Char('P'));
        QVERIFY(client->window().IndicatorVisible(I::picYourMOve));

        // The user answers through the board's drop: e7-e5 goes out.
        client->Drop(12, 28);
        QCOMPARE(hvtest::ReadBytes(*peer.link, 17), QByteArray("|-MP-|12,28|-MP-|"));

        // A check and a checkmate the board does not show wait for the peer's
        // move and are then ignored with one red line; on the user's own turn
        // a stalemate that does not stand is ignored at once.
        QTest::qWait(1100); // one red line a second for one peer
        red = redLines();
        peer.Send(*peer.link, "|-CK-||-CM-|");
        peer.Send(*peer.link, "|-MP-|61,34|-MP-|"); // Bc4
        QTRY_VERIFY_WITH_TIMEOUT(gMyTurn, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(redLines(), red + 1, 5000);
        QTest::qWait(1100);
        peer.Send(*peer.link, "|-SM-|");
        QTRY_COMPARE_WITH_TIMEOUT(redLines(), red + 2, 5000);
        QVERIFY(gGame);
        QVERIFY(!gInCheck);
        QVERIFY(!client->window().IndicatorVisible(I::lblCheck));
        QVERIFY(!client->window().IndicatorVisible(I::picCheckMate));
        QVERIFY(!client->window().IndicatorVisible(I::picStaleMate));

        // The scholar's mate: the board locks, no row is written here.
        client->Drop(1, 18); // Nc6
        QCOMPARE(hvtest::ReadBytes(*peer.link, 16), QByteArray("|-MP-|1,18|-MP-|"));
        peer.Send(*peer.link, "|-MP-|59,31|-MP-|"); // Qh5
        QTRY_VERIFY_WITH_TIMEOUT(gMyTurn, 5000);
        client->Drop(6, 21); // Nf6
        QCOMPARE(hvtest::ReadBytes(*peer.link, 16), QByteArray("|-MP-|6,21|-MP-|"));
        const int rows = resultRows();
        peer.Send(*peer.link, "|-MP-|31,13|-MP-||-CM-|"); // Qxf7 mate
        QTRY_VERIFY_WITH_TIMEOUT(!gGame, 5000);
        QCOMPARE(redLines(), red + 2);
        QVERIFY(client->window().IndicatorVisible(I::picCheckMate));
        QVERIFY(!client->window().SquareEnabled(36));
        QCOMPARE(resultRows(), rows);
        QTRY_COMPARE_WITH_TIMEOUT(hvtest::StatusOfRow(client->me->UniqueID), QStringLiteral("Online"), 5000);
    }

    // A new game in the name of another player, from an address that is not
    // the one that player's row holds, is refused and its link closed; the
    // player itself, from its own address, is accepted.
    void newGameInAnotherPlayersNameIsRefused()
    {
        Peer player = newPeer(QStringLiteral("Awaiting A Challenge"));
        Peer impostor = newPeer(QStringLiteral("Online"));
        while (impostor.address == player.address)
            impostor.address = hvtest::RandomLoopbackAddress();
        const auto link = impostor.Connect(address);
        QVERIFY(link);
        const int red = redLines();
        const int contacts = gContactList->Count();
        impostor.Send(*link, "|-NG-|" + player.id.toLatin1() + "|-NG-|");
        QTRY_COMPARE_WITH_TIMEOUT(redLines(), red + 1, 5000);
        // Answered and closed once the challenger's set-up has had its time.
        QTRY_VERIFY_WITH_TIMEOUT(link->state() == QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(link->readAll(), QByteArray("|-EG-|"));
        QVERIFY(!gGame);
        QCOMPARE(gContactList->Count(), contacts);
        QCOMPARE(hvtest::StatusOfRow(client->me->UniqueID), QStringLiteral("Online"));

        QVERIFY(startAsBlack(player));
        QCOMPARE(gOpponentProfile->UniqueID, player.id);
    }

    // A refused new game is told to the challenger by a concession before
    // its link closes, so that its client does not wait in a match alone; a
    // registered player whose new game comes within a second of a
    // neighbour's refused one (before its network's turn) gets the same, and
    // the user sees a line for it once that second is over.
    void refusedNewGameIsToldToTheChallenger_data()
    {
        QTest::addColumn<int>("afterNeighbourMs"); // -1: no neighbour before it
        QTest::newRow("refused after its look-up") << -1;
        QTest::newRow("0.5 s after a neighbour's refused new game") << 500;
        QTest::newRow("0.9 s after a neighbour's refused new game") << 900;
    }

    void refusedNewGameIsToldToTheChallenger()
    {
        QFETCH(int, afterNeighbourMs);
        QTest::qWait(1100); // earlier tests' turns and lines are over
        Peer stranger = newPeer(QStringLiteral("Awaiting A Challenge"));
        const int red = redLines();
        int expectedLines = 1;
        // Refused once looked up: another player's name, from the stranger's address.
        Peer other = newPeer(QStringLiteral("Awaiting A Challenge"));
        QByteArray named = "|-NG-|" + other.id.toLatin1() + "|-NG-|";
        if (afterNeighbourMs >= 0) {
            Peer neighbour;
            neighbour.address = stranger.address.left(stranger.address.lastIndexOf(QLatin1Char('.')) + 1) +
                                (stranger.address.endsWith(QLatin1String(".9")) ? QStringLiteral("8")
                                                                                 : QStringLiteral("9"));
            const auto link = neighbour.Connect(address);
            QVERIFY(link);
            neighbour.Send(*link, "|-NG-|" + CreateGUID().toLatin1() + "|-NG-|");
            QTRY_COMPARE_WITH_TIMEOUT(redLines(), red + 1, 5000);
            QTest::qWait(afterNeighbourMs);
            named = "|-NG-|" + stranger.id.toLatin1() + "|-NG-|"; // its own name, from its own address
            expectedLines = 2;
        }
        const auto link = stranger.Connect(address);
        QVERIFY(link);
        stranger.Send(*link, named);
        QTRY_VERIFY_WITH_TIMEOUT(link->state() == QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(link->readAll(), QByteArray("|-EG-|"));
        QVERIFY(!gGame);
        QTRY_COMPARE_WITH_TIMEOUT(redLines(), red + expectedLines, 3000);
        QVERIFY(hvtest::LastOf(client->DialogueLines()).contains(stranger.address));
    }

    void newGameNamingTheUserIsRefused()
    {
        Peer peer = newPeer(QStringLiteral("Online"));
        peer.link = peer.Connect(address);
        QVERIFY(peer.link);
        const int red = redLines();
        peer.Send(*peer.link, "|-NG-|" + client->me->UniqueID.toLatin1() + "|-NG-|");
        QTRY_COMPARE_WITH_TIMEOUT(redLines(), red + 1, 5000);
        QVERIFY(!gGame);
        // The refused link is answered and closed.
        QTRY_VERIFY_WITH_TIMEOUT(peer.link->state() == QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(peer.link->readAll(), QByteArray("|-EG-|"));
    }

    // The opponent's lines are not counted with other peers': ten strangers,
    // each on a network of its own, that use up a second's lines for all
    // peers together do not keep the opponent's illegal move from the user.
    void opponentsLinesOutliveStrangers()
    {
        Peer peer = newPeer(QStringLiteral("Playing In A Match"));
        QVERIFY(startAsBlack(peer));
        QSet<QString> networks{hv::LinkNetwork(QHostAddress(peer.address))};
        std::vector<std::unique_ptr<QTcpSocket>> strangers;
        while (strangers.size() < 10) {
            Peer stranger;
            if (networks.contains(hv::LinkNetwork(QHostAddress(stranger.address))))
                continue;
            networks.insert(hv::LinkNetwork(QHostAddress(stranger.address)));
            strangers.push_back(stranger.Connect(address));
            QVERIFY(strangers.back());
        }
        QTest::qWait(1100); // a second of its own for every peer
        // Each stranger's line has its record in the log (the dialogue box
        // may be emptied as it fills).
        QFile log(hv::LogPath());
        const qint64 logBefore = log.size();
        auto strangersLines = [&log, logBefore] {
            if (!log.open(QIODevice::ReadOnly))
                return -1;
            log.seek(logBefore);
            const QByteArray added = log.readAll();
            log.close();
            return int(added.count("that belongs to no match of yours."));
        };
        for (const auto& link : strangers) {
            link->write("|-MP-|52,36|-MP-|");
            link->flush();
        }
        QTRY_COMPARE_WITH_TIMEOUT(strangersLines(), 10, 5000);

        peer.Send(*peer.link, "|-MP-|52,20|-MP-|");
        const QString refused =
            QStringLiteral("The move received from ") + peer.name + QStringLiteral(" is not a legal one and was ignored.");
        QTRY_VERIFY_WITH_TIMEOUT(client->DialogueLines().contains(refused), 5000);
        QCOMPARE(TestClient::BoardText(), kStart);
    }

    void concessionReceived()
    {
        Peer peer = newPeer(QStringLiteral("Playing In A Match"));
        QVERIFY(startAsBlack(peer));
        peer.Send(*peer.link, "|-MP-|52,36|-MP-||-EG-|");
        QTRY_VERIFY_WITH_TIMEOUT(!gGame, 5000);
        QCOMPARE(TestClient::BoardText(), kStart);
        QVERIFY(!client->window().SquareEnabled(52));
        QVERIFY(client->DialogueLines().contains(peer.name + QStringLiteral(" has conceded the match.")));
    }

    void challengeAndConcedeAsWhite()
    {
        Peer peer = newPeer(QStringLiteral("Awaiting A Challenge"));
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress(peer.address), 2500));

        QVERIFY(client->Challenge(peer.id));
        QVERIFY(gGame);
        QCOMPARE(gGame->Team(), 1);
        QVERIFY(listener.hasPendingConnections() || listener.waitForNewConnection(5000));
        std::unique_ptr<QTcpSocket> link(listener.nextPendingConnection());
        const QByteArray expected = "|-NG-|" + client->me->UniqueID.toLatin1() + "|-NG-|";
        QCOMPARE(expected.size(), 50);
        QTRY_COMPARE_WITH_TIMEOUT(link->bytesAvailable(), qint64(50), 5000);
        QCOMPARE(link->readAll(), expected);

        const QString key = gGameResult->UniqueID();
        const int rows = resultRows();
        client->Concede();
        QVERIFY(!gGame);
        QCOMPARE(hvtest::ReadBytes(*link, 6), QByteArray("|-EG-|"));
        QCOMPARE(resultRows(), rows + 1);
        QCOMPARE(hvtest::ResultCodeOf(key), 3);
        QCOMPARE(hvtest::StatusOfRow(client->me->UniqueID), QStringLiteral("Online"));
    }

    // The opponent hangs up as soon as it has read the user's concession,
    // while the concession still waits for the main server (the result row
    // written as to a slow server, the window's events running): the match
    // ends with no line that the connection was lost.
    void linkClosedDuringTheConcessionIsNoLoss()
    {
        Peer peer = newPeer(QStringLiteral("Awaiting A Challenge"));
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress(peer.address), 2500));
        QVERIFY(client->Challenge(peer.id));
        QVERIFY(gGame && gMyTurn);
        QVERIFY(listener.hasPendingConnections() || listener.waitForNewConnection(5000));
        std::unique_ptr<QTcpSocket> link(listener.nextPendingConnection());
        QTRY_COMPARE_WITH_TIMEOUT(link->bytesAvailable(), qint64(50), 5000);
        link->readAll();
        QTcpSocket* raw = link.get();
        QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw] {
            if (raw->readAll().contains("|-EG-|"))
                raw->disconnectFromHost();
        });
        bool hungUpMeanwhile = false;
        hv::SetMatchResultStore([&](const GameResult&) {
            hungUpMeanwhile =
                QTest::qWaitFor([raw] { return raw->state() == QAbstractSocket::UnconnectedState; }, 5000);
            QTest::qWait(300); // the close reaches the client's side
            return hv::ResultStore::Stored;
        });
        const auto restore = qScopeGuard([] { hv::InstallMatchResultStore(); });

        client->Concede();
        QVERIFY(!gGame);
        QVERIFY(hungUpMeanwhile);
        const QStringList lines = client->DialogueLines();
        QVERIFY2(lines.filter(QStringLiteral("was lost")).isEmpty(), qPrintable(lines.join(QLatin1String(" | "))));
        QCOMPARE(hvtest::StatusOfRow(client->me->UniqueID), QStringLiteral("Online"));
    }

    void droppedLinkLetsTheUserConcede()
    {
        Peer peer = newPeer(QStringLiteral("Playing In A Match"));
        QVERIFY(startAsBlack(peer));
        QVERIFY(!gMyTurn);
        const QString key = gGameResult->UniqueID();

        peer.link->disconnectFromHost();
        const QString lost = QStringLiteral("The connection to ") + peer.name + QStringLiteral(" was lost.");
        QTRY_VERIFY_WITH_TIMEOUT(client->DialogueLines().contains(lost), 5000);
        QCOMPARE(client->DialogueLines().count(lost), 1);

        client->Concede(); // on the opponent's turn
        QVERIFY(!gGame);
        QCOMPARE(hvtest::ResultCodeOf(key), 4);
        QCOMPARE(hvtest::Boxes::shown().size(), 0); // nothing was sent over the dead link
    }
};

HV_TEST_MAIN(TestLoopback)
#include "test_loopback.moc"
