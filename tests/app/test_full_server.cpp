// A client starting while the PostgreSQL main server has no connection slot
// left for it (the test database's own connection limit, set to 0 for the
// case and lifted again after it), in a process of its own: one box in plain
// words, and the program ends, with none of the rounds of attempts. A server
// that cannot be reached at all still reads as one that cannot be reached.
#include "LoopbackAddress.h"
#include "MainServerFixture.h"
#include "Settings.h"
#include "StartupFixture.h"
#include "TestSupport.h"
#include "frmMain.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

using hvtest::MainServerFixture;

namespace {

const QString kFull = QStringLiteral("The main server is full: too many players are connected. Try again later.");
const QString kLogonFailed = QStringLiteral("Halvoren could not log you on to the main server at this time.  Please "
                                            "ensure that you are connected to the internet and try again.");

// A loopback port where nothing listens.
int unusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestFullServer : public QObject, protected hvtest::StartupFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        prepareCase();
    }
    void cleanupTestCase() { MainServerFixture::Stop(); }
    void init() { prepareTest(); }
    void cleanup() { endTest(); }

    void startingClientTellsAFullServerFromAnUnreachableOne_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("no connection slot left") << true;
        QTest::newRow("nothing listens") << false;
    }
    void startingClientTellsAFullServerFromAnUnreachableOne()
    {
        QFETCH(bool, full);
        writeProfiles({hvtest::LocalProfile(alice)});
        const QString database = hv::GetSettingText(hv::setting::MainServerDatabase);
        const auto limit = [&database](int connections) {
            QString error;
            const bool ok = MainServerFixture::AdminExec(
                QStringLiteral("ALTER DATABASE %1 CONNECTION LIMIT %2").arg(database).arg(connections), &error);
            if (!ok)
                qWarning("%s", qPrintable(error));
            return ok;
        };
        const auto lift = qScopeGuard([&] { limit(-1); });
        if (full)
            QVERIFY(limit(0)); // the test's own connection stays; no new one gets in

        QTemporaryDir config;
        {
            QSettings s(config.path() + QStringLiteral("/Halvoren/Halvoren.ini"), QSettings::IniFormat);
            s.setValue(hv::SettingPath(hv::setting::StartupEula), QStringLiteral("Accepted"));
            s.setValue(hv::SettingPath(hv::setting::StartupLastActiveUserProfile), alice.id);
            s.setValue(hv::SettingPath(hv::setting::NetworkListenAddress), hvtest::RandomLoopbackAddress());
            for (const hv::SettingKey& k : {hv::setting::MainServerDriver, hv::setting::MainServerHost,
                                            hv::setting::MainServerDatabase, hv::setting::MainServerUser,
                                            hv::setting::MainServerPassword})
                s.setValue(hv::SettingPath(k), hv::GetSettingText(k));
            s.setValue(hv::SettingPath(hv::setting::MainServerPort),
                       full ? hv::GetSettingText(hv::setting::MainServerPort) : QString::number(unusedPort()));
            s.setValue(hv::SettingPath(hv::setting::MainServerWebHost), QStringLiteral("http://127.0.0.1:9"));
        }
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(HV_STARTUP_INSTANCE));
        QVERIFY(client.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 60000);
        const QStringList lines =
            QString::fromUtf8(client.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString errors = QString::fromUtf8(client.readAllStandardError());
        QCOMPARE(client.exitCode(), 1);
        QCOMPARE(hvtest::LastOf(lines), QStringLiteral("ENDED 1"));
        if (full) {
            // One box, and no round of attempts with its waits.
            QCOMPARE(lines, (QStringList{QStringLiteral("BOX ") + kFull, QStringLiteral("ENDED 1")}));
            // Timed inside the client, from its entry procedure on.
            static const QRegularExpression entryLine(QStringLiteral("^ENTRY (\\d+)$"),
                                                      QRegularExpression::MultilineOption);
            const QRegularExpressionMatch took = entryLine.match(errors);
            QVERIFY2(took.hasMatch(), qPrintable(errors));
            QVERIFY2(took.captured(1).toLongLong() < 5000, qPrintable(took.captured(0)));
        } else {
            QVERIFY2(!lines.join(QLatin1Char('\n')).contains(kFull), qPrintable(lines.join(QLatin1Char('\n'))));
            QVERIFY2(lines.size() >= 2, qPrintable(lines.join(QLatin1Char('\n'))));
            QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("BOX ") + kLogonFailed);
        }
    }
};

HV_TEST_MAIN(TestFullServer)
#include "test_full_server.moc"
