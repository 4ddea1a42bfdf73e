#include "ServerFreeze.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <list>
#include <vector>

namespace hvtest {

namespace {

// A client's connection and the one to the server made for it, with what
// each side sent that the other has not taken yet.
struct Pair {
    int client = -1;
    int server = -1;
    // Fixed at accept time; m_sent only ever grows, so this index stays valid for the pair's life.
    qsizetype index = 0; // in the clients' record
    QByteArray toServer;
    QByteArray toClient;
    // With a delay: what came, each piece with when it is passed on.
    std::deque<std::pair<qint64, QByteArray>> lateToServer;
    std::deque<std::pair<qint64, QByteArray>> lateToClient;
    bool closed = false;
    void close()
    {
        ::close(client);
        ::close(server);
        closed = true;
    }
};

// Each resolved address is tried in turn with a blocking connect until one succeeds; the result is
// -1 when name lookup fails or no address connects.
int connectTo(const QString& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

// Reads what `from` has into `buffer`; false at its end or on an error.
bool take(int from, QByteArray& buffer)
{
    char chunk[16384];
    const ssize_t n = ::recv(from, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
        buffer.append(chunk, n);
        return true;
    }
    // A return of 0 is the peer's orderly end, so the result is false; a read that would block or
    // was interrupted is no error, so the result is true with nothing appended.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

// Writes what it can of `buffer` to `to`; false on an error.
bool give(int to, QByteArray& buffer)
{
    if (buffer.isEmpty())
        return true;
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE.
    const ssize_t n = ::send(to, buffer.constData(), size_t(buffer.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
        // On a partial write only the sent n bytes are removed; the rest waits for the next
        // POLLOUT.
        buffer.remove(0, n);
        return true;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads what `from` has, to be passed on `delayMs` later; as take().
bool takeLate(int from, QByteArray& buffer, std::deque<std::pair<qint64, QByteArray>>& late, int delayMs)
{
    // Once pieces are queued, later pieces queue too even if the delay is now zero. For example,
    // with A queued at 50 ms and the delay then set to 0, B still goes out after A.
    if (delayMs <= 0 && late.empty())
        return take(from, buffer);
    QByteArray piece;
    const bool ok = take(from, piece);
    if (!piece.isEmpty())
        late.emplace_back(nowMs() + delayMs, piece);
    return ok;
}

// Moves the pieces whose time has come into `buffer`; the time until the
// next one, or -1.
int passLate(QByteArray& buffer, std::deque<std::pair<qint64, QByteArray>>& late)
{
    const qint64 now = nowMs();
    // Only the front is checked, so a piece never overtakes an earlier one. If its due time is
    // now+30, the result 30 becomes poll's timeout.
    while (!late.empty() && late.front().first <= now) {
        buffer += late.front().second;
        late.pop_front();
    }
    return late.empty() ? -1 : int(late.front().first - now);
}

} // namespace

ServerFreeze::~ServerFreeze()
{
    // m_stop is set before wake() so the woken thread sees it. The join comes before the
    // descriptors close, so the thread never polls a closed one.
    if (m_thread.joinable()) {
        m_stop = true;
        wake();
        m_thread.join();
    }
    for (int fd : {m_listen, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

bool ServerFreeze::Start(const QString& host, int port)
{
    m_host = host;
    m_targetPort = port;
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listen < 0 || ::pipe(m_wake) != 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system pick a free port, which getsockname reads back. On an early false,
    // the destructor closes whatever was opened.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 64) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
    return true;
}

void ServerFreeze::Freeze()
{
    m_frozen = true;
    wake();
}

void ServerFreeze::Thaw()
{
    m_frozen = false;
    wake();
}

bool ServerFreeze::Silence()
{
    // Repair mode is allowed on a socket not yet connected when it is allowed at all.
    const int test = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    // This probe fails without the needed privilege, and then no request is made.
    const bool allowed = test >= 0 && ::setsockopt(test, SOL_TCP, TCP_REPAIR, &on, sizeof on) == 0;
    if (test >= 0)
        ::close(test);
    if (!allowed)
        return false;
    const int asked = ++m_silenceAsked;
    wake();
    // Waits up to 5 s, in 1 ms sleeps, for run() to raise m_silenceDone to this request's number.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_silenceDone < asked && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_silenceDone >= asked;
}

QList<QByteArray> ServerFreeze::ClientBytes() const
{
    std::lock_guard lock(m_sentMutex);
    return m_sent;
}

void ServerFreeze::wake()
{
    const char c = 0;
    (void)!::write(m_wake[1], &c, 1);
}

void ServerFreeze::run()
{
    std::list<Pair> pairs;
    while (!m_stop) {
        // fds[0] is always the wake pipe. When not frozen, fds[1] is the listener, then two
        // entries per pair (client, then server) in list order; the loop below relies on that
        // layout.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}};
        const bool frozen = m_frozen;
        int nextLate = -1;
        // While frozen only the pipe is polled, nextLate stays -1, and poll blocks until woken, so
        // delayed pieces also wait.
        if (!frozen) {
            for (Pair& p : pairs) {
                for (const int t : {passLate(p.toServer, p.lateToServer), passLate(p.toClient, p.lateToClient)})
                    if (t >= 0 && (nextLate < 0 || t < nextLate))
                        nextLate = t;
            }
            fds.push_back({m_listen, POLLIN, 0});
            for (const Pair& p : pairs) {
                // POLLOUT is asked for only when data is pending; otherwise poll would return at
                // once for every writable socket.
                fds.push_back({p.client, short(POLLIN | (p.toClient.isEmpty() ? 0 : POLLOUT)), 0});
                fds.push_back({p.server, short(POLLIN | (p.toServer.isEmpty() ? 0 : POLLOUT)), 0});
            }
        }
        // A freeze, a thaw and the end wake it.
        ::poll(fds.data(), nfds_t(fds.size()), nextLate);
        if (fds[0].revents & POLLIN) {
            char drain[64];
            (void)!::read(m_wake[0], drain, sizeof drain);
        }
        // This is handled before the frozen check, so Silence also works during a freeze. Closing
        // in repair mode sends neither FIN nor RST.
        if (const int asked = m_silenceAsked; asked != m_silenceDone) {
            for (Pair& p : pairs) {
                int on = 1;
                ::setsockopt(p.client, SOL_TCP, TCP_REPAIR, &on, sizeof on);
                p.close();
            }
            pairs.clear();
            m_silenceDone = asked;
            continue;
        }
        // The snapshot and the live flag are both checked, so a freeze that arrives during poll
        // skips this round's results.
        if (frozen || m_frozen || m_stop)
            continue;
        if (fds[1].revents & POLLIN) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client >= 0) {
                const int server = connectTo(m_host, m_targetPort);
                if (server < 0) {
                    ::close(client);
                } else {
                    std::lock_guard lock(m_sentMutex);
                    // The index is m_sent's size before the append on the next line, so it names
                    // that new entry.
                    pairs.push_back(Pair{client, server, m_sent.size(), {}, {}, {}, {}, false});
                    m_sent << QByteArray();
                }
            }
        }
        size_t at = 2;
        for (Pair& p : pairs) {
            // A pair accepted this round has no fds entries yet and is first polled next round.
            if (at + 1 >= fds.size())
                break; // accepted in this round
            const short c = fds[at++].revents;
            const short s = fds[at++].revents;
            bool ok = true;
            if (c & (POLLIN | POLLHUP | POLLERR)) {
                QByteArray piece;
                ok = take(p.client, piece) && ok;
                {
                    std::lock_guard lock(m_sentMutex);
                    QByteArray& sent = m_sent[p.index];
                    // Capture stops at 65536 bytes per client; once the entry is full, the count
                    // is clamped to 0.
                    sent.append(piece.left(std::max<qsizetype>(0, 65536 - sent.size())));
                }
                if (!piece.isEmpty()) {
                    if (m_delayMs <= 0 && p.lateToServer.empty())
                        p.toServer += piece;
                    else
                        p.lateToServer.emplace_back(nowMs() + m_delayMs, piece);
                }
            }
            if (s & (POLLIN | POLLHUP | POLLERR))
                ok = takeLate(p.server, p.toClient, p.lateToClient, m_delayMs) && ok;
            // Any failed read or write closes both ends, so one side ending also ends the other.
            ok = ok && give(p.server, p.toServer) && give(p.client, p.toClient);
            if (!ok)
                p.close();
        }
        // Closed pairs are dropped only after the loop, which still walks them through references.
        pairs.remove_if([](const Pair& p) { return p.closed; });
    }
    for (Pair& p : pairs)
        p.close();
}

} // namespace hvtest
