// Attacks on a running client over loopback, with what they cost it: the
// victim is halvoren_testclient in its own process (the real main window
// offscreen) on the PostgreSQL server of the HALVOREN_TEST_PG_* variables;
// this process is the attacker and, for the first part, the real challenger.
//
//   slots    52 idle game links from 13 addresses of 13 networks (4 each),
//            each one opened again as soon as the victim closes it; after a
//            second of that, a real challenge: the time until the victim's
//            match has started.
//   big      the updater served as a 600 MB body without announced length,
//            as fast as the victim reads: the outcome, the time, the bytes
//            the victim took, and the growth of its resident memory.
//   slow     the updater served at one byte per second: the same figures.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOREN_BENCH=ON
//   cmake --build build-bench --target hostile_net halvoren_testclient
//   HALVOREN_TEST_PG_HOST=127.0.0.1 HALVOREN_TEST_PG_PORT=<port> HALVOREN_TEST_PG_USER=tolbu
//     HALVOREN_TEST_PG_PASSWORD=tolbu HALVOREN_TEST_PG_DATABASE=halvoren
//     build-bench/bench/hostile_net [slots] [big] [slow]
//   (a server as scripts/test.sh starts one; no part named: all three)
//
// The links come from addresses all over 127.0.0.0/8: run it where nothing
// else uses them (a network namespace of its own: unshare -n, lo up).
#include "ClientProcess.h"
#include "HostileSupport.h"
#include "Game.h"
#include "LoopbackAddress.h"
#include "MainServerFixture.h"
#include "SeedPlayers.h"
#include "Sound.h"
#include "TestClient.h"
#include "TestSupport.h"
#include "modFunctions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using hvbench::IdleLink;
using hvbench::print;
using hvbench::processEventsFor;
using hvbench::residentMegabytes;

quint16 gamePortOf(const QString& address) { return hvbench::listeningPort(address, {2500, 2100}); }

bool runSlots(hvtest::TestClient& challenger, hvtest::ClientProcess& victim, const QString& victimAddress)
{
    const quint16 port = gamePortOf(victimAddress);
    if (!port || victim.Ask(QStringLiteral("await")) != QLatin1String("ok")) {
        print(QStringLiteral("slots: the victim does not listen"));
        return false;
    }
    processEventsFor(200); // the probe's link is gone
    QStringList sources;
    QSet<QString> networks;
    while (sources.size() < 13) {
        const QString a = hvtest::RandomLoopbackAddress();
        const QString net = a.section(QLatin1Char('.'), 0, 2);
        if (!networks.contains(net) && net != victimAddress.section(QLatin1Char('.'), 0, 2)) {
            networks.insert(net);
            sources << a;
        }
    }
    int reopened = 0;
    std::vector<std::unique_ptr<IdleLink>> links;
    for (const QString& from : sources)
        for (int k = 0; k < 4; ++k)
            links.push_back(std::make_unique<IdleLink>(from, victimAddress, port, &reopened));
    processEventsFor(1000);
    int held = 0;
    for (const auto& l : links)
        held += l->connected();
    print(QStringLiteral("slots: %1 idle links from 13 networks, %2 connected after 1 s, %3 reopened so far")
              .arg(links.size())
              .arg(held)
              .arg(reopened));

    QElapsedTimer clock;
    clock.start();
    const bool sent = challenger.Challenge(victim.Id());
    const bool started = victim.WaitFor(QStringLiteral("match"), QStringLiteral("1"), 10000);
    const qint64 ms = clock.elapsed();
    print(QStringLiteral("slots: real challenge %1 on the victim after %2 ms (challenger's match: %3); "
                         "%4 idle links reopened meanwhile")
              .arg(sent && started ? QStringLiteral("accepted, match started") : QStringLiteral("NOT accepted"))
              .arg(ms)
              .arg(gGame ? QStringLiteral("yes") : QStringLiteral("no"))
              .arg(reopened));
    if (gGame)
        challenger.Concede();
    links.clear();
    processEventsFor(500);
    return sent && started && ms < 2000;
}

// A web host that serves the updater badly.
class HostileWebHost : public QObject {
public:
    enum class Mode { Big, Slow };
    HostileWebHost(const QString& address, Mode mode) : m_mode(mode)
    {
        m_server.listen(QHostAddress(address), 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRequest(s); });
        });
    }
    QString url() const
    {
        return QStringLiteral("http://%1:%2").arg(m_server.serverAddress().toString()).arg(m_server.serverPort());
    }
    qint64 sent = 0;
    qint64 closedAfterMs = -1;

