// A second client for the tests: the real main window offscreen, its own
// profile on the test's PostgreSQL database, its own loopback address, driven
// by a script on standard input, one command per line:
//
//   id                    the profile's identifier
//   contact <id>          makes the player a contact
//   forget <id>           the player is a contact no more
//   await                 status "Awaiting A Challenge"
//   challenge <id>        "Challenge at Halvoren" on that contact
//   drop <from> <to>      a drag from one square dropped on another
//   challengedrag <id> <from> <to>
//                         "Challenge at Halvoren" on that player's row
//                         through the pop-up menu, and a first drag with the
//                         mouse begun while the set-up still runs (its
//                         sounds on, each a short wait)
//   concede               the concede image
//   say <id> <text>       a chat text to that contact through the send button
//   relaysay <id> <text>  a chat text to that contact written as a relay row,
//                         as the send button writes it to a player behind a firewall
//   state                 what the window shows (TestClient::State)
//   lines                 the dialogue box's lines, joined by " | "
//   echo                  opens a plain TCP echo listener: its port
//   droplink              closes the current match's game link
//   silence <seconds>     the setting Network/OpponentSilence
//   presence <ms>         runs the presence refresh every <ms> milliseconds
//   gap                   the longest time (ms) the event loop went without
//                         running a 1 ms timer since the previous "gap"
//   ticks                 the ticks of a 10 ms timer and the milliseconds
//                         since the previous "ticks": "<ticks> <ms>"
//   rss                   the resident memory in kB
//   logsize               the bytes of log.txt and log.old.txt together
//   logtail <text>        the last 2000 characters of log.txt's records that hold <text>, joined by " | "
//   logcount              the records of log.txt and log.old.txt together
//   redlines              the red lines written to the dialogue box since the start
//   update <url>          the web host becomes <url>; the version check and
//                         updater offer run: "<outcome number> <ms it took>"
//   menuquit yes|no...    File > Quit, its questions answered Yes or No in turn;
//                         held as a click is while a main-server wait runs
//   timedquit yes|no...   as menuquit; Quit's question about what will never
//                         arrive is announced as "! asked <ms from the click>"
//   quitwait <ms>         the longest Quit waits for relayed writes to be stored
//   realwaits             the main server's waits as the program makes them
//   timeouts <seconds>    the main server's statement and connection time-outs
//   boxes                 the texts of the boxes shown so far, joined by " | "
//   announce <text>       from now on, the first dialogue line that holds <text>
//                         is announced as "! said <text>" (also while a command waits)
//   quit
//
// SIGTERM, SIGHUP and SIGINT run the program's unload step and end it.
//
// Every answer is one line starting "> ". A received move or castling, once
// handled, is announced as "! shown <monotonic ns> <payload> <ns it took>".
//
//   halvoren_testclient <address> <user name> <database>
// <database>: a database on the test's PostgreSQL server, or "sqlite:<file>".
#include "ContactList.h"
#include "FirstDrag.h"
#include "Game.h"
#include "GameCommandDispatcher.h"
#include "MainServerFixture.h"
#include "PeerLink.h"
#include "PeerSockets.h"
#include "Settings.h"
#include "SocketElement.h"
#include "Sound.h"
#include "Startup.h"
#include "TestClient.h"
#include "Settings.h"
#include "TestSupport.h"
#include "Updater.h"
#include "RichTextBox.h"
#include "Wait.h"
#include "frmMain.h"
#include "modFirewallFunctions.h"
#include "modFileStuff.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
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
        // The event loop's pulse: any handler that holds the loop shows as a gap.
        m_pulse.setTimerType(Qt::PreciseTimer);
        m_pulse.setInterval(1);
        connect(&m_pulse, &QTimer::timeout, this, [this] {
            const qint64 now = monotonicNs();
            if (m_lastPulse > 0)
                m_longestGap = std::max(m_longestGap, now - m_lastPulse);
            m_lastPulse = now;
        });
        m_pulse.start();
        // A 10 ms probe: the share of its ticks that ran is the share of the
        // time the event loop was free for the user.
        m_probe.setTimerType(Qt::PreciseTimer);
        m_probe.setInterval(10);
        connect(&m_probe, &QTimer::timeout, this, [this] { ++m_probeTicks; });
        m_probe.start();
        m_probeClock.start();
        // Each line is written as one insertion whose text ends in the line's colour.
        QTextDocument* dialogue = client.window().RichTextBox1()->document();
        connect(dialogue, &QTextDocument::contentsChange, this, [this, dialogue](int at, int, int added) {
            if (added <= 0)
                return;
            QTextCursor inserted(dialogue);
            inserted.setPosition(at);
            inserted.setPosition(std::min(at + added, dialogue->characterCount() - 1), QTextCursor::KeepAnchor);
            const QString text = inserted.selectedText().remove(QChar::ParagraphSeparator);
            if (!text.isEmpty() && inserted.charFormat().foreground().color() == QColor(255, 0, 0))
                ++m_redLines;
        });
        connect(dialogue, &QTextDocument::contentsChanged, this, [this, dialogue] {
            if (!m_announce.isEmpty() && dialogue->toPlainText().contains(m_announce))
                say(QStringLiteral("! said ") + std::exchange(m_announce, QString()));
        });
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
        } else if (cmd == QLatin1String("forget")) {
            const std::shared_ptr<ContactList> contacts = gContactList;
            const hv::UserProfilePtr contact = contacts ? contacts->GetUserProfileFromUniqueID(w.value(1)) : nullptr;
            if (contact)
                contacts->DeleteContact(contact);
            ok(contacts && !contacts->GetUserProfileFromUniqueID(w.value(1)));
        } else if (cmd == QLatin1String("await")) {
            ok(m_client.me->SetStatus_AwaitingAChallenge());
        } else if (cmd == QLatin1String("challenge")) {
            ok(m_client.Challenge(w.value(1)));
        } else if (cmd == QLatin1String("challengedrag")) {
            ok(m_client.AddContact(w.value(1)) && challengeWithFirstDrag(w.value(2).toInt(), w.value(3).toInt()));
        } else if (cmd == QLatin1String("drop")) {
            m_client.Drop(w.value(1).toInt(), w.value(2).toInt());
            ok(true);
        } else if (cmd == QLatin1String("concede")) {
            m_client.Concede();
            ok(true);
        } else if (cmd == QLatin1String("say")) {
            ok(m_client.Say(w.value(1), QStringList(w.mid(2)).join(QLatin1Char(' '))));
        } else if (cmd == QLatin1String("relaysay")) {
            ok(FW_Send_Message(w.value(1), m_client.me->UniqueID, QStringList(w.mid(2)).join(QLatin1Char(' '))));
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
        } else if (cmd == QLatin1String("droplink")) {
            hv::SocketElement* link = gGame ? gGame->Connection() : nullptr;
            if (link)
                link->Close();
            ok(link != nullptr);
        } else if (cmd == QLatin1String("silence")) {
            hv::SaveSetting(hv::setting::NetworkOpponentSilence, w.value(1).toInt());
            ok(true);
        } else if (cmd == QLatin1String("presence")) {
            QTimer* timer = m_client.window().TimerControl(hv::MainSurface::Timer::tmrRefreshContactList);
            timer->setInterval(w.value(1).toInt());
            timer->start();
            ok(true);
        } else if (cmd == QLatin1String("gap")) {
            say(QStringLiteral("> ") + QString::number(double(m_longestGap) / 1e6, 'f', 1));
            m_longestGap = 0;
        } else if (cmd == QLatin1String("ticks")) {
            say(QStringLiteral("> %1 %2").arg(std::exchange(m_probeTicks, 0)).arg(m_probeClock.restart()));
        } else if (cmd == QLatin1String("rss")) {
            say(QStringLiteral("> ") + QString::number(residentKiB()));
        } else if (cmd == QLatin1String("menuquit")) {
            for (const QString& answer : w.mid(1))
                hvtest::Boxes::QueueQuestionAnswer(answer == QLatin1String("yes") ? hv::BoxAnswer::Yes
                                                                                  : hv::BoxAnswer::No);
            // A click is never carried out inside a main-server wait (this
            // command may arrive inside one).
            hv::ServerWait::WhenDone([ok] {
                mQuitForm_Click(); // ends the program when it quits
                ok(true);
            });
        } else if (cmd == QLatin1String("timedquit")) {
            for (const QString& answer : w.mid(1))
                hvtest::Boxes::QueueQuestionAnswer(answer == QLatin1String("yes") ? hv::BoxAnswer::Yes
                                                                                  : hv::BoxAnswer::No);
            watchQuestion();
            // As a user's click: held while a main-server wait runs (this
            // command may arrive inside one), carried out when it ends.
            hv::ServerWait::WhenDone([ok] {
                mQuitForm_Click(); // ends the program when it quits
                ok(true);
            });
        } else if (cmd == QLatin1String("realwaits")) {
            hv::SetWaitFunction(hv::WaitKind::Server, {});
            ok(true);
        } else if (cmd == QLatin1String("quitwait")) {
            hv::SetQuitStoreTime(w.value(1).toInt());
            ok(true);
        } else if (cmd == QLatin1String("timeouts")) {
            hv::SaveSetting(hv::setting::MainServerStatementTimeout, w.value(1).toInt());
            hv::SaveSetting(hv::setting::MainServerConnectTimeout, w.value(1).toInt());
            ok(true);
        } else if (cmd == QLatin1String("announce")) {
            m_announce = line.section(QLatin1Char(' '), 1);
            ok(true);
        } else if (cmd == QLatin1String("boxes")) {
            QStringList texts;
            for (const hv::BoxRequest& box : hvtest::Boxes::shown())
                texts << box.text;
            say(QStringLiteral("> ") + texts.join(QStringLiteral(" | ")).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        } else if (cmd == QLatin1String("logtail")) {
            QFile log(hv::LogPath());
            QStringList found;
            if (log.open(QIODevice::ReadOnly))
                for (const QByteArray& record : log.readAll().split('\n'))
                    if (record.contains(w.value(1).toUtf8()))
                        found << QString::fromUtf8(record).trimmed();
            say(QStringLiteral("> ") + found.join(QStringLiteral(" | ")).right(2000));
        } else if (cmd == QLatin1String("logsize")) {
            say(QStringLiteral("> ") + QString::number(QFileInfo(hv::LogPath()).size() +
                                                       QFileInfo(hv::OldLogPath(hv::LogPath())).size()));
        } else if (cmd == QLatin1String("logcount")) {
            qint64 records = 0;
            for (const QString& path : {hv::LogPath(), hv::OldLogPath(hv::LogPath())}) {
                QFile log(path);
                if (log.open(QIODevice::ReadOnly))
                    records += log.readAll().count('\n');
            }
            say(QStringLiteral("> ") + QString::number(records));
        } else if (cmd == QLatin1String("redlines")) {
            say(QStringLiteral("> ") + QString::number(m_redLines));
        } else if (cmd == QLatin1String("quit")) {
            say(QStringLiteral("> bye"));
            QApplication::quit();
        } else {
            say(QStringLiteral("> unknown"));
        }
    }

    // Announces the first question about what will never arrive shown from
    // now on, with the time since now (boxes are answered at once: the
    // question is seen at the next pass of any event loop, Quit's own waits
    // included).
    void watchQuestion()
    {
        const qsizetype before = hvtest::Boxes::shown().size();
        auto* timer = new QTimer(this);
        auto* clock = new QElapsedTimer;
        clock->start();
        timer->setInterval(5);
        connect(timer, &QTimer::timeout, this, [timer, clock, before] {
            const QVector<hv::BoxRequest>& boxes = hvtest::Boxes::shown();
            for (qsizetype i = before; i < boxes.size(); ++i) {
                if (boxes.at(i).text.contains(QLatin1String("never arrive"))) {
                    say(QStringLiteral("! asked %1").arg(clock->elapsed()));
                    timer->stop();
                    timer->deleteLater();
                    delete clock;
                    return;
                }
            }
        });
        timer->start();
    }

    bool challengeWithFirstDrag(int from, int to)
    {
        gSoundsOn = true;
        Sound::SetDeviceCheck([] { return false; });
        hv::SetWaitFunction(hv::WaitKind::Sound, [](int) { QTest::qWait(150); });
        const hvtest::FirstDrag drag = hvtest::ChallengeWithFirstDrag(m_client.window(), from, to, false);
        gSoundsOn = false;
        hv::SetWaitFunction(hv::WaitKind::Sound, {});
        return drag.released;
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

    static qint64 residentKiB()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }

    hvtest::TestClient& m_client;
    QString m_address;
    QTimer m_pulse;
    qint64 m_lastPulse = 0;
    qint64 m_longestGap = 0;
    QTimer m_probe;
    QElapsedTimer m_probeClock;
    int m_probeTicks = 0;
    qint64 m_redLines = 0;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
    bool m_running = false;
    QTcpServer m_echo;
    QString m_announce;
};

} // namespace

int main(int argc, char** argv)
{
    hvtest::TestApplication app(argc, argv);
    if (argc < 4) {
        say(QStringLiteral("> usage: halvoren_testclient <address> <user name> <database>"));
        return 2;
    }
    const QString address = QString::fromLocal8Bit(argv[1]);
    hvtest::UseMainServerDatabase(QString::fromLocal8Bit(argv[3]));
    hvtest::MainServerFixture::InstallShortWaits();
    // A received chat text's window flash and the tray's flashing are over at once.
    hv::SetWaitFunction(hv::WaitKind::Chat, [](int) {});
    hv::SetWaitFunction(hv::WaitKind::Tray, [](int) {});

    // A termination signal unloads the client as it does the program.
    hv::WatchTerminationSignals();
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
