#pragma once
// Loopback addresses for tests that take the program's fixed ports: each test
// process picks its own at random from 127.0.0.0/8, so that parallel runs on
// one machine never meet.
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hvtest {

// True when nothing listens on any of the program's fixed ports (game 2500
// and 2100, chat 3500 and 3100) at this loopback address: a client running on
// the same machine, or another test run, may hold them.
inline bool LoopbackPortsFree(const QString& address)
{
    for (const quint16 port : {quint16(2100), quint16(2500), quint16(3100), quint16(3500)}) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ::inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        ::close(fd);
        if (!bound)
            return false;
    }
    return true;
}

// A loopback address that no other call of this process has given
// (never 127.0.0.1 or 127.0.1.1), with the program's fixed ports free on it.
inline QString RandomLoopbackAddress()
{
    static QSet<QString> given;
    auto* r = QRandomGenerator::global();
    for (;;) {
        const QString a = QStringLiteral("127.%1.%2.%3")
                              .arg(r->bounded(2, 255))
                              .arg(r->bounded(0, 256))
                              .arg(r->bounded(2, 255));
        if (!given.contains(a) && LoopbackPortsFree(a)) {
            given.insert(a);
            return a;
        }
    }
}

// What arrives on a link until `count` bytes have come or `ms` milliseconds
// have passed (then fewer), events running meanwhile.
inline QByteArray ReadBytes(QTcpSocket& link, qsizetype count, int ms = 5000)
{
    QByteArray got;
    const QDeadlineTimer deadline(ms);
    for (;;) {
        got += link.readAll();
        if (got.size() >= count || deadline.hasExpired())
            return got;
        QTest::qWait(10);
    }
}

// Holds a TCP port on an address without listening on it, as another program
// would: nobody else can listen there, and connections to it are refused.
class PortBlocker {
public:
    PortBlocker(const QString& address, quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ::inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr);
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~PortBlocker()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PortBlocker(const PortBlocker&) = delete;
    PortBlocker& operator=(const PortBlocker&) = delete;
    bool bound() const { return m_bound; }

private:
    int m_fd = -1;
    bool m_bound = false;
};

} // namespace hvtest
