// A second client for the tests: the real main window offscreen, its own
// profile on the test's PostgreSQL database, its own loopback address, driven
// by a script on standard input, one command per line:
//
//   id                    the profile's identifier
//   contact <id>          makes the player a contact
//   await                 status "Awaiting A Challenge"
//   challenge <id>        "Challenge at Halvoren" on that contact
//   drop <from> <to>      a drag from one square dropped on another
//   concede               the concede image
//   say <id> <text>       a chat text to that contact through the send button
//   state                 what the window shows (TestClient::State)
//   lines                 the dialogue box's lines, joined by " | "
//   echo                  opens a plain TCP echo listener: its port
//   update <url>          the web host becomes <url>; the version check and
//                         updater offer run: "<outcome number> <ms it took>"
//   quit
//
// Every answer is one line starting "> ". A received move or castling, once
// handled, is announced as "! shown <monotonic ns> <payload> <ns it took>".
//
//   halvoren_testclient <address> <user name> <database>
#include "GameCommandDispatcher.h"
#include "MainServerFixture.h"
#include "PeerLink.h"
#include "PeerSockets.h"
#include "TestClient.h"
#include "Settings.h"
#include "TestSupport.h"
#include "Updater.h"
#include "Wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class Script : public QObject {
public:
    Script(hvtest::TestClient& client, QString address) : m_client(client), m_address(std::move(address))
    {
        m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

private:
    void readInput()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_notifier->setEnabled(false);
            QApplication::quit();
            return;
        }
        m_pending.append(buffer, n);
        // Commands run one at a time: one that waits lets the next wait its turn.
        while (!m_running) {
            const qsizetype end = m_pending.indexOf('\n');
            if (end < 0)
                break;
            const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
            m_running = true;
            run(line);
            m_running = false;
        }
    }

    void run(const QString& line)
    {
        const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString cmd = w.value(0);
        auto ok = [](bool b) { say(b ? QStringLiteral("> ok") : QStringLiteral("> fail")); };
        if (cmd == QLatin1String("id")) {
            say(QStringLiteral("> ") + m_client.me->UniqueID);
        } else if (cmd == QLatin1String("contact")) {
            ok(m_client.AddContact(w.value(1)));
        } else if (cmd == QLatin1String("await")) {
            ok(m_client.me->SetStatus_AwaitingAChallenge());
        } else if (cmd == QLatin1String("challenge")) {
            ok(m_client.Challenge(w.value(1)));
        } else if (cmd == QLatin1String("drop")) {
            m_client.Drop(w.value(1).toInt(), w.value(2).toInt());
            ok(true);
        } else if (cmd == QLatin1String("concede")) {
            m_client.Concede();
            ok(true);
        } else if (cmd == QLatin1String("say")) {
            ok(m_client.Say(w.value(1), QStringList(w.mid(2)).join(QLatin1Char(' '))));
        } else if (cmd == QLatin1String("relay")) {
            ok(m_client.UseRelay(w.value(1).toInt()));
        } else if (cmd == QLatin1String("state")) {
            say(QStringLiteral("> ") + m_client.State());
        } else if (cmd == QLatin1String("lines")) {
            say(QStringLiteral("> ") + m_client.DialogueLines().join(QStringLiteral(" | ")));
        } else if (cmd == QLatin1String("update")) {
            hv::SaveSetting(hv::setting::MainServerWebHost, w.value(1));
            QElapsedTimer clock;
            clock.start();
            const int outcome = int(hv::CheckForUpdate());
            say(QStringLiteral("> ") + QString::number(outcome) + QLatin1Char(' ') + QString::number(clock.elapsed()));
        } else if (cmd == QLatin1String("echo")) {
            say(QStringLiteral("> ") + QString::number(openEcho()));
        } else if (cmd == QLatin1String("quit")) {
            say(QStringLiteral("> bye"));
            QApplication::quit();
        } else {
            say(QStringLiteral("> unknown"));
        }
    }

    int openEcho()
    {
        if (!m_echo.isListening()) {
            m_echo.listen(QHostAddress(m_address), 0);
            connect(&m_echo, &QTcpServer::newConnection, this, [this] {
                while (QTcpSocket* s = m_echo.nextPendingConnection()) {
                    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                    connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
                }
            });
        }
        return m_echo.serverPort();
    }

    hvtest::TestClient& m_client;
    QString m_address;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
    bool m_running = false;
    QTcpServer m_echo;
};

} // namespace

int main(int argc, char** argv)
{
    hvtest::PrepareEnvironment();
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Halvoren"));
    app.setApplicationName(QStringLiteral("Halvoren"));
    hvtest::Boxes::Install();
    if (argc < 4) {
        say(QStringLiteral("> usage: halvoren_testclient <address> <user name> <database>"));
        return 2;
    }
    const QString address = QString::fromLocal8Bit(argv[1]);
    hvtest::UsePostgreSQLDatabase(QString::fromLocal8Bit(argv[3]));
    hvtest::MainServerFixture::InstallShortWaits();
    // A received chat text's window flash and the tray's flashing are over at once.
    hv::SetWaitFunction(hv::WaitKind::Chat, [](int) {});
    hv::SetWaitFunction(hv::WaitKind::Tray, [](int) {});

    hvtest::TestClient client;
    if (!client.Start(address, QString::fromLocal8Bit(argv[2]))) {
        say(QStringLiteral("> failed to start"));
        return 1;
    }
    // The dispatcher, and a note when a received move is on the board.
    hv::SetGameCommandHandler([](const hv::ReceivedGameCommand& c) {
        const qint64 start = monotonicNs();
        hv::DispatchGameCommand(c);
        const qint64 end = monotonicNs();
        if (c.type == gcMovePiece || c.type == gcCastle)
            say(QStringLiteral("! shown ") + QString::number(end) + QLatin1Char(' ') + c.payload + QLatin1Char(' ') +
                QString::number(end - start));
    });
    Script script(client, address);
    say(QStringLiteral("> ready ") + client.me->UniqueID);
    const int rc = app.exec();
    for (const hv::BoxRequest& box : hvtest::Boxes::shown())
        std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
    return rc;
}
