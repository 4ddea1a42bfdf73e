// Sending game commands: over a real loopback link, through the database relay
// (built twice: on the embedded SQLite server and on PostgreSQL), and what a
// failed send does to the link.
#include "ErrorBox.h"
#include "FakeSurface.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameCommand.h"
#include "LoopbackPeer.h"
#include "MainServerFixture.h"
#include "PeerLink.h"
#include "SocketElement.h"
#include "Sound.h"
#include "TestSupport.h"
#include "UserProfile.h"
#include "modChess.h"
#include "modFirewallFunctions.h"
#include "modFunctions.h"
#include "Wait.h"

#include <QDateTime>
#include <QSignalSpy>
#include <memory>

using hvtest::ConnectTo;
using hvtest::LoopbackPeer;

namespace {

// Installed as the two profile IDs in init; relay rows must carry them as player and recipient,
// and the new-game command carries kMe.
const QString kMe = QStringLiteral("{0C1D2E3F-4A5B-4C6D-8E7F-90A1B2C3D4E5}");
const QString kOpponent = QStringLiteral("{F1E2D3C4-B5A6-4978-8695-A4B3C2D1E0F9}");

// The relay rows of one match, oldest first.
std::shared_ptr<hv::RecordSet> rowsOfMatch(const QString& matchID)
{
    // The match ID is bound to the placeholder, and rows come back ordered by their stamp, so the
    // tests see them in the order they were sent.
    return RunSQL(QStringLiteral("SELECT CommandUniqueID, MatchUniqueID, PlayerUniqueID, DateTime, CommandTxt, "
                                 "RecipientUniqueID, AcceptedBln FROM T_HVGAMECOMMANDS WHERE MatchUniqueID = ? "
                                 "ORDER BY DateTime ASC"),
                  {matchID});
}

int rowCountOfMatch(const QString& matchID)
{
    const auto rs = rowsOfMatch(matchID);
    // Gives -2 when the query returns no record set, so a failed query cannot pass for zero rows.
    return rs ? rs->RecordCount() : -2;
}

void deleteRowsOfMatch(const QString& matchID)
{
    // Removes the relay rows a test wrote once they have been checked.
    hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVGAMECOMMANDS WHERE MatchUniqueID = ?"), {matchID});
}

// One row per command type.
void commandRows()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QString>("expected");
    // The new-game text always carries the active profile's ID, whatever parameter is passed.
    const QString ng = QStringLiteral("|-NG-|") + kMe + QStringLiteral("|-NG-|");
    // Passed to types that ignore their parameter, to show it never reaches their text.
    const QString unused = QStringLiteral("52,36");
    struct Row {
        const char* name;
        int type;
        QString parameter;
        QString expected;
    };
    // Types 0 to 6, in the same order as the framer test's name table.
    const Row rows[] = {
        {"new game, parameter unused", 0, unused, ng},
        {"move", 1, QStringLiteral("52,36"), QStringLiteral("|-MP-|52,36|-MP-|")},
        {"concession", 2, unused, QStringLiteral("|-EG-|")},
        {"check", 3, unused, QStringLiteral("|-CK-|")},
        {"checkmate", 4, unused, QStringLiteral("|-CM-|")},
        {"castling", 5, QStringLiteral("60,62-63,61"), QStringLiteral("|-CL-|60,62-63,61|-CL-|")},
        {"stalemate", 6, unused, QStringLiteral("|-SM-|")},
    };
    for (const Row& r : rows)
        QTest::newRow(r.name) << r.type << r.parameter << r.expected;
}

} // namespace

