// The window's periodic tasks on the main server (the presence refresh, the
// two relay polls and the settle of an unconfirmed status change): the status
// counts, a failing server reported once and probed, not hammered, and the
// settle's reads paced as the others'; built for both engines of the main
// server.
#include "ChatRelayFixture.h"
#include "Chat.h"
#include "Presence.h"
#include "RelayCommandPoll.h"
#include "RelayPoll.h"
#include "ServerRows.h"
#include "ServerOutage.h"
#include "StatusSettle.h"
#include "modFirewallFunctions.h"

using hvtest::Boxes;

class TestPeriodicTasks : public QObject, protected hvtest::ChatRelayFixture {
    Q_OBJECT
private slots:
    void initTestCase() { HV_START_MAIN_SERVER(); }
    void cleanupTestCase() { endCase(); }
    void init() { prepareThreeContacts(); }
    void cleanup() { endTest(); }

    // Every status is counted under its own label; other texts nowhere.
    void presenceLineCountsEveryStatus()
    {
        hvtest::SeedPlayer p;
        p.name = QStringLiteral("Gus");
        p.status = QStringLiteral("Playing In A Match");
        QVERIFY(hvtest::SeedRow(p));
        hvtest::SeedPlayer q;
        q.name = QStringLiteral("Hal");
        q.status = QStringLiteral("Away");
        QVERIFY(hvtest::SeedRow(q));
        tmrRefreshContactList_Timer();
        QCOMPARE(surface->statuses,
                 QStringLiteral("Online 2 ~ Offline 1 ~ Playing Match 1 ~ Awaiting A Challenge 0"));
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // An unreachable server: one report for the outage, the label keeps its
    // line, and the first tick after it comes back refreshes quietly.
    // The presence refresh and the two relay polls run every few seconds: a
    // main server that fails is reported by one box, not one per tick, until
    // the failing task gets through again.
    void periodicTasksReportAnOutageOnce()
    {
        const auto everyTask = [] {
            tmrRefreshContactList_Timer();
            tmrMessageListener_Timer();
            tmrCommandListener_Timer();
        };
        hv::SetOutageProbeInterval(0); // every tick tries
        tmrRefreshContactList_Timer();
        const QString before = surface->statuses;
        QVERIFY(before.startsWith(QStringLiteral("Online 2 ~ ")));

        // The whole server away: one failed tick is not yet an outage (a
        // restart passes without a box); the second of a task is, and one box
        // says so for all three tasks, however many ticks follow. It is shown
        // even when the ticks run during another handler's wait (inside its
        // hold), and nothing of theirs is left to that handler.
        hvtest::MainServerFixture::UseUnreachableServer();
        hvtest::MainServerFixture::Waits().clear();
        everyTask();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 0);
        QCOMPARE(hvtest::MainServerFixture::Waits(), QVector<int>()); // one attempt each, no waits
        {
            hv::CriticalBoxHold outer;
            everyTask();
            QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
            QVERIFY(!outer.anyKept());
        }
        everyTask();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        // The notice speaks of the main server, whatever the tick was reading.
        QCOMPARE(Boxes::Last(), QStringLiteral("There was an error in frmMain - tmrRefreshContactList_Timer: "
                                               "-2147467259 The main server cannot be reached; Halvoren keeps "
                                               "trying. Halvoren"));
        QVERIFY(hv::MainServerFailing());
        QCOMPARE(surface->statuses, before);

        // Back: everything is read again, and nothing more is said. A task
        // that failed once and then got through says nothing either.
        hvtest::MainServerFixture::UseEngine();
        hvtest::SeedPlayer p;
        p.name = QStringLiteral("Ivy");
        QVERIFY(hvtest::SeedRow(p));
        QVERIFY(seedMessage(gMyProfile->UniqueID, ann()->UniqueID, QStringLiteral("after the outage")));
        // The ticks run no statement until a probe of the server (on a thread
        // of its own) has got an answer.
        QTRY_VERIFY_WITH_TIMEOUT((everyTask(), !hv::MainServerFailing()), 10000);
        everyTask();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(surface->statuses.startsWith(QStringLiteral("Online 3 ~ ")));
        QVERIFY(lines().contains(QStringLiteral("after the outage")));
        // One line says the main server is back, and nothing fails any more.
        QCOMPARE(lines().count(QStringLiteral("The main server answers again.")), 1);
        QVERIFY(!hv::MainServerFailing());

        // One table unreadable while the rest works: the message poll says so
        // once, and again only after it got through in between.
        QVERIFY(hvtest::OwnExec(QStringLiteral("ALTER TABLE T_HVMESSAGES RENAME TO T_HVMESSAGES_AWAY")) >= 0);
        everyTask();
        everyTask();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 2);
        QVERIFY(hvtest::LastOf(Boxes::shown()).text.contains(QStringLiteral("The chat messages could not be read")));
        QVERIFY(hvtest::OwnExec(QStringLiteral("ALTER TABLE T_HVMESSAGES_AWAY RENAME TO T_HVMESSAGES")) >= 0);
        everyTask();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 2);
        QVERIFY(hvtest::OwnExec(QStringLiteral("ALTER TABLE T_HVMESSAGES RENAME TO T_HVMESSAGES_AWAY")) >= 0);
        everyTask();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 2);
        everyTask();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 3);
        QVERIFY(hvtest::OwnExec(QStringLiteral("ALTER TABLE T_HVMESSAGES_AWAY RENAME TO T_HVMESSAGES")) >= 0);
    }

    // The server answers again, and goes away again before the slower tasks
    // (the presence refresh every 30 s) have ticked since: the new outage is
    // reported too, and its end said once more.
    void outageSoonAfterTheLastIsReportedToo()
    {
        hv::SetOutageProbeInterval(0); // every tick tries
        const auto outage = [] {
            hvtest::MainServerFixture::UseUnreachableServer();
            tmrRefreshContactList_Timer();
            tmrMessageListener_Timer();
            tmrCommandListener_Timer();
            tmrMessageListener_Timer();
        };
        outage();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);

        // Back: the message poll alone gets through.
        hvtest::MainServerFixture::UseEngine();
        QTRY_VERIFY_WITH_TIMEOUT((tmrMessageListener_Timer(), !hv::MainServerFailing()), 10000);
        QCOMPARE(lines().count(QStringLiteral("The main server answers again.")), 1);

        outage();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 2);
        QVERIFY(Boxes::Last().contains(hv::ServerOutageNotice()));
        hvtest::MainServerFixture::UseEngine();
        QTRY_VERIFY_WITH_TIMEOUT((tmrMessageListener_Timer(), !hv::MainServerFailing()), 10000);
        QCOMPARE(lines().count(QStringLiteral("The main server answers again.")), 2);
    }

    // While the server is failing, the ticks hold the user's input as little
    // as they can: one attempt per statement, none of the waits between
    // rounds, and once a tick has found the server away no task runs a
    // statement until a connection probe, made once per probe interval on a
    // thread of its own, gets an answer; the ticks meanwhile fail at once.
    void failingServerIsProbedNotHammered()
    {
        hv::SetOutageProbeInterval(60000);
        hvtest::MainServerFixture::UseUnreachableServer();
        auto& waits = hvtest::MainServerFixture::Waits();
        waits.clear();
        const int before = hv::MainServerFailures();
        tmrMessageListener_Timer(); // its statement finds the server away
        QCOMPARE(hv::MainServerFailures(), before + 1);
        tmrMessageListener_Timer(); // no probe has got an answer: fails at once
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        const int failures = hv::MainServerFailures();
        QCOMPARE(failures, before + 1);

        tmrMessageListener_Timer();
        tmrRefreshContactList_Timer(); // the other tasks run no statement either
        tmrCommandListener_Timer();
        QCOMPARE(hv::MainServerFailures(), failures);
        QCOMPARE(waits, QVector<int>());
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);

        // The server back: the tasks wait for the next probe, due one probe
        // interval after the last; once it answers, the next tick gets
        // through, and the other tasks try again at once.
        hvtest::MainServerFixture::UseEngine();
        QVERIFY(seedMessage(gMyProfile->UniqueID, ann()->UniqueID, QStringLiteral("back")));
        tmrMessageListener_Timer();
        QVERIFY(!lines().contains(QStringLiteral("back")));
        tmrRefreshContactList_Timer();
        QVERIFY(!lines().contains(QStringLiteral("back")));
        hv::SetOutageProbeInterval(0);
        QTRY_VERIFY_WITH_TIMEOUT((tmrRefreshContactList_Timer(), !hv::MainServerFailing()), 10000);
        hv::SetOutageProbeInterval(60000);
        tmrMessageListener_Timer();
        QVERIFY(lines().contains(QStringLiteral("back")));
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        QCOMPARE(waits, QVector<int>());
    }

    // The settle of a status change that got no answer reads the row as a
    // periodic read: the first read one probe interval after the write (not
    // at once, inside it), again every interval while the server is away,
    // each read one attempt that reports no outage itself. Any answer ends
    // it, an empty status too; a read the server refuses ends it with its box.
    void statusSettleReadsAsAPeriodicRead_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("awayFirst");
        QTest::addColumn<bool>("refused");
        QTest::newRow("answered") << "Awaiting A Challenge" << false << false;
        QTest::newRow("empty status") << "" << false << false;
        QTest::newRow("server away, then back") << "Playing In A Match" << true << false;
        QTest::newRow("read refused") << "Online" << false << true;
    }
    void statusSettleReadsAsAPeriodicRead()
    {
        QFETCH(QString, held);
        QFETCH(bool, awayFirst);
        QFETCH(bool, refused);
        constexpr int interval = 200;
        hv::SetOutageProbeInterval(interval);
        QVERIFY(hvtest::SetStatusRow(gMyProfile->UniqueID, held));
        const QString table = QStringLiteral("T_HVUSERPROFILES");
        const QString away = QStringLiteral("T_HVUSERPROFILES_AWAY");
        const auto renameTable = [](const QString& from, const QString& to) {
            return hvtest::OwnExec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(from, to)) >= 0;
        };
        if (refused)
            QVERIFY(renameTable(table, away));
        const auto restore = qScopeGuard([&] {
            if (refused)
                renameTable(away, table);
        });
        if (awayFirst)
            hvtest::MainServerFixture::UseUnreachableServer();
        QStringList settled;
        QElapsedTimer since;
        since.start();
        hv::SettleStatus(gMyProfile, [&](const QString& status) { settled << status; });
        QVERIFY(settled.isEmpty());

        if (awayFirst) {
            QTest::qWait(3 * interval); // reads that fail, quietly
            QVERIFY(settled.isEmpty());
            hvtest::MainServerFixture::UseEngine();
        }
        if (refused) {
            QTRY_COMPARE_WITH_TIMEOUT(Boxes::Count(hv::BoxKind::Critical), 1, 5000);
            QVERIFY2(Boxes::Last().contains(QStringLiteral("GetUserProfileStatusFromMainServerFromUniqueID")),
                     qPrintable(Boxes::Last()));
            QTest::qWait(3 * interval); // no read after that
            QVERIFY(settled.isEmpty());
            QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, 5000);
        QVERIFY2(since.elapsed() >= interval, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(settled.first(), held);
        QCOMPARE(gMyProfile->OnOffLineStatus, held);
        QTest::qWait(2 * interval);
        QCOMPARE(settled.size(), 1);
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 0);
    }
    // A status change that found no link was not made: one plain line says
    // it is written when the server answers, with no box, and it is made then
    // (also after the outage, once a probe has heard the server). A newer
    // change made meanwhile replaces it: the older one is never written.
    void statusWriteThatFoundNoLinkIsMadeOnceTheServerAnswers_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("made once the server answers") << false;
        QTest::newRow("replaced by a newer change") << true;
    }
    void statusWriteThatFoundNoLinkIsMadeOnceTheServerAnswers()
    {
        QFETCH(bool, replaced);
        constexpr int interval = 200;
        hv::SetOutageProbeInterval(interval);
        QVERIFY(hvtest::SetStatusRow(gMyProfile->UniqueID, QStringLiteral("Playing In A Match")));
        hvtest::MainServerFixture::UseUnreachableServer();
        QList<bool> first;
        QList<bool> second;
        hv::WriteStatus(gMyProfile, QStringLiteral("Online"), hv::sound::StatusOnline,
                        [&](bool made) { first << made; });
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 0);
        const QString line = QStringLiteral("The main server cannot be reached: ") + gMyProfile->UniqueUserName +
                             QStringLiteral("'s status \"Online\" will be written when it answers again.");
        QVERIFY2(lines().contains(line), qPrintable(lines().join(QLatin1Char('\n'))));
        QString wanted = QStringLiteral("Online");
        if (replaced) {
            wanted = QStringLiteral("Awaiting A Challenge");
            hv::WriteStatus(gMyProfile, wanted, hv::sound::StatusAwaitingAChallenge,
                            [&](bool made) { second << made; });
        }
        QTest::qWait(3 * interval); // the server still away: tried again, quietly
        QVERIFY(first.isEmpty());
        QVERIFY(second.isEmpty());

        hvtest::MainServerFixture::UseEngine();
        QList<bool>& shown = replaced ? second : first;
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 10000);
        QVERIFY(shown.first());
        QCOMPARE(hvtest::StatusOfRow(gMyProfile->UniqueID), wanted);
        QCOMPARE(gMyProfile->OnOffLineStatus, wanted);
        QTest::qWait(3 * interval); // nothing written after that
        QCOMPARE(hvtest::StatusOfRow(gMyProfile->UniqueID), wanted);
        QVERIFY(replaced ? first.isEmpty() : second.isEmpty());
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 0);
    }
};

HV_TEST_MAIN(TestPeriodicTasks)
#include "test_periodic_tasks.moc"
