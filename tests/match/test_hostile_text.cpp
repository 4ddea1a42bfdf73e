// A hostile player against a running client: halvoren_testclient in its own
// process (the real main window offscreen, its real listeners and relay
// polls), and this process as a registered player who sends 5 MB in one burst
// on a chat link, stores a 2 MB relayed chat row, floods game links with
// check commands, stores a 2 MB relayed command row, challenges in another
// player's name and announces a checkmate, stalemate and check that the board
// does not show. The client keeps its event loop running (its longest gap
// stays short), its memory and its log stay flat, the links are closed, the
// chat row is shown cut and the command row deleted unread; the challenge is
// refused and the announcements are ignored.
//
// The figures are printed ("figures: ..."); run this test alone to see them:
//   ctest -R test_hostile_text --output-on-failure -V
#include "ClientProcess.h"
#include "LoopbackAddress.h"
#include "MainServerFixture.h"
#include "PeerSockets.h"
#include "SeedPlayers.h"
#include "ServerRows.h"
#include "TestSupport.h"
#include "modFirewallFunctions.h"
#include "modFunctions.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

using hvtest::ClientProcess;

namespace {

// A window that stops answering for this long is frozen (the figure to meet
// is 100 ms; the bound here leaves room for a loaded test machine); the memory
// a text may cost.
constexpr double kMaxGapMs = 1000.0;
constexpr qint64 kMaxGrowthKiB = 10 * 1024;

} // namespace

class TestHostileText : public QObject {
    Q_OBJECT

    ClientProcess victim;
    QString victimAddress;
    QString attackerAddress;
    QString attackerID;
    std::unique_ptr<QTcpSocket> gameLink;

    // A new game link from the attacker's address to the client.
    std::unique_ptr<QTcpSocket> connectGameLink()
    {
        auto link = std::make_unique<QTcpSocket>();
        if (!link->bind(QHostAddress(attackerAddress)))
            return nullptr;
        link->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        link->connectToHost(victimAddress, 2500);
        if (!link->waitForConnected(5000))
            return nullptr;
        return link;
    }

    double gapMs() { return victim.Ask(QStringLiteral("gap")).toDouble(); }
    qint64 rssKiB() { return victim.Ask(QStringLiteral("rss")).toLongLong(); }

    // Lets the client run a while and reads its longest gap meanwhile.
    double settle(int ms)
    {
        QTest::qWait(ms);
        return gapMs();
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        victimAddress = hvtest::RandomLoopbackAddress();
        do
            attackerAddress = hvtest::RandomLoopbackAddress();
        while (attackerAddress == victimAddress);
        const QString database = QStringLiteral("halvoren_t%1").arg(QCoreApplication::applicationPid());
        QVERIFY(victim.Start(QStringLiteral(HALVOREN_TESTCLIENT), victimAddress, QStringLiteral("Vera"), database));
        // The relay polls run every 200 ms.
        QCOMPARE(victim.Ask(QStringLiteral("relay 200")), QStringLiteral("ok"));

        // Any registered player: a row on the main server at its own address.
        hvtest::SeedPlayer mallory;
        mallory.name = QStringLiteral("Mallory");
        mallory.ip = attackerAddress;
        QVERIFY(hvtest::SeedRow(mallory));
        attackerID = mallory.id;
        QCOMPARE(victim.Ask(QStringLiteral("contact ") + attackerID), QStringLiteral("ok"));
    }

    void cleanupTestCase() { victim.Stop(); }

    void burstOnAChatLink()
    {
        settle(500);
        const qint64 before = rssKiB();
        QVERIFY(before > 0);

        QTcpSocket link;
        QVERIFY(link.bind(QHostAddress(attackerAddress)));
        link.connectToHost(victimAddress, 3500);
        QVERIFY(link.waitForConnected(5000));
        QTest::qWait(300); // the client binds the link to Mallory
        const QByteArray burst(5 * 1024 * 1024, 'A');
        link.write(burst);
        QTRY_COMPARE_WITH_TIMEOUT(link.state(), QAbstractSocket::UnconnectedState, 10000);

        const double gap = settle(1000);
        const qint64 after = rssKiB();
        qInfo("figures: 5 MB on a chat link: longest gap %.1f ms, resident memory %lld -> %lld kB (%+lld kB)", gap,
              before, after, after - before);
        QVERIFY(victim.Ask(QStringLiteral("lines"))
                    .contains(QStringLiteral("Closed the chat link from ") + attackerAddress));
        QVERIFY2(gap < kMaxGapMs, qPrintable(QString::number(gap)));
        QVERIFY2(after - before < kMaxGrowthKiB, qPrintable(QString::number(after - before)));
    }

