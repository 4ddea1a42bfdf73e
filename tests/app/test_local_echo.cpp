// The echo service the program starts beside itself for the embedded main
// server: only when the embedded server is used, the echo host is loopback and
// nothing answers there; it answers the log-on's question, and it ends with
// the program.
#include "IPEcho.h"
#include "LocalEchoService.h"
#include "LoopbackAddress.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QHostAddress>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
const QString kProgram = QStringLiteral(HALVOREN_ECHO_PROGRAM);

bool answers(const QString& host, quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(host, port);
    return probe.waitForConnected(1000);
}
} // namespace

class TestLocalEcho : public QObject {
    Q_OBJECT
private slots:
    // The services' use files go to a runtime folder of the test's own.
    void initTestCase()
    {
        QVERIFY(runtime.isValid());
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    void init() { hvtest::ResetProgramState(); }

    // Started where nothing answered; the log-on's echo client gets its
    // address from it; gone once the owner is.
    void startsAnswersAndStops()
    {
        const QString host = hvtest::RandomLoopbackAddress();
        hv::SaveSetting(hv::setting::MainServerDriver, QStringLiteral("QSQLITE"));
        hv::SaveSetting(hv::setting::MainServerEchoHost, host);
        hv::SaveSetting(hv::setting::MainServerEchoPort, 2000);
        QVERIFY(!answers(host, 2000));
        {
            hv::LocalEchoService service;
            QVERIFY(service.StartIfNeeded(kProgram));
            QVERIFY(service.Running());
            gIPFromServerArrived = false;
            gIPFromServer.clear();
            hv::IPEchoClient::instance().Connect();
            QTRY_VERIFY(gIPFromServerArrived);
            QVERIFY(QHostAddress(gIPFromServer).isLoopback());
            // A second call starts no second service.
            QVERIFY(service.StartIfNeeded(kProgram));
        }
        QTRY_VERIFY(!answers(host, 2000));
    }

    // Two clients on one machine: the service the first one started stays
    // while the other still uses it, also once its starter has quit, and
    // ends once no client uses it, however the last one ends.
    void serviceEndsWithItsLastUser_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("the other client quits") << false;
        QTest::newRow("the other client is killed") << true;
    }
    void serviceEndsWithItsLastUser()
    {
        QFETCH(bool, killed);
        const QString host = hvtest::RandomLoopbackAddress();
        hv::SaveSetting(hv::setting::MainServerDriver, QStringLiteral("QSQLITE"));
        hv::SaveSetting(hv::setting::MainServerEchoHost, host);
        hv::SaveSetting(hv::setting::MainServerEchoPort, 2000);
        auto first = std::make_unique<hv::LocalEchoService>();
        QVERIFY(first->StartIfNeeded(kProgram));
        // The other client: a second service object of this process, or a
        // process that holds the use file as a client does.
        hv::LocalEchoService second;
        QProcess other;
        if (killed) {
            other.start(QStringLiteral("flock"),
                        {QStringLiteral("--shared"), QStringLiteral("--no-fork"), hv::LocalEchoService::UseFilePath(host, 2000),
                         QStringLiteral("sleep"), QStringLiteral("60")});
            QVERIFY(other.waitForStarted());
        } else {
            QVERIFY(!second.StartIfNeeded(kProgram)); // it answers already: used, not started
        }
        QTest::qWait(300); // the other holds its lock
        first.reset();
        QTest::qWait(1000); // longer than the service takes to see it has no user
        QVERIFY(answers(host, 2000));
        if (killed) {
            other.kill();
            QVERIFY(other.waitForFinished());
        } else {
            second.Stop();
        }
        QTRY_VERIFY(!answers(host, 2000));
    }

    void notStarted_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("somethingAnswers");
        QTest::addColumn<QString>("program");
        const QString loopback = hvtest::RandomLoopbackAddress();
        QTest::newRow("shared server") << "QPSQL" << loopback << false << kProgram;
        QTest::newRow("shared server, small letters") << "qpsql" << loopback << false << kProgram;
        QTest::newRow("echo host elsewhere") << "QSQLITE" << "192.0.2.7" << false << kProgram;
        QTest::newRow("echo host a name") << "QSQLITE" << "echo.example" << false << kProgram;
        QTest::newRow("a service answers already") << "QSQLITE" << hvtest::RandomLoopbackAddress() << true << kProgram;
        QTest::newRow("no program beside it") << "QSQLITE" << hvtest::RandomLoopbackAddress() << false
                                             << kProgram + QStringLiteral("-missing");
    }
    void notStarted()
    {
        QFETCH(QString, driver);
        QFETCH(QString, host);
        QFETCH(bool, somethingAnswers);
        QFETCH(QString, program);
        hv::SaveSetting(hv::setting::MainServerDriver, driver);
        hv::SaveSetting(hv::setting::MainServerEchoHost, host);
        hv::SaveSetting(hv::setting::MainServerEchoPort, 2000);
        QTcpServer other;
        if (somethingAnswers)
            QVERIFY(other.listen(QHostAddress(host), 2000));
        hv::LocalEchoService service;
        QVERIFY(!service.StartIfNeeded(program));
        QVERIFY(!service.Running());
    }

private:
    QTemporaryDir runtime;
};

HV_TEST_MAIN(TestLocalEcho)
#include "test_local_echo.moc"
