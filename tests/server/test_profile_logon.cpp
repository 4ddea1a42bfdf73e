// Log-on, log-off and status changes of a profile on the main server, with
// the IP echo for a player behind a firewall. Run on the embedded SQLite file
// or on PostgreSQL.
#include "ServerDbFixture.h"
#include "Sound.h"
#include "modFileStuff.h"
#include "modMAC.h"

#include <QFile>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

using hvtest::MainServerFixture;
using namespace hvtest::serverdb;

namespace {

// A stand-in for the IP-echo service: answers each connection with a script
// of pieces (text, delay before it in ms); an empty script never answers.
class FakeEchoService : public QObject {
public:
    // One scripted write: the bytes to send and the delay in ms counted from the previous piece,
    // or from the connection for the first.
    struct Piece {
        QByteArray data;
        int delayMs;
    };
    // Pieces sent in order on each new connection; the delays add up, so two pieces of 60 ms go
    // out at 60 and 120 ms.
    QVector<Piece> script;
    // When set, the service closes the connection 10 ms after the last piece, or 10 ms after
    // connecting when the script is empty.
    bool closeAfter = false;
    // Counts accepted connections, so a test can check that the log-on asked the service exactly
    // once.
    int connections = 0;

    FakeEchoService()
    {
        // Port 0 lets the system choose a free port; port() reports the one chosen, and tests
        // store it as the echo port setting.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection, since one newConnection signal may stand for
            // several.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++connections;
                int at = 0;
                for (const Piece& p : script) {
                    at += p.delayMs;
                    // The timer takes the socket as its context, so a write whose socket is
                    // already gone is not run; p is captured by value, so each timer keeps its own
                    // bytes.
                    QTimer::singleShot(at, s, [s, p] { s->write(p.data); s->flush(); });
                }
                // at now holds the sum of all delays, so the close comes just after the last
                // write.
                if (closeAfter)
                    QTimer::singleShot(at + 10, s, [s] { s->disconnectFromHost(); });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

private:
    QTcpServer server;
};

// Logs p on as the active profile, with server waits of 100 ms (so that a
// reply is seen to end the wait early); the address picker, when it opens,
// counts its call, keeps the note it was given and picks `picked`.
bool logOnPicking(const hv::UserProfilePtr& p, const QString& picked, int* calls, QString* note)
{
    // The picker writes through gMyProfile, so the global must point at p before the log-on can
    // open it.
    gMyProfile = p;
    // The captures are copies of the pointers and of picked; they point at the caller's locals, so
    // the picker is cleared again before returning.
    hv::SetAddressPicker([=] {
        ++*calls;
        *note = hv::AddressPickerNote();
        gMyProfile->CurrentIPAddress = picked;
    });
    // Each server wait is recorded in seconds but takes only 100 ms of real time, with the event
    // loop running so the fake service's timers and replies can arrive.
    hv::SetWaitFunction(hv::WaitKind::Server, [](int seconds) {
        MainServerFixture::Waits().push_back(seconds);
        QTest::qWait(100);
    });
    const bool loggedOn = p->Logon_ToMainServer();
    // Puts back the fixture's short waits once the log-on is over, so later steps are not slowed
    // by the 100 ms waits.
    MainServerFixture::InstallShortWaits();
    // Clears the picker, because its lambda holds pointers to the caller's calls and note, which
    // go out of scope after the test.
    hv::SetAddressPicker({});
    gMyProfile.reset();
    return loggedOn;
}

} // namespace

// Qt Test runs each private slot as one test; a slot with a _data twin runs once for each row
// added there and reads that row with QFETCH.
class TestProfileLogon : public ServerDbTest {
    Q_OBJECT
private slots:
    // A profile not behind a firewall logs on without the echo: gIPFromServer stays untouched and
    // no server wait is recorded, yet the row and the profile end up Online at 127.0.0.7.
    void logonReachableProfile()
    {
        auto p = newProfile(QStringLiteral("Reachable"));
        QVERIFY(p->AddNew_ToMainServer());
        p->OnOffLineStatus = QStringLiteral("Offline");
        gIPFromServer = QStringLiteral("untouched");
        QVERIFY(p->Logon_ToMainServer());
        QCOMPARE(p->OnOffLineStatus, QStringLiteral("Online"));
        QCOMPARE(p->CurrentIPAddress, QStringLiteral("127.0.0.7"));
        auto rs = rowOf(p->UniqueID);
        QCOMPARE(rs->Fields(QStringLiteral("OnOffLineStatus")).toString(), QStringLiteral("Online"));
        QCOMPARE(rs->Fields(QStringLiteral("CurrentIPAddress")).toString(), QStringLiteral("127.0.0.7"));
        QCOMPARE(rs->Fields(QStringLiteral("CurrentMACAddress")).toString(), GetMACAddress(0));
        QCOMPARE(hv::GetSettingText(hv::setting::StartupLastActiveUserProfile), p->UniqueID);
        QCOMPARE(gIPFromServer, QStringLiteral("untouched"));
        QVERIFY(MainServerFixture::Waits().isEmpty());

        // Log-off marks the row only.
        p->CurrentIPAddress = QStringLiteral("127.0.0.9");
        QVERIFY(p->LogOff_FromMainServer());
        rs = rowOf(p->UniqueID);
        QCOMPARE(rs->Fields(QStringLiteral("OnOffLineStatus")).toString(), QStringLiteral("Offline"));
        QCOMPARE(rs->Fields(QStringLiteral("CurrentIPAddress")).toString(), QStringLiteral("127.0.0.9"));
        QCOMPARE(p->OnOffLineStatus, QStringLiteral("Online"));
    }

