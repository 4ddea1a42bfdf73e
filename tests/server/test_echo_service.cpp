// The IP-echo service program against the log-on's echo client: the reply is
// the caller's own address, taken whole when the service closes. And the
// address this machine gives other players without the echo.
#include "IPEcho.h"
#include "LoopbackAddress.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>

namespace {

// Starts the service on the address and waits until it listens.
bool startService(QProcess& service, const QStringList& args)
{
    // The program path comes from the HALVOREN_ECHO_PROGRAM macro. Separate channels keep the
    // service's error stream apart from its normal output, so the readiness check below reads only
    // what the service writes there.
    service.setProgram(QStringLiteral(HALVOREN_ECHO_PROGRAM));
    service.setArguments(args);
    service.setProcessChannelMode(QProcess::SeparateChannels);
    service.start();
    if (!service.waitForStarted(5000))
        return false;
    // Polls the error stream for up to 5 seconds while processing events, until the word
    // "listening" appears. A false return means the service never reported that it was ready on
    // the address and port it was given.
    return QTest::qWaitFor([&] { return service.readAllStandardError().contains("listening"); }, 5000);
}

} // namespace

class TestEchoService : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function, so program state left by one test does not carry into the
    // next.
    void init() { hvtest::ResetProgramState(); }

    void replyIsTheCallersAddress()
    {
        const QString address = hvtest::RandomLoopbackAddress();
        QProcess service;
        QVERIFY(startService(service, {address, QStringLiteral("2000")}));

        hv::IPEchoClient& echo = hv::IPEchoClient::instance();
        QString ownAddress;
        // The handler records the local address the client socket was given, which is the address
        // the service should echo back. It is disconnected once the reply is in.
        QMetaObject::Connection c = connect(&echo.sckGetIPAddress(), &QTcpSocket::connected, this,
                                            [&] { ownAddress = echo.sckGetIPAddress().localAddress().toString(); });
        echo.Connect(address, 2000);
        // Keeps processing events until the client marks the reply as arrived. That event loop is
        // also what runs the connected handler above.
        QTRY_VERIFY(gIPFromServerArrived);
        disconnect(c);
        QVERIFY(!ownAddress.isEmpty());
        QCOMPARE(gIPFromServer, ownAddress);
        // The client socket is unconnected again because the service closed the link after
        // sending. That close is what ends the reply.
        QCOMPARE(echo.sckGetIPAddress().state(), QAbstractSocket::UnconnectedState);

        // A raw caller sees the bare address and then the end of the link.
        QTcpSocket raw;
        const QString from = hvtest::RandomLoopbackAddress();
        // Binding to a second random loopback address fixes the source address, so the expected
        // reply is known before connecting.
        QVERIFY(raw.bind(QHostAddress(from)));
        raw.connectToHost(address, 2000);
        QVERIFY(raw.waitForConnected(2000));
        // Waiting until the link is down means the whole reply is buffered before readAll. The
        // reply has no line end or other framing around the address.
        QTRY_COMPARE(raw.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(raw.readAll(), from.toLatin1());

        service.kill();
        // waitForFinished reaps the killed process before the QProcess is destroyed.
        service.waitForFinished();
    }

    // One row per kind of refused command line: a host name, a port above 65535, a third
    // positional value, and "--while-used" without the file it needs.
    void badArgumentsAreRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("not an address") << QStringList{QStringLiteral("here"), QStringLiteral("2000")};
        QTest::newRow("not a port") << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("70000")};
        QTest::newRow("too many") << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("1"), QStringLiteral("2")};
        QTest::newRow("use file missing") << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("2000"),
                                                         QStringLiteral("--while-used")};
    }
    void badArgumentsAreRefused()
    {
        QFETCH(QStringList, args);
        QProcess service;
        service.start(QStringLiteral(HALVOREN_ECHO_PROGRAM), args);
        QVERIFY(service.waitForFinished(5000));
        // The service must end by itself within 5 seconds with exit code 2 rather than start
        // listening.
        QCOMPARE(service.exitCode(), 2);
    }

    void localAddress_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected"); // empty: any IPv4 address of this machine
        QTest::newRow("configured loopback") << "127.0.0.2" << "127.0.0.2";
        QTest::newRow("not set") << "" << "";
        // A setting that does not parse as an address is ignored just like an empty one, and the
        // machine's own IPv4 address is used instead.
        QTest::newRow("not an address") << "127.0.0.2; drop" << "";
    }
    void localAddress()
    {
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        hv::SaveSetting(hv::setting::NetworkListenAddress, setting);
        const QString address = hv::LocalIPAddress();
        // The setting is cleared before the checks, so a failing QCOMPARE, which returns from the
        // test, cannot leave it set for later tests.
        hv::SaveSetting(hv::setting::NetworkListenAddress, QString());
        if (!expected.isEmpty()) {
            QCOMPARE(address, expected);
        } else {
            QHostAddress parsed;
            QVERIFY2(parsed.setAddress(address), qPrintable(address));
            QCOMPARE(parsed.protocol(), QAbstractSocket::IPv4Protocol);
        }
    }
};

// The class is declared in this .cpp with Q_OBJECT, so the moc output included below must be
// compiled with it.
HV_TEST_MAIN(TestEchoService)
#include "test_echo_service.moc"