// The server is started once for the whole case, and both profiles are installed again before each
// test; tests that need a missing profile clear it themselves.
class TestGameCommand : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeSurface> surface; // the main window, for match set-ups

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
    }

    void cleanupTestCase()
    {
        // Stops the server once, after the last test.
        hvtest::MainServerFixture::Stop();
    }

    void init()
    {
        hvtest::ResetProgramState();
        // Each test starts from reset program state, with both profiles present.
        gMyProfile = std::make_shared<UserProfile>();
        gMyProfile->UniqueID = kMe;
        gOpponentProfile = std::make_shared<UserProfile>();
        gOpponentProfile->UniqueID = kOpponent;
    }

    void cleanup()
    {
        hvtest::ResetProgramState();
        surface.reset();
    }

    void commandTextOnTheLinkIsExact_data() { commandRows(); }
    void commandTextOnTheLinkIsExact()
    {
        QFETCH(int, type);
        QFETCH(QString, parameter);
        QFETCH(QString, expected);
        LoopbackPeer peer;
        hv::SocketElement element(1);
        QVERIFY(ConnectTo(peer, element));
        const QString match = CreateGUID();

        GameCommand().SendCommand(&element, type, false, match, parameter);

        // Reading exactly the expected length, then finding nothing more, shows the command goes
        // out with no terminator and no trailing bytes.
        QCOMPARE(peer.read(expected.size()), expected.toLatin1());
        QCOMPARE(peer.drain(), QByteArray()); // no terminator, nothing after
        QCOMPARE(element.State(), int(hv::WsConnected));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        // A direct send writes nothing to the relay table.
        QCOMPARE(rowCountOfMatch(match), 0); // a direct command leaves no relay row
    }

    void relayedCommandIsOneRow_data() { commandRows(); }
    void relayedCommandIsOneRow()
    {
        QFETCH(int, type);
        QFETCH(QString, parameter);
        QFETCH(QString, expected);
        LoopbackPeer peer;
        hv::SocketElement element(1);
        QVERIFY(ConnectTo(peer, element));
        const QString match = CreateGUID();
        // One second of slack on each side allows for the stamp's rounding and the time the send
        // takes.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

        GameCommand().SendCommand(&element, type, true, match, parameter);

        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        const auto rs = rowsOfMatch(match);
        QVERIFY(rs);
        QCOMPARE(rs->RecordCount(), 1);
        // The row gets its own GUID, the sender and recipient come from the two profiles, and it
        // starts as not accepted.
        QVERIFY(hv::IsGUIDText(rs->Fields(QStringLiteral("CommandUniqueID")).toString()));
        QCOMPARE(rs->Fields(QStringLiteral("PlayerUniqueID")).toString(), kMe);
        QCOMPARE(rs->Fields(QStringLiteral("RecipientUniqueID")).toString(), kOpponent);
        QCOMPARE(rs->Fields(QStringLiteral("CommandTxt")).toString(), expected);
        QCOMPARE(rs->Fields(QStringLiteral("AcceptedBln")).toInt(), 0);
        const QString stamp = rs->Fields(QStringLiteral("DateTime")).toString();
        const QDateTime when = QDateTime::fromString(stamp, Qt::ISODateWithMs);
        // The stored text itself must end in 'Z', not just parse as UTC.
        QVERIFY2(when.isValid() && when.timeSpec() == Qt::UTC && stamp.endsWith(QLatin1Char('Z')), qPrintable(stamp));
        QVERIFY(when >= before && when <= QDateTime::currentDateTimeUtc().addSecs(1));
        // The link is not used for a relayed command.
        QCOMPARE(element.State(), int(hv::WsConnected));
        QCOMPARE(peer.drain(), QByteArray());

        deleteRowsOfMatch(match);
    }

    void relayedCommandsComeBackInTheOrderSent()
    {
        // Never connected; relayed sends do not touch the element.
        hv::SocketElement placeholder;
        const QString match = CreateGUID();
        // A move and the checkmate it gives go out within the same moment.
        const QStringList sent{QStringLiteral("|-MP-|52,36|-MP-|"), QStringLiteral("|-CK-|"),
                               QStringLiteral("|-MP-|12,28|-MP-|"), QStringLiteral("|-MP-|59,31|-MP-|"),
                               QStringLiteral("|-CM-|")};
        // Five sends back to back; only the stamps decide the order in which they come back.
        GameCommand().SendCommand(&placeholder, 1, true, match, QStringLiteral("52,36"));
        GameCommand().SendCommand(&placeholder, 3, true, match, {});
        GameCommand().SendCommand(&placeholder, 1, true, match, QStringLiteral("12,28"));
        GameCommand().SendCommand(&placeholder, 1, true, match, QStringLiteral("59,31"));
        GameCommand().SendCommand(&placeholder, 4, true, match, {});
        const auto rs = rowsOfMatch(match);
        QVERIFY(rs);
        QStringList got;
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
            got << rs->Fields(QStringLiteral("CommandTxt")).toString();
        QCOMPARE(got, sent);
        deleteRowsOfMatch(match);
    }

    // The poll orders rows by their stamp; stamps made back to back must
    // still order as made.
    void relayTimeStampsAreStrictlyIncreasingUtc()
    {
        QString previous = hv::RelayTimeStamp();
        for (int i = 0; i < 2000; ++i) {
            // Compared as strings; calls that fall within the same millisecond must still give
            // strictly increasing stamps.
            const QString stamp = hv::RelayTimeStamp();
            QVERIFY2(stamp > previous, qPrintable(previous + QStringLiteral(" then ") + stamp));
            const QDateTime when = QDateTime::fromString(stamp, Qt::ISODateWithMs);
            QVERIFY2(when.isValid() && when.timeSpec() == Qt::UTC, qPrintable(stamp));
            previous = stamp;
        }
    }

    void unknownTypeSendsNothing_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("relayed");
        // Types outside 0 to 6, over both routes: nothing on the link, no row, no box, and the
        // link stays connected.
        for (int type : {-1, 7, 100})
            for (bool relayed : {false, true})
                QTest::addRow("type %d, %s", type, relayed ? "relayed" : "link") << type << relayed;
    }
    void unknownTypeSendsNothing()
    {
        QFETCH(int, type);
        QFETCH(bool, relayed);
        LoopbackPeer peer;
        hv::SocketElement element(1);
        QVERIFY(ConnectTo(peer, element));
        const QString match = CreateGUID();

        GameCommand().SendCommand(&element, type, relayed, match, QStringLiteral("52,36"));

        QCOMPARE(peer.drain(), QByteArray());
        QCOMPARE(element.State(), int(hv::WsConnected));
        QCOMPARE(rowCountOfMatch(match), 0);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A send that fails closes the link it was given and shows one box.
    void failedSendClosesTheLinkWithOneBox_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("number");
        // "closed" leaves the element unconnected, "error" connects it to a port with no listener,
        // and the number column is the error number the box must show.
        QTest::newRow("never connected") << QStringLiteral("closed") << 1 << hv::err::SocketError;
        QTest::newRow("closed by the peer") << QStringLiteral("peer closed") << 3 << hv::err::SocketError;
        QTest::newRow("connection failed") << QStringLiteral("error") << 4 << hv::err::SocketError;
        QTest::newRow("no active profile for a new game")
            << QStringLiteral("no profile") << 0 << hv::err::ObjectVariableNotSet;
    }
    void failedSendClosesTheLinkWithOneBox()
    {
        QFETCH(QString, link);
        QFETCH(int, type);
        QFETCH(int, number);
        LoopbackPeer peer;
        hv::SocketElement element(1);
        if (link == QLatin1String("peer closed") || link == QLatin1String("no profile")) {
            QVERIFY(ConnectTo(peer, element));
            if (link == QLatin1String("peer closed")) {
                peer.link->disconnectFromHost();
                QTRY_COMPARE(element.State(), int(hv::WsClosing));
            } else {
                // The link is up, but the new-game command has no active profile to take its
                // identifier from.
                gMyProfile.reset();
            }
        } else if (link == QLatin1String("error")) {
            QVERIFY(element.Connect(QStringLiteral("127.0.0.1"), hvtest::ClosedPort()));
            QTRY_COMPARE(element.State(), int(hv::WsError));
        }
        // Drops any boxes raised during set-up, so only the send's own box is counted.
        hvtest::Boxes::Clear();

        GameCommand().SendCommand(&element, type, false, CreateGUID(), QStringLiteral("52,36"));

        // Every failure row ends with the link closed and exactly one critical box whose text
        // starts with the expected error number.
        QCOMPARE(element.State(), int(hv::WsClosed));
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        const QString prefix =
            QStringLiteral("There was an error in GameCommand - SendCommand: ") + QString::number(number) + u' ';
        QVERIFY2(hvtest::Boxes::Last().startsWith(prefix), qPrintable(hvtest::Boxes::Last()));
        if (peer.link) // the peer saw its link end and got nothing
            QTRY_VERIFY(peer.link->state() == QAbstractSocket::UnconnectedState);
    }

    // A relayed match at the challenged side holds the game listener as its
    // placeholder: no failure may close it.
    void failureNeverClosesTheListener_data()
    {
        QTest::addColumn<bool>("relayed");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("source");
        const QString send = QStringLiteral("GameCommand - SendCommand");
        QTest::newRow("sent on the listener") << false << 1 << QString() << send;
        QTest::newRow("relayed new game, no active profile") << true << 0 << QStringLiteral("me") << send;
        QTest::newRow("relayed move, no opponent")
            << true << 1 << QStringLiteral("opponent") << QStringLiteral("modFirewallFunctions - FW_Send_GameCommand");
    }
    void failureNeverClosesTheListener()
    {
        QFETCH(bool, relayed);
        QFETCH(int, type);
        QFETCH(QString, missing);
        QFETCH(QString, source);
        // Listening element; its port is kept to show it still accepts connections afterwards.
        hv::SocketElement listener(0);
        QVERIFY(listener.Listen(QStringLiteral("127.0.0.1")));
        const int port = listener.LocalPort();
        if (missing == QLatin1String("me"))
            gMyProfile.reset();
        else if (missing == QLatin1String("opponent"))
            gOpponentProfile.reset();
        const QString match = CreateGUID();

        // Which part reports the error depends on what is missing: a missing own profile is
        // reported by SendCommand, a missing opponent by FW_Send_GameCommand.
        GameCommand().SendCommand(&listener, type, relayed, match, QStringLiteral("52,36"));

        QCOMPARE(listener.State(), int(hv::WsListening));
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QVERIFY2(hvtest::Boxes::Last().startsWith(QStringLiteral("There was an error in ") + source + u':'),
                 qPrintable(hvtest::Boxes::Last()));
        // No failure here writes a relay row.
        QCOMPARE(rowCountOfMatch(match), 0);
        // Still taking connections on the same port.
        QSignalSpy requests(&listener, &hv::SocketElement::ConnectionRequest);
        hv::SocketElement caller(1);
        QVERIFY(caller.Connect(QStringLiteral("127.0.0.1"), port));
        QTRY_COMPARE(requests.count(), 1);
    }

    void relayedCommandNeedsNoLink()
    {
        const QString match = CreateGUID();
        // With relayed set, a null element is enough: one row is written and no box is shown.
        GameCommand().SendCommand(nullptr, 2, true, match, {});
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        QCOMPARE(rowCountOfMatch(match), 1);
        deleteRowsOfMatch(match);
    }

    void installedSenderServesTheBoard()
    {
        LoopbackPeer peer;
        hv::SocketElement element(1);
        QVERIFY(ConnectTo(peer, element));
        // Before a sender is installed, the free SendCommand sends nothing.
        SendCommand(&element, 3, false, CreateGUID(), {}); // nothing installed: nothing sent
        QCOMPARE(peer.drain(), QByteArray());

        // Once installed, the free function goes through the real sender, and the two commands
        // arrive back to back with nothing between them.
        hv::InstallGameCommandSender();
        SendCommand(&element, 5, false, CreateGUID(), QStringLiteral("4,6-7,5"));
        SendCommand(&element, 3, false, CreateGUID(), {});
        const QByteArray expected("|-CL-|4,6-7,5|-CL-||-CK-|");
        QCOMPARE(peer.read(expected.size()), expected);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The match set-up with the real sender installed: the challenger's
    // new-game command leaves on the match's link, or as a relay row of the
    // match; the challenged side sends nothing. A failed send is reported once
    // and the set-up still completes.
    void matchSetUpSendsTheNewGameCommand_data()
    {
        QTest::addColumn<int>("team");
        QTest::addColumn<bool>("relayed");
        QTest::addColumn<bool>("linkUp");
        QTest::newRow("challenger, direct") << 1 << false << true;
        QTest::newRow("challenger, relayed") << 1 << true << true;
        QTest::newRow("challenger, link closed by the peer") << 1 << false << false;
        QTest::newRow("challenged, direct") << 0 << false << true;
        QTest::newRow("challenged, relayed") << 0 << true << true;
    }
    void matchSetUpSendsTheNewGameCommand()
    {
        QFETCH(int, team);
        QFETCH(bool, relayed);
        QFETCH(bool, linkUp);
        // Sounds are off, the fake surface has its piece images and serves as the main surface,
        // and the board is locked first, so the final check shows that set-up itself re-enabled
        // every square.
        hv::InstallGameCommandSender();
        gSoundsOn = false;
        surface = std::make_unique<FakeSurface>();
        surface->FillPieceImages();
        hv::mainSurface = surface.get();
        GameBoard().LockBoard();
        LoopbackPeer peer;
        hv::SocketElement element(1);
        QVERIFY(ConnectTo(peer, element));
        // For the closed-link row, wait until the element sees the peer's close before set-up
        // sends anything.
        if (!linkUp) {
            peer.link->disconnectFromHost();
            QTRY_COMPARE(element.State(), int(hv::WsClosing));
        }

        gGame = std::make_shared<Game>();
        // The game's own ID names the match, and is used to look up its relay rows.
        const QString match = gGame->GameID();
        gGame->Init(QStringLiteral("Black"), QStringLiteral("White"), QString(), QString(), &element, surface.get(),
                    team, relayed);

        const QString ng = QStringLiteral("|-NG-|") + kMe + QStringLiteral("|-NG-|");
        // Only a challenger with a direct, working link sends on it; the drain then shows nothing
        // else arrived in any row.
        if (team == 1 && !relayed && linkUp)
            QCOMPARE(peer.read(ng.size()), ng.toLatin1());
        QCOMPARE(peer.drain(), QByteArray());
        const auto rs = rowsOfMatch(match);
        QVERIFY(rs);
        // Exactly one row, and only for a relayed challenger.
        QCOMPARE(rs->RecordCount(), team == 1 && relayed ? 1 : 0);
        if (rs->RecordCount() == 1) {
            QCOMPARE(rs->Fields(QStringLiteral("CommandTxt")).toString(), ng);
            QCOMPARE(rs->Fields(QStringLiteral("PlayerUniqueID")).toString(), kMe);
            QCOMPARE(rs->Fields(QStringLiteral("RecipientUniqueID")).toString(), kOpponent);
            deleteRowsOfMatch(match);
        }
        if (linkUp) {
            QCOMPARE(hvtest::Boxes::shown().size(), 0);
            QCOMPARE(element.State(), int(hv::WsConnected));
        } else {
            QCOMPARE(hvtest::Boxes::shown().size(), 1);
            QVERIFY2(hvtest::Boxes::Last().startsWith(QStringLiteral("There was an error in GameCommand - SendCommand: ")
                                                      + QString::number(hv::err::SocketError) + u' '),
                     qPrintable(hvtest::Boxes::Last()));
            QCOMPARE(element.State(), int(hv::WsClosed));
        }
        // The set-up went on to the end: a fresh board, open for input.
        QVERIFY(surface->dialogue.Text().endsWith(QStringLiteral("Initializing Complete.")));
        QVERIFY(gGameBoard && gGameBoard->HasSquares());
        for (int i = 0; i < 64; ++i)
            QVERIFY(surface->SquareEnabled(i));
        QCOMPARE(gGame->Connection(), &element);
    }
};

HV_TEST_MAIN(TestGameCommand)
#include "test_gamecommand.moc"
