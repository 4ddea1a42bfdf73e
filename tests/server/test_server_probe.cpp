// The connection probe and the refusals of a connection's settings, against
// the PostgreSQL test server reached through a stand-in on loopback that
// keeps what each client sent: a probe whose path dies under it gives way to
// a new one, a refusal of the settings is the server's answer and no outage,
// and the probe sends no password but the settings' own.
#include "MainServerFixture.h"
#include "RecordSet.h"
#include "ServerFreeze.h"
#include "ServerOutage.h"
#include "ServerProbe.h"
#include "Settings.h"
#include "TestSupport.h"
#include "modFunctions.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtEndian>

using hvtest::Boxes;
using hvtest::MainServerFixture;

namespace {

constexpr quint32 kSslRequest = 80877103;
constexpr quint32 kGssRequest = 80877104;
constexpr quint32 kProtocol3 = 196608;

quint32 numberAt(const QByteArray& bytes, qsizetype at) { return qFromBigEndian<quint32>(bytes.constData() + at); }

// What a client sent after the requests for encryption that the server
// (which has none) declined: in the clear.
QByteArray afterEncryptionRequests(QByteArray bytes)
{
    while (bytes.size() >= 8 && numberAt(bytes, 0) == 8 &&
           (numberAt(bytes, 4) == kSslRequest || numberAt(bytes, 4) == kGssRequest))
        bytes.remove(0, 8);
    return bytes;
}

// The client logged on in the clear: a start-up message with the user's name.
bool clearLogOn(const QByteArray& sent)
{
    const QByteArray clear = afterEncryptionRequests(sent);
    return clear.size() >= 8 && numberAt(clear, 4) == kProtocol3;
}

// The client answered the server's request for a password (a password
// message, or the first message of a SCRAM exchange: both of type 'p').
bool passwordSent(const QByteArray& sent)
{
    const QByteArray clear = afterEncryptionRequests(sent);
    if (!clearLogOn(clear))
        return false;
    qsizetype at = numberAt(clear, 0);
    while (at + 5 <= clear.size()) {
        if (clear.at(at) == 'p')
            return true;
        at += 1 + numberAt(clear, at + 1);
    }
    return false;
}

int countIf(const QList<QByteArray>& all, bool (*test)(const QByteArray&))
{
    return int(std::count_if(all.cbegin(), all.cend(), test));
}

// Starts `relay` in front of the test's PostgreSQL server and points the
// program at it; the next statement opens a new link through it.
bool throughRelay(hvtest::ServerFreeze& relay)
{
    if (!relay.Start(qEnvironmentVariable("HALVOREN_TEST_PG_HOST"),
                     qEnvironmentVariableIntValue("HALVOREN_TEST_PG_PORT")))
        return false;
    hv::CloseMainServerConnection();
    hv::SaveSetting(hv::setting::MainServerHost, QStringLiteral("127.0.0.1"));
    hv::SaveSetting(hv::setting::MainServerPort, relay.Port());
    return true;
}

} // namespace

