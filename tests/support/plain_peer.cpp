// A peer with no extras (PlainPeer) in a process of its own, driven by a
// script on standard input, one command per line:
//
//   firewall <0|1>          the profile behind a firewall, or not
//   await                   status "Awaiting A Challenge"
//   challenge <id> <ms>     challenges the player; <ms> from the connection to
//                           the new game (the connection's 2 s wait and the
//                           set-up's sound: 4000 as such a client has it);
//                           answered once the set-up after the new game
//                           is over: "ok", or "error 91" when a concession
//                           ended the match in the middle of it
//   move <from> <to> [ck|cm]  a move, then check or checkmate
//   concede
//   say <id> <text>         a chat text to the player
//   state                   "match=;team=;turn=;check=;ending=;board=;error=;last="
//   lines                   the chat lines, joined by " | "
//   quit
//
// Every answer is one line starting "> "; the first is "> ready <id>".
//
//   plain_peer <address> <user name> <database> [<poll ms>]
// <database>: "sqlite:<file>", or a database on the PostgreSQL server of the
// HALVOREN_TEST_PG_* variables.
#include "PlainPeer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(QStringLiteral("> ") + line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString run(hvtest::PlainPeer& peer, const QString& line)
{
    const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString cmd = w.value(0);
    auto ok = [](bool b) { return b ? QStringLiteral("ok") : QStringLiteral("fail"); };
    if (cmd == QLatin1String("firewall"))
        return ok(peer.SetBehindFirewall(w.value(1) == QLatin1String("1")));
    if (cmd == QLatin1String("await"))
        return ok(peer.SetStatus(QStringLiteral("Awaiting A Challenge")));
    if (cmd == QLatin1String("challenge"))
        return peer.Challenge(w.value(1), w.value(2, QStringLiteral("4000")).toInt());
    if (cmd == QLatin1String("move"))
        return ok(peer.Move(w.value(1).toInt(), w.value(2).toInt(), w.value(3)));
    if (cmd == QLatin1String("castle"))
        return ok(peer.Castle(w.value(1)));
    if (cmd == QLatin1String("concede"))
        return ok(peer.Concede());
    if (cmd == QLatin1String("say"))
        return ok(peer.Say(w.value(1), QStringList(w.mid(2)).join(QLatin1Char(' '))));
    if (cmd == QLatin1String("state"))
        return peer.State();
    if (cmd == QLatin1String("lines"))
        return peer.Lines().join(QStringLiteral(" | "));
    if (cmd == QLatin1String("quit")) {
        QCoreApplication::quit();
        return QStringLiteral("bye");
    }
    return QStringLiteral("unknown");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        say(QStringLiteral("usage: plain_peer <address> <user name> <database> [<poll ms>]"));
        return 2;
    }
    hvtest::PlainPeer peer(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                           QString::fromLocal8Bit(argv[3]));
    if (!peer.Start(argc > 4 ? std::atoi(argv[4]) : 5000)) {
        say(QStringLiteral("failed to start"));
        return 1;
    }
    QByteArray pending;
    bool running = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        // One command at a time: one that waits lets the next wait its turn.
        while (!running) {
            const qsizetype end = pending.indexOf('\n');
            if (end < 0)
                break;
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            running = true;
            say(run(peer, line));
            running = false;
        }
    });
    say(QStringLiteral("ready ") + peer.Id());
    return app.exec();
}
