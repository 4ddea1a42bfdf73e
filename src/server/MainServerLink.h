#pragma once
// The connection to the main server: what the "MainServer" settings describe,
// and one open link with the statements prepared on it.
#include "AbandonedSessions.h"
#include "RecordSet.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace hv::mainserver {

// What the "MainServer" settings say, read again only when they change.
struct Config {
    QString description;
    QString driver;
    QString sqliteFile;
    QString host;
    int port = 0;
    QString database;
    QString user;
    QString password;
    int connectTimeout = 5;
    int statementTimeout = 5;
    int lockTimeout = 3;
    int keepAliveIdle = 5;
    int keepAliveInterval = 2;
    int keepAliveCount = 3;
    QString sslMode = QStringLiteral("prefer"); // libpq's sslmode
    // A setting the program refuses to connect with (a `SslMode` that is not
    // one of libpq's words), in words that name it; empty when none.
    QString settingRefusal;
    bool postgres() const { return driver == QLatin1String("QPSQL"); }
    // Everything a connection is made from: a connection made from another
    // key is closed and made again.
    QString key;
};

// The settings as they are now; read again only after they have changed.
const Config& config();

// The driver's message without what can echo a bound value back.
QString cleanErrorText(const QSqlError& error, const QVariantList& values = {});

// The failure of a statement whose link another statement closed or replaced
// while it waited for its answer.
inline QString linkClosedText() { return QStringLiteral("The main server link was closed"); }

// What one statement gave: its rows read whole, or the reason it failed.
struct Outcome {
    bool ok = false;
    QString error;
    bool select = false;
    QStringList names;
    QVector<QVariantList> rows;
    // Instead of `rows`: the rows kept in the driver's form.
    std::shared_ptr<const hv::RowSource> held;
    int affected = 0;
    // It went out and no answer came (a time-out, a link that broke under
    // it): whether it ran is not known.
    bool unanswered = false;
    // No link could be had because its settings were refused (the server's
    // answer, or the program's): which, in words that name the setting.
    QString refused;
};

// What other threads may know of a link's open PostgreSQL connection: its
// socket (to cut it), and the connection itself with the settings it was made
// from and a count of openings (for the window's own statements on it).
class LinkHandle {
public:
    int socket() const { return m_socket.load(); }
    struct Open {
        void* conn = nullptr; // the driver's PGconn*, null while closed
        QString key;
        quint64 generation = 0;
    };
    Open open() const
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }
    void publish(int socket, void* conn, const QString& key, const ServerSession& session = {})
    {
        std::lock_guard lock(m_mutex);
        m_open.conn = conn;
        m_open.key = key;
        ++m_open.generation;
        m_session = session;
        m_socket = socket;
    }
    // Who the session published last is at the server, once its set-up has
    // told it.
    void knownAs(const ServerSession& session)
    {
        std::lock_guard lock(m_mutex);
        if (m_socket >= 0)
            m_session = session;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_open.conn = nullptr;
        m_open.key.clear();
        m_session = {};
        m_socket = -1;
    }
    // The open session is given up on (a statement on it, or its set-up, had
    // no answer in time): kept to be ended at the server, and no longer told
    // to anyone, so that nothing waits on it again; the link's thread closes
    // it before its next job. Its socket, to shut; -1 when there is no open
    // session.
    int abandon()
    {
        std::lock_guard lock(m_mutex);
        const int socket = m_socket;
        if (socket >= 0 && m_session.known() && !m_abandoned.contains(m_session))
            m_abandoned << m_session;
        // The oldest are dropped: kept beyond a few outages, none is likely
        // to live on still, and the endings together stay within a second.
        while (m_abandoned.size() > kAbandonedKept)
            m_abandoned.removeFirst();
        if (socket >= 0) {
            m_cut = true;
            m_open.conn = nullptr;
            m_open.key.clear();
            m_session = {};
            m_socket = -1;
        }
        return socket;
    }
    // A session was given up on since the last call: the link closes it.
    bool takeCut() { return m_cut.exchange(false); }
    // The sessions given up on, no longer kept.
    QVector<ServerSession> takeAbandoned()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_abandoned, {});
    }
    // Sessions to end at the next opening after all, before any given up on since.
    void keepAbandoned(const QVector<ServerSession>& sessions)
    {
        std::lock_guard lock(m_mutex);
        for (qsizetype i = sessions.size(); i-- > 0 && m_abandoned.size() < kAbandonedKept;)
            if (!m_abandoned.contains(sessions.at(i)))
                m_abandoned.prepend(sessions.at(i));
    }