    void longRelayedRow()
    {
        settle(500);
        const qint64 before = rssKiB();
        const QString text(2 * 1024 * 1024, QLatin1Char('B'));
        QVERIFY(FW_Send_Message(victim.Id(), attackerID, text));
        QTRY_COMPARE_WITH_TIMEOUT(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 0, 10000);

        const double gap = settle(1000);
        const qint64 after = rssKiB();
        qInfo("figures: 2 MB relayed row: longest gap %.1f ms, resident memory %lld -> %lld kB (%+lld kB)", gap, before,
              after, after - before);
        const QString lines = victim.Ask(QStringLiteral("lines"));
        QVERIFY(lines.contains(QStringLiteral("The message from Mallory was longer than 1000 characters")));
        QVERIFY(lines.size() < 2000);
        QVERIFY2(gap < kMaxGapMs, qPrintable(QString::number(gap)));
        QVERIFY2(after - before < kMaxGrowthKiB, qPrintable(QString::number(after - before)));
    }

    // Check commands from links of one network that carry no match: each
    // link is closed at its first command, with one red line, and the log
    // hardly grows.
    void checkFloodOnStrangersLinks()
    {
        settle(500);
        const qint64 before = rssKiB();
        const qint64 logBefore = victim.Ask(QStringLiteral("logsize")).toLongLong();
        const QString net = attackerAddress.section(QLatin1Char('.'), 0, 2) + QLatin1Char('.');
        std::vector<std::unique_ptr<QTcpSocket>> links;
        for (int i = 0; i < 3; ++i) {
            auto link = std::make_unique<QTcpSocket>();
            QVERIFY(link->bind(QHostAddress(net + QString::number(200 + i))));
            link->connectToHost(victimAddress, 2500);
            if (!link->waitForConnected(5000)) {
                link = std::make_unique<QTcpSocket>();
                QVERIFY(link->bind(QHostAddress(net + QString::number(200 + i))));
                link->connectToHost(victimAddress, 2100);
                QVERIFY(link->waitForConnected(5000));
            }
            link->write(QByteArray("|-CK-|").repeated(1024 * 1024 / 6));
            links.push_back(std::move(link));
        }
        for (const auto& link : links)
            QTRY_COMPARE_WITH_TIMEOUT(link->state(), QAbstractSocket::UnconnectedState, 10000);

        const double gap = settle(1000);
        const qint64 after = rssKiB();
        const qint64 logGrowth = victim.Ask(QStringLiteral("logsize")).toLongLong() - logBefore;
        qInfo("figures: 3 MB of check commands on 3 links: longest gap %.1f ms, resident memory %+lld kB, log %+lld "
              "bytes",
              gap, after - before, logGrowth);
        QCOMPARE(victim.Ask(QStringLiteral("lines")).count(QStringLiteral("belongs to no match")), 1);
        QVERIFY2(logGrowth < 4096, qPrintable(QString::number(logGrowth)));
        QVERIFY2(gap < kMaxGapMs, qPrintable(QString::number(gap)));
        QVERIFY2(after - before < kMaxGrowthKiB, qPrintable(QString::number(after - before)));
    }