private:
    void onRequest(QTcpSocket* s)
    {
        const QByteArray request = s->readAll();
        if (!request.contains("\r\n\r\n") || s->property("answered").toBool())
            return;
        s->setProperty("answered", true);
        if (!request.startsWith("GET /hvupdate.exe ")) {
            s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
            return;
        }
        m_clock.start();
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            closedAfterMs = m_clock.elapsed();
            s->deleteLater();
        });
        if (m_mode == Mode::Big) {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
            connect(s, &QTcpSocket::bytesWritten, this, [this, s] { feed(s); });
            feed(s);
        } else {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1000000\r\n"
                     "Connection: close\r\n\r\n");
            auto* timer = new QTimer(s);
            connect(timer, &QTimer::timeout, s, [this, s] {
                if (s->state() == QAbstractSocket::ConnectedState && s->write("x", 1) == 1)
                    ++sent;
            });
            timer->start(1000);
        }
    }
    // 600 MB in 64 KiB pieces, never more than 1 MiB waiting in this process.
    void feed(QTcpSocket* s)
    {
        static const QByteArray piece(64 * 1024, 'x');
        const qint64 total = qint64(600) * 1000 * 1000;
        while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 1024 * 1024 && sent < total) {
            const qint64 n = std::min<qint64>(piece.size(), total - sent);
            s->write(piece.constData(), n);
            sent += n;
        }
        if (sent >= total && s->bytesToWrite() == 0)
            s->disconnectFromHost();
    }
    QTcpServer m_server;
    Mode m_mode;
    QElapsedTimer m_clock;
};

bool runUpdater(hvtest::ClientProcess& victim, const QString& hostAddress, HostileWebHost::Mode mode)
{
    const QString name = mode == HostileWebHost::Mode::Big ? QStringLiteral("big") : QStringLiteral("slow");
    RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVVERSIONS"));
    hvtest::SeedVersion(QStringLiteral("999.0.0"));
    HostileWebHost host(hostAddress, mode);
    const double before = residentMegabytes(victim.Pid());
    double peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentMegabytes(victim.Pid())); });
    sampler.start(20);
    QElapsedTimer clock;
    clock.start();
    const QString answer = victim.Ask(QStringLiteral("update ") + host.url(), 400000);
    const qint64 ms = clock.elapsed();
    sampler.stop();
    processEventsFor(200);
    const QStringList parts = answer.split(QLatin1Char(' '));
    // UpdateOutcome: 1 is DownloadFailed.
    print(QStringLiteral("%1: outcome %2 (1 = download refused) after %3 ms in the victim (%4 ms here); "
                         "%5 bytes sent (%6), the link closed after %7 ms; resident memory %8 -> peak "
                         "%9 MB (growth %10 MB)")
              .arg(name, parts.value(0), parts.value(1))
              .arg(ms)
              .arg(host.sent)
              .arg(host.sent >= qint64(600) * 1000 * 1000 ? QStringLiteral("the whole body")
                                                          : QStringLiteral("the victim stopped reading"))
              .arg(host.closedAfterMs)
              .arg(before, 0, 'f', 1)
              .arg(peak, 0, 'f', 1)
              .arg(peak - before, 0, 'f', 1));
    RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVVERSIONS"));
    hvtest::SeedVersion(QStringLiteral("1.0.0"));
    return parts.value(0) == QLatin1String("1") && peak - before < 20;
}

} // namespace

int main(int argc, char** argv)
{
    hvtest::TestApplication app(argc, argv);
    const QStringList parts =
        hvbench::partsToRun(argc, argv, {QStringLiteral("slots"), QStringLiteral("big"), QStringLiteral("slow")});

    if (!hvtest::MainServerFixture::StartPostgreSQLForProgram())
        return 1;
    gSoundsOn = false;

    const QString challengerAddress = hvtest::RandomLoopbackAddress();
    const QString victimAddress = hvtest::RandomLoopbackAddress();
    hvtest::TestClient challenger;
    hvtest::ClientProcess victim;
    if (!challenger.Start(challengerAddress, QStringLiteral("Alice")) ||
        !victim.Start(QStringLiteral(HALVOREN_TESTCLIENT), victimAddress, QStringLiteral("Bruno"),
                      QStringLiteral("halvoren_t%1").arg(QCoreApplication::applicationPid()))) {
        std::fprintf(stderr, "the two clients did not start\n");
        return 1;
    }
    print(QStringLiteral("victim on %1 (pid %2), challenger on %3")
              .arg(victimAddress)
              .arg(victim.Pid())
              .arg(challengerAddress));

    bool met = true;
    for (const QString& part : parts) {
        if (part == QLatin1String("slots"))
            met = runSlots(challenger, victim, victimAddress) && met;
        else if (part == QLatin1String("big"))
            met = runUpdater(victim, challengerAddress, HostileWebHost::Mode::Big) && met;
        else if (part == QLatin1String("slow"))
            met = runUpdater(victim, challengerAddress, HostileWebHost::Mode::Slow) && met;
    }
    print(met ? QStringLiteral("all figures within their bounds") : QStringLiteral("a figure is out of its bound"));
    victim.Stop();
    hvtest::MainServerFixture::Stop();
    return met ? 0 : 1;
}