private:
    static constexpr qsizetype kAbandonedKept = 4;
    mutable std::mutex m_mutex;
    Open m_open;
    ServerSession m_session; // of the open connection
    QVector<ServerSession> m_abandoned;
    std::atomic<int> m_socket{-1};
    std::atomic<bool> m_cut{false};
};

// One connection and the statements prepared on it. It is used only on the
// thread that made it; each statement text is prepared once per connection.
class Link {
public:
    // `handle`, when given, always tells the open PostgreSQL connection (none
    // while there is none), for another thread to cut it or to use it while
    // this link's thread is idle.
    explicit Link(QString name, LinkHandle* handle = nullptr)
        : m_name(std::move(name))
        , m_handle(handle)
    {
    }
    ~Link() { close(); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    bool isOpen() const { return QSqlDatabase::contains(m_name) && db().isOpen(); }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // One attempt to open the connection the settings describe now; a changed
    // description closes the old connection first. `full`, when given, tells
    // whether a failed attempt found the main server full: it answered that
    // no connection slot is left. `refused`, when given, says in words which
    // setting the connection was refused for: the server answered that it
    // does not take the connection's encryption, certificate or password,
    // or the program does not take the setting; empty otherwise.
    bool open(const Config& c, QString& error, bool* full = nullptr, QString* refused = nullptr);

    bool exec(const QString& sql, const QVariantList& values, Outcome& out);

    // After a failed statement: is the link itself gone (a server restart, a
    // cut network)? SQLite files do not break this way.
    bool broken();

    void close();

    QString lastError() const { return QSqlDatabase::contains(m_name) ? cleanErrorText(db().lastError()) : QString(); }

private:
    static void* postgresConnection(const QSqlDatabase& db);
    // The driver's sqlite3* of an open embedded file, else null.
    static void* embeddedConnection(const QSqlDatabase& db);
    void finalizeEmbedded();
    // Forgets the session: its prepared statements, the connection that others
    // were told of, and the driver's connection (kept registered).
    void endSession();

    // A statement on the embedded file, read through SQLite's own library
    // into one block of rows (Qt's driver would make a QVariant of every
    // field as it steps).
    bool execEmbedded(void* connection, const QString& sql, const QVariantList& values, Outcome& out);
    // Its statement (a sqlite3_stmt*): the one kept for the text, prepared on
    // first use, or one of its own (`own`: the caller finalizes it) when a
    // handler runs the text between two pieces of a long read of it. Null,
    // with the error in `out`, when the text does not prepare.
    void* embeddedStatement(void* connection, const QString& sql, const QVariantList& values, Outcome& out,
                            bool& own);
    // Steps the bound statement through every row into `out`; `own` is
    // cleared when a handler closed the link meanwhile (the statement went
    // with the others).
    bool stepEmbedded(void* connection, void* statement, const QVariantList& values, Outcome& out, bool& own);

    QString m_name;
    QString m_key;
    LinkHandle* m_handle;
    QHash<QString, QSqlQuery> m_statements;
    QHash<QString, void*> m_embedded; // sqlite3_stmt* of each text, on the embedded file
    void* m_embeddedConnection = nullptr; // the sqlite3* they were prepared on
    QSet<void*> m_reading; // statements whose read lets events run between pieces
    quint64 m_session = 0; // counts the endings of the statements
};

} // namespace hv::mainserver