    // A profile never added has no row, so log-on and log-off both fail and change neither the
    // profile, nor the startup setting, nor show a box.
    void logonWithoutRow()
    {
        // Any value will do; the test only checks that a failed log-on leaves the setting as it
        // was.
        const QString before = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
        hv::SaveSetting(hv::setting::StartupLastActiveUserProfile, before);
        auto p = newProfile(QStringLiteral("Ghost"));
        p->OnOffLineStatus = QStringLiteral("Offline");
        QVERIFY(!p->Logon_ToMainServer());
        QVERIFY(!p->LogOff_FromMainServer());
        QCOMPARE(p->OnOffLineStatus, QStringLiteral("Offline"));
        QCOMPARE(hv::GetSettingText(hv::setting::StartupLastActiveUserProfile), before);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void logonBehindFirewall_data()
    {
        // pieces is the script sent by the echo, and expected is the address the profile and its
        // row must end with. pickerCalls is 0 when the reply gave the address and 1 when the
        // picker had to choose.
        QTest::addColumn<QVector<QByteArray>>("pieces");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("pickerCalls");
        QTest::newRow("one piece") << QVector<QByteArray>{"203.0.113.5\r\n"} << false << QStringLiteral("203.0.113.5") << 0;
        QTest::newRow("two pieces") << QVector<QByteArray>{"203.0.", "113.77\n"} << false << QStringLiteral("203.0.113.77") << 0;
        // The closed connection ends the reply, so the address is taken without a line end.
        QTest::newRow("closed without line end")
            << QVector<QByteArray>{"198.51.", "100.7"} << true << QStringLiteral("198.51.100.7") << 0;
        // Even with the connection left open, a reply without a line end is still taken as the
        // address.
        QTest::newRow("kept open without line end")
            << QVector<QByteArray>{"198.51.", "100.9"} << false << QStringLiteral("198.51.100.9") << 0;
        QTest::newRow("no reply") << QVector<QByteArray>{} << false << QStringLiteral("192.0.2.44") << 1;
        QTest::newRow("not an address") << QVector<QByteArray>{"hello there\n"} << false << QStringLiteral("192.0.2.44") << 1;
        QTest::newRow("empty reply") << QVector<QByteArray>{"\r\n"} << true << QStringLiteral("192.0.2.44") << 1;
        // Only one host's address is taken, in its plain written form.
        QTest::newRow("IPv6") << QVector<QByteArray>{"2001:DB8::5\r\n"} << false << QStringLiteral("2001:db8::5") << 0;
        // Multicast, broadcast, unspecified and scoped replies are each refused like text, so the
        // picker opens once and its pick stands.
        QTest::newRow("multicast") << QVector<QByteArray>{"224.0.0.1\n"} << false << QStringLiteral("192.0.2.44") << 1;
        QTest::newRow("IPv6 multicast") << QVector<QByteArray>{"ff02::1\n"} << false << QStringLiteral("192.0.2.44") << 1;
        QTest::newRow("broadcast") << QVector<QByteArray>{"255.255.255.255\n"} << false << QStringLiteral("192.0.2.44") << 1;
        QTest::newRow("unspecified") << QVector<QByteArray>{"0.0.0.0\n"} << false << QStringLiteral("192.0.2.44") << 1;
        QTest::newRow("scoped") << QVector<QByteArray>{"fe80::1%eth0\n"} << false << QStringLiteral("192.0.2.44") << 1;
    }
    void logonBehindFirewall()
    {
        QFETCH(QVector<QByteArray>, pieces);
        QFETCH(bool, closeAfter);
        QFETCH(QString, expected);
        QFETCH(int, pickerCalls);

        // Each piece follows the previous one by 60 ms, well inside the first 100 ms wait step of
        // logOnPicking.
        FakeEchoService echo;
        for (const QByteArray& piece : pieces)
            echo.script.push_back({piece, 60});
        echo.closeAfter = closeAfter;
        hv::SaveSetting(hv::setting::MainServerEchoHost, QStringLiteral("127.0.0.1"));
        hv::SaveSetting(hv::setting::MainServerEchoPort, echo.port());

        auto p = newProfile(QStringLiteral("Firewalled ") + QString::fromLatin1(QTest::currentDataTag()));
        p->BehindFirewall = true;
        // The stale local address must be replaced, either by the echo's reply or by the picker.
        p->CurrentIPAddress = QStringLiteral("10.1.1.1");
        QVERIFY(p->AddNew_ToMainServer());
        int calls = 0;
        QString note;
        // Log-on succeeds whatever the echo does; only the way the address is found changes.
        QVERIFY(logOnPicking(p, QStringLiteral("192.0.2.44"), &calls, &note));

        QCOMPARE(echo.connections, 1);
        QCOMPARE(calls, pickerCalls);
        QCOMPARE(p->CurrentIPAddress, expected);
        QCOMPARE(p->OnOffLineStatus, QStringLiteral("Online"));
        QCOMPARE(column(p->UniqueID, QStringLiteral("CurrentIPAddress")), expected);
        // The wait is one-second steps, at most eleven.
        QVERIFY(!MainServerFixture::Waits().isEmpty());
        QVERIFY(MainServerFixture::Waits().size() <= 11);
        QVERIFY(std::all_of(MainServerFixture::Waits().begin(), MainServerFixture::Waits().end(), [](int s) { return s == 1; }));
        if (pieces.isEmpty()) // nothing came: the whole wait
            QCOMPARE(MainServerFixture::Waits().size(), 11);
        else // the reply, whatever it was, ends the wait
            QVERIFY2(MainServerFixture::Waits().size() < 11, qPrintable(QString::number(MainServerFixture::Waits().size())));
        // The picker is told why it opens.
        const QString why =
            QStringLiteral("The main server's IP-echo service (127.0.0.1:%1) did not answer").arg(echo.port());
        // The note is empty when the picker never opened. When nothing came it ends with " within
        // 11 seconds."; when a reply came but held no usable address (for example "hello there"),
        // it ends with " with an address.".
        QCOMPARE(note, pickerCalls ? why + (pieces.isEmpty() ? QStringLiteral(" within 11 seconds.")
                                                             : QStringLiteral(" with an address."))
                                   : QString());
        // The picker is the only prompt; no message box is shown in any row.
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // Nothing listens at the echo address: the refused connection ends the
    // wait at once, and the picker says so.
    void echoServiceNotListening()
    {
        // Listening on port 0 and then closing gives a port with no listener, so the connection to
        // it is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        hv::SaveSetting(hv::setting::MainServerEchoHost, QStringLiteral("127.0.0.1"));
        hv::SaveSetting(hv::setting::MainServerEchoPort, port);
        auto p = newProfile(QStringLiteral("No echo"));
        p->BehindFirewall = true;
        QVERIFY(p->AddNew_ToMainServer());
        int calls = 0;
        QString note;
        QVERIFY(logOnPicking(p, QStringLiteral("192.0.2.45"), &calls, &note));
        QCOMPARE(p->CurrentIPAddress, QStringLiteral("192.0.2.45"));
        // The refusal ends the wait after at most two steps instead of eleven.
        QVERIFY2(MainServerFixture::Waits().size() <= 2,
                 qPrintable(QString::number(MainServerFixture::Waits().size())));
        // After the fixed start, ": " is followed by the connection error text.
        QVERIFY2(note.startsWith(
                     QStringLiteral("The main server's IP-echo service (127.0.0.1:%1) did not answer: ").arg(port)),
                 qPrintable(note));
        QVERIFY(hv::AddressPickerNote().isEmpty()); // only while the picker is open
    }

    // The user picks an address (Settings > Select IP Address) while the
    // log-on waits for the echo: the wait ends, the pick stays, the log-on
    // opens no picker of its own, and the reply that comes later is dropped.
    // A reply after a log-on that ended without one is dropped as well.
    void lateReplyNeverOverwrites_data()
    {
        // When pickDuringWait is set, the user picks during the wait; otherwise the reply comes
        // after the log-on has already opened the picker. pickerCalls is the number of picker
        // openings expected.
        QTest::addColumn<bool>("pickDuringWait");
        QTest::addColumn<int>("pickerCalls");
        QTest::newRow("picked during the wait") << true << 0;
        QTest::newRow("reply after the log-on") << false << 1;
    }
    void lateReplyNeverOverwrites()
    {
        QFETCH(bool, pickDuringWait);
        QFETCH(int, pickerCalls);
        FakeEchoService echo;
        // The reply comes at 1500 ms. Each wait step here takes 50 ms, so even all eleven steps
        // (about 550 ms) end before it is sent.
        echo.script.push_back({"203.0.113.5\r\n", 1500});
        hv::SaveSetting(hv::setting::MainServerEchoHost, QStringLiteral("127.0.0.1"));
        hv::SaveSetting(hv::setting::MainServerEchoPort, echo.port());
        auto p = newProfile(QStringLiteral("Picker ") + QString::fromLatin1(QTest::currentDataTag()));
        p->BehindFirewall = true;
        QVERIFY(p->AddNew_ToMainServer());
        gMyProfile = p;
        int calls = 0;
        hv::SetAddressPicker([&calls] {
            ++calls;
            gMyProfile->CurrentIPAddress = QStringLiteral("192.0.2.44");
            hv::NoteAddressPicked();
            // A second opening while this one is open opens nothing.
            hv::ShowAddressPicker();
        });
        int waits = 0;
        hv::SetWaitFunction(hv::WaitKind::Server, [&](int seconds) {
            MainServerFixture::Waits().push_back(seconds);
            if (++waits == 2 && pickDuringWait) {
                gMyProfile->CurrentIPAddress = QStringLiteral("192.0.2.99");
                hv::NoteAddressPicked();
            }
            QTest::qWait(50);
        });
        const bool loggedOn = p->Logon_ToMainServer();
        MainServerFixture::InstallShortWaits();
        QVERIFY(loggedOn);
        const QString expected = pickDuringWait ? QStringLiteral("192.0.2.99") : QStringLiteral("192.0.2.44");
        if (pickDuringWait)
            QCOMPARE(MainServerFixture::Waits().size(), 2);
        // The reply is sent now; nothing takes it.
        QTest::qWait(1700);
        hv::SetAddressPicker({});
        gMyProfile.reset();
        QCOMPARE(calls, pickerCalls);
        // Neither the flag nor the address, in the profile or in the row, may show the late reply.
        QVERIFY(!gIPFromServerArrived);
        QCOMPARE(p->CurrentIPAddress, expected);
        QCOMPARE(column(p->UniqueID, QStringLiteral("CurrentIPAddress")), expected);
    }

    // The echo wait says in one line of the debug log (and of the dialogue
    // box, when there is a window) what it waits for.
    void echoWaitSaysWhatItAwaits()
    {
        FakeEchoService echo;
        echo.script.push_back({"203.0.113.5\n", 30});
        hv::SaveSetting(hv::setting::MainServerEchoHost, QStringLiteral("127.0.0.1"));
        hv::SaveSetting(hv::setting::MainServerEchoPort, echo.port());
        auto p = newProfile(QStringLiteral("Waiting"));
        p->BehindFirewall = true;
        QVERIFY(p->AddNew_ToMainServer());
        // Removes the old log, so the count below covers only this log-on.
        QFile::remove(hv::LogPath());
        QVERIFY(p->Logon_ToMainServer());
        QCOMPARE(p->CurrentIPAddress, QStringLiteral("203.0.113.5"));
        QFile file(hv::LogPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        const QString target = QStringLiteral("(127.0.0.1:%1)").arg(echo.port());
        // The phrase must appear exactly once, so the wait is logged a single time and not once
        // per step.
        QCOMPARE(log.count(QStringLiteral("IP-echo service")), 1);
        QVERIFY2(log.contains(target), qPrintable(log));
    }

    void statusChanges_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("sound");
        QTest::addColumn<bool>("behindFirewall");
        QTest::newRow("awaiting") << 0 << QStringLiteral("Awaiting A Challenge") << 3 << false;
        QTest::newRow("playing") << 1 << QStringLiteral("Playing In A Match") << 4 << false;
        QTest::newRow("online") << 2 << QStringLiteral("Online") << 2 << false;
        QTest::newRow("online behind firewall") << 2 << QStringLiteral("Online") << 2 << true;
        QTest::newRow("playing behind firewall") << 1 << QStringLiteral("Playing In A Match") << 4 << true;
    }
    void statusChanges()
    {
        QFETCH(int, operation);
        QFETCH(QString, status);
        QFETCH(int, sound);
        QFETCH(bool, behindFirewall);
        // Operation 0, 1 and 2 select the awaiting, playing and online setters; each setter
        // returns whether the row was updated.
        auto run = [operation](UserProfile& p) {
            switch (operation) {
            case 0: return p.SetStatus_AwaitingAChallenge();
            case 1: return p.SetStatus_PlayingInAMatch();
            default: return p.SetStatus_Online();
            }
        };
        auto p = newProfile(QStringLiteral("Status ") + QString::fromLatin1(QTest::currentDataTag()));
        p->BehindFirewall = behindFirewall;
        QVERIFY(p->AddNew_ToMainServer());
        // The address held is stale: the machine is now reached at 127.0.0.8.
        p->CurrentIPAddress = QStringLiteral("10.9.9.9");
        p->OnOffLineStatus = QStringLiteral("Offline");
        hv::SaveSetting(hv::setting::NetworkListenAddress, QStringLiteral("127.0.0.8"));
        const QString expectedAddress = behindFirewall ? QStringLiteral("10.9.9.9") : QStringLiteral("127.0.0.8");

        int soundWaits = 0;
        // Forces the sound device check to succeed, so the test does not depend on the machine's
        // audio.
        Sound::SetDeviceCheck([] { return true; });
        // Sound waits are counted, not slept, so the first run must show exactly one.
        hv::SetWaitFunction(hv::WaitKind::Sound, [&soundWaits](int) { ++soundWaits; });
        gSoundsOn = true;
        const bool ok = run(*p);
        gSoundsOn = false;
        QVERIFY(ok);
        QCOMPARE(gSound().LastStarted(), sound);
        QCOMPARE(soundWaits, 1);
        QCOMPARE(p->OnOffLineStatus, status);
        QCOMPARE(p->CurrentIPAddress, expectedAddress);
        QCOMPARE(column(p->UniqueID, QStringLiteral("OnOffLineStatus")), status);
        QCOMPARE(column(p->UniqueID, QStringLiteral("CurrentIPAddress")), expectedAddress);

        // Sounds off: nothing plays, nothing waits.
        QVERIFY(run(*p));
        QCOMPARE(soundWaits, 1);

        // A profile without row: False, nothing changes.
        auto ghost = newProfile(QStringLiteral("nobody"));
        ghost->OnOffLineStatus = QStringLiteral("Offline");
        ghost->CurrentIPAddress = QStringLiteral("10.9.9.9");
        QVERIFY(!run(*ghost));
        QCOMPARE(ghost->OnOffLineStatus, QStringLiteral("Offline"));
        QCOMPARE(ghost->CurrentIPAddress, QStringLiteral("10.9.9.9"));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }
};

HV_TEST_MAIN(TestProfileLogon)
#include "test_profile_logon.moc"