    // A relayed command row of 2 MB is deleted without being read, with one
    // red line.
    void longRelayedCommandRow()
    {
        settle(500);
        const qint64 before = rssKiB();
        QVERIFY(hvtest::OwnExec(QStringLiteral("INSERT INTO T_HVGAMECOMMANDS (CommandUniqueID, MatchUniqueID, "
                                               "PlayerUniqueID, DateTime, CommandTxt, RecipientUniqueID, AcceptedBln) "
                                               "VALUES (?, ?, ?, ?, ?, ?, 0)"),
                                {QStringLiteral("{0B7E3A51-1C2D-4E5F-8A9B-0C1D2E3F4A5B}"), QStringLiteral("{MATCH}"),
                                 attackerID, QStringLiteral("2026-01-01"),
                                 QStringLiteral("|-CK-|").repeated(2 * 1024 * 1024 / 6), victim.Id()}) == 1);
        QTRY_COMPARE_WITH_TIMEOUT(hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")), 0, 10000);
        const double gap = settle(1000);
        const qint64 after = rssKiB();
        qInfo("figures: 2 MB relayed command row: longest gap %.1f ms, resident memory %+lld kB", gap,
              after - before);
        QVERIFY(victim.Ask(QStringLiteral("lines")).contains(QStringLiteral("unread")));
        QVERIFY2(gap < kMaxGapMs, qPrintable(QString::number(gap)));
        QVERIFY2(after - before < kMaxGrowthKiB, qPrintable(QString::number(after - before)));
    }

    // A new game naming another registered player, sent from the attacker's
    // own address, starts nothing: the link is closed with a red line.
    void newGameInAnotherPlayersName()
    {
        hvtest::SeedPlayer peggy;
        peggy.name = QStringLiteral("Peggy");
        peggy.status = QStringLiteral("Awaiting A Challenge");
        do
            peggy.ip = hvtest::RandomLoopbackAddress();
        while (peggy.ip == attackerAddress || peggy.ip == victimAddress);
        QVERIFY(hvtest::SeedRow(peggy));
        const auto link = connectGameLink();
        QVERIFY(link);
        link->write("|-NG-|" + peggy.id.toLatin1() + "|-NG-|");
        link->flush();
        QTRY_COMPARE_WITH_TIMEOUT(link->state(), QAbstractSocket::UnconnectedState, 10000);
        QVERIFY(victim.Ask(QStringLiteral("lines"))
                    .contains(QStringLiteral("A request for a new game in the name of Peggy came from another address")));
        QCOMPARE(victim.StateOf(QStringLiteral("match")), QStringLiteral("0"));
        QVERIFY(!victim.Ask(QStringLiteral("lines")).contains(QStringLiteral("Peggy has been added")));
    }

    // In a match of her own, Mallory plays e2-e4 and announces a checkmate, a
    // stalemate and a check that the board does not show: each is ignored,
    // and the user keeps the match and the turn. Her repeated claims write one
    // red line a second at most: the stalemate and check sent right after the
    // checkmate add none; each sent a second later adds its own.
    void announcementsThatDoNotStand()
    {
        // Her network's refused new game was looked up less than a second ago.
        QTest::qWait(1100);
        gameLink = connectGameLink();
        QVERIFY(gameLink);
        gameLink->write("|-NG-|" + attackerID.toLatin1() + "|-NG-|");
        gameLink->flush();
        QVERIFY(victim.WaitFor(QStringLiteral("team"), QStringLiteral("0")));
        QTest::qWait(1100); // the set-up's status change and lines; earlier lines from her network age out
        const QString line = QStringLiteral(" announced by Mallory does not stand on your board and was ignored.");
        const auto claimLines = [&] { return victim.Ask(QStringLiteral("lines")).count(line); };
        const int before = claimLines();
        gameLink->write("|-MP-|52,36|-MP-||-CM-|");
        gameLink->flush();
        QVERIFY(victim.WaitFor(QStringLiteral("turn"), QStringLiteral("1")));
        gameLink->write("|-SM-||-CK-||-SM-||-CK-||-CM-|");
        gameLink->flush();
        QTRY_VERIFY_WITH_TIMEOUT(victim.Ask(QStringLiteral("lines")).contains(QStringLiteral("The checkmate") + line),
                                 10000);
        QTest::qWait(600); // the repeated claims have long been read
        QCOMPARE(claimLines(), before + 1);
        QTest::qWait(600);
        gameLink->write("|-SM-|");
        gameLink->flush();
        QTRY_VERIFY_WITH_TIMEOUT(victim.Ask(QStringLiteral("lines")).contains(QStringLiteral("The stalemate") + line),
                                 10000);
        QTest::qWait(1100);
        gameLink->write("|-CK-|");
        gameLink->flush();
        QTRY_VERIFY_WITH_TIMEOUT(victim.Ask(QStringLiteral("lines")).contains(QStringLiteral("The check") + line),
                                 10000);
        QCOMPARE(claimLines(), before + 3);
        QCOMPARE(victim.StateOf(QStringLiteral("match")), QStringLiteral("1"));
        QCOMPARE(victim.StateOf(QStringLiteral("mate")), QStringLiteral("0"));
        QCOMPARE(victim.StateOf(QStringLiteral("stale")), QStringLiteral("0"));
        QCOMPARE(victim.StateOf(QStringLiteral("check")), QStringLiteral("0"));
        QCOMPARE(victim.StateOf(QStringLiteral("turn")), QStringLiteral("1"));
        QCOMPARE(victim.Ask(QStringLiteral("concede")), QStringLiteral("ok"));
        QVERIFY(victim.WaitFor(QStringLiteral("match"), QStringLiteral("0")));
    }
};

HV_TEST_MAIN(TestHostileText)
#include "test_hostile_text.moc"
