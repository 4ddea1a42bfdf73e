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
};

HV_TEST_MAIN(TestLocalEcho)
#include "test_local_echo.moc"
