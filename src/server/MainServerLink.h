#pragma once
// The connection to the main server: what the "MainServer" settings describe,
// and one open link with the statements prepared on it.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <atomic>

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
    bool postgres() const { return driver == QLatin1String("QPSQL"); }
    // Everything a connection is made from: a connection made from another
    // key is closed and made again.
    QString key;
};

// The settings as they are now; read again only after they have changed.
const Config& config();

// The driver's message without what can echo a bound value back.
QString cleanErrorText(const QSqlError& error, const QVariantList& values = {});

// What one statement gave: its rows read whole, or the reason it failed.
struct Outcome {
    bool ok = false;
    QString error;
    bool select = false;
    QStringList names;
    QVector<QVariantList> rows;
    int affected = 0;
};

// One connection and the statements prepared on it. It is used only on the
// thread that made it; each statement text is prepared once per connection.
class Link {
public:
    // `socketOut`, when given, always holds the socket of the open PostgreSQL
    // connection (-1 while there is none), for another thread to cut it.
    explicit Link(QString name, std::atomic<int>* socketOut = nullptr)
        : m_name(std::move(name))
        , m_socketOut(socketOut)
    {
    }
    ~Link() { close(); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    bool isOpen() const { return QSqlDatabase::contains(m_name) && db().isOpen(); }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // One attempt to open the connection the settings describe now; a changed
    // description closes the old connection first.
    bool open(const Config& c, QString& error);

    bool exec(const QString& sql, const QVariantList& values, Outcome& out);

    // After a failed statement: is the link itself gone (a server restart, a
    // cut network)? SQLite files do not break this way.
    bool broken();

    void close();

    QString lastError() const { return QSqlDatabase::contains(m_name) ? cleanErrorText(db().lastError()) : QString(); }

private:
    static int postgresSocket(const QSqlDatabase& db);

    QString m_name;
    QString m_key;
    std::atomic<int>* m_socketOut;
    QHash<QString, QSqlQuery> m_statements;
};

} // namespace hv::mainserver
