// How often a program in an outage wakes while it is idle: the main server
// found away, its connection probe waiting for a late answer. The "server" is
// a socket on loopback that takes connections into its queue and never
// answers, as a stopped machine does. Counts the context switches of every
// thread of this process (voluntary and not, from /proc) over a window of
// idle event loop and prints them a second, per thread and in all.
//
//   probe_wakeups [SECONDS]   (default 10)
//
// Run by hand; the settings go to a temporary folder.
#include "ServerOutage.h"
#include "ServerProbe.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace {

// Context switches of each thread of this process, by thread id.
QMap<QString, qint64> switches()
{
    QMap<QString, qint64> all;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        qint64 count = 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                count += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        all[task] = count;
    }
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    // A listener that never accepts: a connection waits in its queue.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "no listener on loopback\n");
        return 1;
    }
    hv::SaveSetting(hv::setting::MainServerDriver, QStringLiteral("QPSQL"));
    hv::SaveSetting(hv::setting::MainServerHost, QStringLiteral("127.0.0.1"));
    hv::SaveSetting(hv::setting::MainServerPort, int(ntohs(address.sin_port)));
    hv::SaveSetting(hv::setting::MainServerConnectTimeout, 1);

    // A statement got no answer: the server in doubt, probed every interval.
    hv::NoteStatementUnanswered();
    QElapsedTimer waited;
    waited.start();
    while (hv::ServerProbeResult() != hv::ServerProbeState::NoAnswer && waited.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (hv::ServerProbeResult() != hv::ServerProbeState::NoAnswer) {
        std::fprintf(stderr, "the probe did not count as unanswered\n");
        return 1;
    }

    QEventLoop idle;
    QTimer::singleShot(200, &idle, &QEventLoop::quit); // settle
    idle.exec();
    const QMap<QString, qint64> before = switches();
    QElapsedTimer window;
    window.start();
    QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const QMap<QString, qint64> after = switches();
    const double s = window.elapsed() / 1000.0;
    qint64 total = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const qint64 d = it.value() - before.value(it.key());
        total += d;
        std::printf("thread %s: %.2f wake-ups/s\n", qPrintable(it.key()), d / s);
    }
    std::printf("all threads: %.2f wake-ups/s over %.1f s (probe lingering: %s)\n", total / s, s,
                hv::ServerProbeResult() == hv::ServerProbeState::NoAnswer ? "yes" : "no");
    ::close(listener);
    return 0;
}