class TestServerProbe : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { HV_START_MAIN_SERVER(); }

    void cleanupTestCase() { MainServerFixture::Stop(); }

    void init()
    {
        hvtest::ResetProgramState();
        MainServerFixture::UseEngine();
    }

    void cleanup()
    {
        for (const hv::SettingKey* key :
             {&hv::setting::MainServerSslMode, &hv::setting::MainServerKeepAliveIdle,
              &hv::setting::MainServerKeepAliveInterval, &hv::setting::MainServerKeepAliveCount,
              &hv::setting::MainServerConnectTimeout, &hv::setting::MainServerStatementTimeout})
            hv::SaveSetting(*key, QString::fromLatin1(key->defaultText));
        MainServerFixture::UseEngine();
        hv::ResetServerOutage();
        hvtest::ResetProgramState();
    }

    // The settings ask for encryption (and a certificate) that the test
    // server, which has none, cannot give, or name a mode libpq does not
    // know: a statement is refused within a second, its box names the
    // setting, no probe starts, the periodic reads raise no outage notice,
    // and no client ever logs on in the clear.
    void settingRefusedIsNotAnOutage_data()
    {
        QTest::addColumn<QString>("sslMode");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("require") << QStringLiteral("require") << QStringList{QStringLiteral("SslMode=require")};
        QTest::newRow("verify-full") << QStringLiteral("verify-full")
                                     << QStringList{QStringLiteral("SslMode=verify-full")};
        QTest::newRow("misspelt") << QStringLiteral("verify_full")
                                  << QStringList{QStringLiteral("SslMode"), QStringLiteral("\"verify_full\""),
                                                 QStringLiteral("disable, allow, prefer, require, verify-ca, "
                                                                "verify-full")};
    }
    void settingRefusedIsNotAnOutage()
    {
        QFETCH(QString, sslMode);
        QFETCH(QStringList, words);
        hvtest::ServerFreeze relay;
        QVERIFY(throughRelay(relay));
        hv::SaveSetting(hv::setting::MainServerSslMode, sslMode);
        hv::StoreConnectionString();
        const QString sql = QStringLiteral("SELECT UniqueUserName FROM T_HVUSERPROFILES WHERE UniqueID = ?");
        const QVariantList values{QStringLiteral("{00000000-0000-0000-0000-000000000000}")};

        QElapsedTimer refused;
        refused.start();
        const std::shared_ptr<hv::RecordSet> rows = RunSQL(sql, values);
        const qint64 ms = refused.elapsed();
        qInfo("refused after %lld ms", qlonglong(ms));
        QVERIFY2(!rows, "the statement ran");
        QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        const QString box = Boxes::Last();
        for (const QString& word : std::as_const(words))
            QVERIFY2(box.contains(word), qPrintable(box));
        QVERIFY2(!box.contains(QStringLiteral("cannot be reached")), qPrintable(box));
        QVERIFY(!hv::MainServerInDoubt());
        QCOMPARE(hv::ServerProbeResult(), hv::ServerProbeState::None);

        // Two periodic reads meet the same refusal: a refusal, reported in
        // its own box, never the outage notice, and no probe.
        for (int tick = 0; tick < 2; ++tick) {
            hv::PeriodicServerTick read(QStringLiteral("test read"), QStringLiteral("tmrTest_Timer"));
            QVERIFY(!read.Skipped());
            QVERIFY(!RunSQL(sql, values));
            QVERIFY(read.StatementFailed());
            QVERIFY(!read.Finish());
        }
        QVERIFY(!hv::MainServerFailing());
        QCOMPARE(hv::ServerProbeResult(), hv::ServerProbeState::None);
        for (const hv::BoxRequest& shown : std::as_const(Boxes::shown()))
            QVERIFY2(!shown.text.contains(hv::ServerOutageNotice()), qPrintable(shown.text));
        QVERIFY2(!Boxes::Last().contains(QStringLiteral("cannot be reached")), qPrintable(Boxes::Last()));

        const QList<QByteArray> sent = relay.ClientBytes();
        QCOMPARE(countIf(sent, clearLogOn), 0);
    }

    // During a whole server's stop, the probe's connection is dropped on its
    // way without a word (a NAT that forgot it): the probe's keep-alives find
    // the path dead within the test's keep-alive time, a new probe follows,
    // and once the server goes on, a statement gets its rows within seconds.
    void probeOnADeadPathGivesWay()
    {
        hvtest::ServerFreeze relay;
        QVERIFY(throughRelay(relay));
        hv::SaveSetting(hv::setting::MainServerKeepAliveIdle, 1);
        hv::SaveSetting(hv::setting::MainServerKeepAliveInterval, 1);
        hv::SaveSetting(hv::setting::MainServerKeepAliveCount, 2);
        hv::SaveSetting(hv::setting::MainServerConnectTimeout, 1);
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, 1);
        hv::StoreConnectionString();
        hv::SetOutageProbeInterval(500);
        const auto one = [] {
            const std::shared_ptr<hv::RecordSet> rows = RunSQL(QStringLiteral("SELECT 1 AS One"));
            return rows && rows->RecordCount() == 1;
        };
        QVERIFY(one());

        hvtest::ServerStall stall;
        HV_STALL_WHOLE_SERVER_OR_SKIP(stall);
        const auto resume = qScopeGuard([&stall] { stall.Resume(); });
        QVERIFY(!one()); // no answer: the server in doubt, a probe under way
        QVERIFY(hv::MainServerInDoubt());
        QTRY_COMPARE_WITH_TIMEOUT(hv::ServerProbeResult(), hv::ServerProbeState::NoAnswer, 10000);
        // The probe now waits for a late answer on its connection: that
        // connection goes dead.
        if (!relay.Silence()) {
            if (hvtest::StallRequired())
                QFAIL("connections cannot be dropped without a word here (repair mode needs CAP_NET_ADMIN)");
            QSKIP("connections cannot be dropped without a word here (repair mode needs CAP_NET_ADMIN)");
        }
        stall.Resume();
        QElapsedTimer back;
        back.start();
        const int answerMs = 20000;
        bool rows = false;
        while (!(rows = one()) && back.elapsed() < answerMs)
            QTest::qWait(100);
        const qint64 ms = back.elapsed();
        qInfo("%s %lld ms after the server went on", rows ? "a statement got its rows" : "still no rows",
              qlonglong(ms));
        QVERIFY(rows);
        // Keep-alives: 1 s of silence, then 2 probes 1 s apart; then a new
        // probe within the probe interval, and its log-on.
        QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));
    }

    // The probe logs on with the settings' password, and with none when the
    // setting is empty, never with one from the environment.
    void probeSendsOnlyTheSettingsPassword_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::newRow("the settings' password") << true;
        QTest::newRow("empty setting, PGPASSWORD set") << false;
    }
    void probeSendsOnlyTheSettingsPassword()
    {
        QFETCH(bool, setting);
        const QByteArray environment = qgetenv("PGPASSWORD");
        const auto restore = qScopeGuard([environment] {
            if (environment.isNull())
                qunsetenv("PGPASSWORD");
            else
                qputenv("PGPASSWORD", environment);
        });
        qputenv("PGPASSWORD", qgetenv("HALVOREN_TEST_PG_PASSWORD"));
        hvtest::ServerFreeze relay;
        QVERIFY(throughRelay(relay));
        if (!setting)
            hv::SaveSetting(hv::setting::MainServerPassword, QString());
        hv::StoreConnectionString();

        QVERIFY(hv::StartServerProbe());
        // Answered either way: a refused log-on is the server's answer too.
        QCOMPARE(hv::AwaitServerProbe(10000), hv::ServerProbeState::Answered);
        const QList<QByteArray> sent = relay.ClientBytes();
        QCOMPARE(sent.size(), 1);
        QVERIFY(clearLogOn(sent.at(0)));
        QCOMPARE(passwordSent(sent.at(0)), setting);
    }
};

HV_TEST_MAIN(TestServerProbe)
#include "test_server_probe.moc"
