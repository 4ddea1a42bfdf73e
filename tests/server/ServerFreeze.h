#pragma once
// The whole main server frozen, as a machine whose server processes are all
// stopped leaves it: the clients reach the PostgreSQL server through this
// stand-in on loopback, which passes every byte both ways until Freeze().
// Frozen, it reads, writes and accepts nothing: a session already open gets
// no answer, and a new connection is taken by the system's listen queue and
// then hears nothing, so that its log-on waits for its time-out instead of
// being refused. Thaw() lets everything that waited through. The server
// itself, which other tests share, is never stopped. Silence() drops the
// connections open now without a word, as a NAT that forgot them does; and
// what each client sent is kept, to tell what crossed in the clear.
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

namespace hvtest {

class ServerFreeze {
public:
    ServerFreeze() = default;
    ~ServerFreeze();
    ServerFreeze(const ServerFreeze&) = delete;
    ServerFreeze& operator=(const ServerFreeze&) = delete;

    // Listens on 127.0.0.1 and passes connections on to host:port; false
    // when it cannot listen.
    bool Start(const QString& host, int port);
    // The port the clients are to use.
    int Port() const { return m_port; }

    void Freeze();
    void Thaw();
    // Each byte passed on `ms` milliseconds after it came, both ways: a server
    // that far away (set before the clients connect).
    void SetDelay(int ms) { m_delayMs = ms; }
    bool Frozen() const { return m_frozen; }

    // The connections open now are given up without a word: the client's end
    // is closed in the system's repair mode, which sends nothing (no end, no
    // reset), so that the client hears nothing more and a packet it sends
    // later finds no connection; the server's end is closed. Connections
    // made after it pass as before. False when the system does not allow
    // repair mode here (it needs CAP_NET_ADMIN).
    bool Silence();

    // What each client sent, its first 64 KiB, in the order they connected.
    QList<QByteArray> ClientBytes() const;

private:
    void run();
    void wake();

    QString m_host;
    int m_targetPort = 0;
    int m_port = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_frozen{false};
    std::atomic<int> m_delayMs{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_silenceAsked{0};
    std::atomic<int> m_silenceDone{0};
    mutable std::mutex m_sentMutex;
    QList<QByteArray> m_sent;
    std::thread m_thread;
};

} // namespace hvtest
