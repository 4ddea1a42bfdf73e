#include "modFunctions.h"

#include "ErrorBox.h"
#include "Folders.h"
#include "Settings.h"
#include "modFileStuff.h"
#include "modMain.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <libpq-fe.h>
#include <mutex>
#include <sys/socket.h>

QString gConnectionString;

namespace {

// Connection names are global to the process: each thread's link has its own.
const QString kConnectionName = QStringLiteral("halvoren-main");
const QString kRemoteConnectionName = QStringLiteral("halvoren-main-remote");
const QString kSideConnectionName = QStringLiteral("halvoren-main-side");
// Beyond its own time-out, how long the window waits for a statement or a
// connection attempt before it cuts the link (a server that has stopped
// answering cannot end the statement itself).
constexpr int kGraceMs = 2000;
// Statements that end sooner are waited for without running other handlers.
constexpr int kQuickWaitMs = 20;

int gFailures = 0;

QString setting(const char* key) { return hv::GetSettingText(QStringLiteral("MainServer"), QString::fromLatin1(key)); }

int seconds(const char* key, int fallback)
{
    const int t = hv::GetSettingInt(QStringLiteral("MainServer"), QString::fromLatin1(key));
    return t > 0 ? t : fallback;
}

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

Config readConfig()
{
    Config c;
    const QString d = setting("Driver").trimmed().toUpper();
    c.driver = d == QLatin1String("QPSQL") ? d : QStringLiteral("QSQLITE");
    // The embedded database file, always inside the data folder.
    QString name = setting("Database").trimmed();
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!plain.match(name).hasMatch())
        name = QStringLiteral("halvoren");
    c.sqliteFile = hv::DataFile(name + QStringLiteral(".db"));
    c.host = setting("Host");
    c.port = setting("Port").toInt();
    c.database = setting("Database");
    c.user = setting("User");
    c.password = setting("Password");
    c.connectTimeout = seconds("ConnectTimeout", 5);
    c.statementTimeout = seconds("StatementTimeout", 5);
    c.lockTimeout = seconds("LockTimeout", 3);
    c.keepAliveIdle = seconds("KeepAliveIdle", 5);
    c.keepAliveInterval = seconds("KeepAliveInterval", 2);
    c.keepAliveCount = seconds("KeepAliveCount", 3);
    if (c.postgres())
        c.description = QStringLiteral("Driver=QPSQL;Host=%1;Port=%2;Database=%3;User=%4;ConnectTimeout=%5;")
                            .arg(c.host, setting("Port"), c.database, c.user)
                            .arg(c.connectTimeout);
    else
        c.description = QStringLiteral("Driver=QSQLITE;Database=%1;").arg(c.sqliteFile);
    c.key = c.description + QStringLiteral("%1;%2;%3;%4;%5;")
                                .arg(c.statementTimeout)
                                .arg(c.lockTimeout)
                                .arg(c.keepAliveIdle)
                                .arg(c.keepAliveInterval)
                                .arg(c.keepAliveCount)
        + c.password;
    return c;
}

const Config& config()
{
    static Config c;
    static quint64 generation = 0;
    static QString dataDir;
    const QString dir = qEnvironmentVariable("XDG_DATA_HOME");
    if (generation != hv::SettingsGeneration() + 1 || dataDir != dir) {
        c = readConfig();
        generation = hv::SettingsGeneration() + 1;
        dataDir = dir;
    }
    return c;
}

// The driver's message without what can echo a bound value back: the lines
// that quote the row, the statement or its parameters (PostgreSQL's "DETAIL:",
// "CONTEXT:", "LINE n:" and its caret line), and any bound text still quoted in
// the message itself ("invalid input syntax for type ...: \"...\"").
QString cleanErrorText(const QSqlError& error, const QVariantList& values = {})
{
    static const QRegularExpression statementLine(QStringLiteral("^(LINE \\d+:|\\^$)"));
    QStringList kept;
    const QString all = error.databaseText() + QLatin1Char('\n') + error.driverText();
    for (const QString& line : all.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1String("DETAIL:")) || t.startsWith(QLatin1String("HINT:")) ||
            t.startsWith(QLatin1String("CONTEXT:")) || statementLine.match(t).hasMatch() || kept.contains(t))
            continue;
        kept << t;
    }
    QString text = kept.join(QLatin1Char(' '));
    for (const QVariant& v : values) {
        const QString bound = v.toString();
        if (bound.size() >= 2)
            text.replace(bound, QStringLiteral("?"));
    }
    return text;
}

bool hasVersionTable(const QSqlDatabase& db)
{
    for (const QString& t : db.tables())
        if (t.compare(QLatin1String("T_HVVERSIONS"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QVariant boundValue(const QVariant& v)
{
    // A null text would reach the server as NULL; the columns hold texts.
    if (v.typeId() == QMetaType::QString && v.toString().isNull())
        return QString(QLatin1String(""));
    return v;
}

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
    bool open(const Config& c, QString& error)
    {
        if (m_key != c.key)
            close();
        if (isOpen())
            return true;
        if (!QSqlDatabase::contains(m_name)) {
            QSqlDatabase db = QSqlDatabase::addDatabase(c.driver, m_name);
            if (c.postgres()) {
                db.setHostName(c.host);
                db.setPort(c.port);
                db.setDatabaseName(c.database);
                db.setUserName(c.user);
                db.setPassword(c.password);
                db.setConnectOptions(QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=%2;"
                                                    "keepalives_interval=%3;keepalives_count=%4")
                                         .arg(c.connectTimeout)
                                         .arg(c.keepAliveIdle)
                                         .arg(c.keepAliveInterval)
                                         .arg(c.keepAliveCount));
            } else {
                db.setDatabaseName(c.sqliteFile);
                db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            }
            m_key = c.key;
        }
        QSqlDatabase db = this->db();
        if (!db.open()) {
            error = cleanErrorText(db.lastError());
            return false;
        }
        QSqlQuery q(db);
        if (c.postgres()) {
            // Limits of every statement on this connection: a locked row or
            // a slow statement ends with an error instead of holding on.
            q.exec(QStringLiteral("SET statement_timeout = %1").arg(c.statementTimeout * 1000));
            q.exec(QStringLiteral("SET lock_timeout = %1").arg(c.lockTimeout * 1000));
            if (m_socketOut)
                *m_socketOut = postgresSocket(db);
        } else {
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            if (!hasVersionTable(db)) {
                if (!ApplySchemaScript(db, SchemaScriptPath(db.driverName()), &error)) {
                    WriteToLog(LogPath(), QStringLiteral("Main server schema: ") + error);
                    db.close();
                    return false;
                }
            }
        }
        return true;
    }

    bool exec(const QString& sql, const QVariantList& values, Outcome& out)
    {
        auto it = m_statements.find(sql);
        if (it == m_statements.end()) {
            QSqlQuery q(db());
            q.setForwardOnly(true);
            if (!q.prepare(sql)) {
                out.error = cleanErrorText(q.lastError(), values);
                return false;
            }
            it = m_statements.insert(sql, q);
        }
        QSqlQuery& q = it.value();
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, boundValue(values.at(i)));
        if (!q.exec()) {
            out.error = cleanErrorText(q.lastError(), values);
            q.finish();
            return false;
        }
        out.select = q.isSelect();
        if (out.select) {
            const QSqlRecord record = q.record();
            for (int i = 0; i < record.count(); ++i)
                out.names << record.fieldName(i);
            while (q.next()) {
                QVariantList row;
                row.reserve(record.count());
                for (int i = 0; i < record.count(); ++i)
                    row << q.value(i);
                out.rows << row;
            }
        }
        out.affected = std::max(0, q.numRowsAffected());
        q.finish();
        out.ok = true;
        return true;
    }

    // After a failed statement: is the link itself gone (a server restart, a
    // cut network)? SQLite files do not break this way.
    bool broken()
    {
        if (!isOpen())
            return true;
        QSqlDatabase db = this->db();
        if (db.driverName() == QLatin1String("QSQLITE"))
            return false;
        QSqlQuery probe(db);
        return !probe.exec(QStringLiteral("SELECT 1"));
    }

    void close()
    {
        m_statements.clear();
        if (m_socketOut)
            *m_socketOut = -1;
        if (QSqlDatabase::contains(m_name)) {
            {
                QSqlDatabase db = this->db();
                db.close();
            }
            QSqlDatabase::removeDatabase(m_name);
        }
        m_key.clear();
    }

    QString lastError() const { return QSqlDatabase::contains(m_name) ? cleanErrorText(db().lastError()) : QString(); }

private:
    static int postgresSocket(const QSqlDatabase& db)
    {
        const QVariant handle = db.driver()->handle();
        // The driver names the type by the library's own struct name.
        if (handle.isValid()
            && (qstrcmp(handle.typeName(), "PGconn*") == 0 || qstrcmp(handle.typeName(), "pg_conn*") == 0))
            if (PGconn* conn = *static_cast<PGconn* const*>(handle.constData()))
                return PQsocket(conn);
        return -1;
    }

    QString m_name;
    QString m_key;
    std::atomic<int>* m_socketOut;
    QHash<QString, QSqlQuery> m_statements;
};

// A job for the PostgreSQL link, which lives on a thread of its own so that a
// slow or silent server never holds the window: the window runs its events
// while it waits, and cuts the link when the server does not answer in time.
struct Job {
    std::function<void(Link&)> work;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    QEventLoop* loop = nullptr; // the window's wait, told when the job ends
};

class Worker {
public:
    Worker()
    {
        m_thread.setObjectName(QStringLiteral("main-server"));
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }

    ~Worker() { stop(); }

    // Runs the job on the link's thread. False when it did not end within the
    // time: the link is then cut so that the job ends, and the job's results
    // must not be read.
    bool run(const std::shared_ptr<Job>& job, int timeoutMs)
    {
        QMetaObject::invokeMethod(&m_context, [this, job] {
            if (!m_link)
                m_link = std::make_unique<Link>(kRemoteConnectionName, &m_socket);
            job->work(*m_link);
            std::lock_guard lock(job->mutex);
            job->done = true;
            job->finished.notify_all();
            if (job->loop)
                QMetaObject::invokeMethod(job->loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        {
            std::unique_lock lock(job->mutex);
            if (job->finished.wait_for(lock, std::chrono::milliseconds(kQuickWaitMs), [&] { return job->done; }))
                return true;
        }
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(std::max(0, timeoutMs - kQuickWaitMs));
        {
            std::lock_guard lock(job->mutex);
            if (job->done)
                return true;
            job->loop = &loop;
        }
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        std::lock_guard lock(job->mutex);
        job->loop = nullptr;
        if (job->done)
            return true;
        cut();
        return false;
    }

    // Ends a statement that hangs on a silent server: the link's socket is
    // shut, the driver sees the link gone, and the next statement reopens it.
    void cut()
    {
        const int fd = m_socket.load();
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }

    bool linkOpen() const { return m_socket.load() >= 0; }

    void stop()
    {
        if (!m_thread.isRunning())
            return;
        cut();
        QMetaObject::invokeMethod(&m_context, [this] { m_link.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
    QObject m_context;
    std::atomic<int> m_socket{-1};
    std::unique_ptr<Link> m_link; // made, used and closed on m_thread only
};

Worker* gWorker = nullptr;

Worker& worker()
{
    if (!gWorker) {
        gWorker = new Worker;
        // Before the application object goes: the link's thread ends first.
        qAddPostRoutine([] {
            delete gWorker;
            gWorker = nullptr;
        });
    }
    return *gWorker;
}

// The link of the embedded file, on the window's own thread: a local file
// answers at once, and SQLite waits for a lock through its busy time-out.
// The links of the window's thread are closed with the application object,
// while the driver's registry still exists.
Link& keptLink(const QString& name)
{
    static QHash<QString, Link*> links;
    Link*& link = links[name];
    if (!link) {
        link = new Link(name);
        if (links.size() == 1)
            qAddPostRoutine([] {
                for (Link* l : std::as_const(links))
                    l->close();
            });
    }
    return *link;
}

Link& localLink() { return keptLink(kConnectionName); }

Link& sideLink() { return keptLink(kSideConnectionName); }

std::shared_ptr<Job> makeJob(std::function<void(Link&)> work)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    return job;
}

bool gWorkerLinkUsed = false;

void closeWorkerLink()
{
    if (gWorker && gWorkerLinkUsed)
        gWorker->run(makeJob([](Link& l) { l.close(); }), 5000);
    gWorkerLinkUsed = false;
}

// Runs `work` on the link the settings name now: SQLite here, PostgreSQL on
// its thread within `timeoutMs`. False when the time ran out (the link is cut).
bool onLink(const Config& c, int timeoutMs, const std::function<void(Link&)>& work)
{
    if (!c.postgres()) {
        closeWorkerLink();
        work(localLink());
        return true;
    }
    if (localLink().isOpen())
        localLink().close();
    gWorkerLinkUsed = true;
    return worker().run(makeJob(work), timeoutMs);
}

int connectWaitMs(const Config& c) { return c.connectTimeout * 1000 + kGraceMs; }
int statementWaitMs(const Config& c) { return c.statementTimeout * 1000 + kGraceMs; }

const QString& noAnswerText()
{
    static const QString text = QStringLiteral("No answer from the main server in time");
    return text;
}

// One attempt to open the link; the reason of a failure in `error`.
bool openAttempt(QString& error)
{
    const Config& c = config();
    auto result = std::make_shared<std::pair<bool, QString>>(false, QString());
    if (!onLink(c, connectWaitMs(c), [c, result](Link& link) { result->first = link.open(c, result->second); })) {
        error = noAnswerText();
        return false;
    }
    error = result->second;
    return result->first;
}

// Rounds of three attempts to open the link, each failed attempt followed by
// a two-second wait (events run meanwhile). The first round may start at a
// later attempt, when its first one has been made already.
bool openRounds(int rounds, int firstAttempt, QString& error)
{
    for (int round = 1; round <= rounds; ++round) {
        if (round > 1 || gConnectionString.isEmpty())
            gConnectionString = config().description;
        for (int attempt = round == 1 ? firstAttempt : 1; attempt <= 3; ++attempt) {
            if (openAttempt(error))
                return true;
            hv::Wait(hv::WaitKind::Server, 2);
        }
    }
    return false;
}

// One job: opens the link when it is not open (one attempt), then runs the
// statement. `opened` tells whether there was a link to run it on.
std::shared_ptr<Outcome> runOnce(const QString& sql, const QVariantList& values, bool& opened, QString& openError)
{
    const Config& c = config();
    auto out = std::make_shared<Outcome>();
    auto state = std::make_shared<std::pair<bool, QString>>(false, QString());
    const bool open = c.postgres() ? worker().linkOpen() : localLink().isOpen();
    const int waitMs = statementWaitMs(c) + (open ? 0 : connectWaitMs(c));
    const bool ended = onLink(c, waitMs, [c, sql, values, out, state](Link& link) {
        state->first = link.open(c, state->second);
        if (state->first)
            link.exec(sql, values, *out);
    });
    if (!ended) {
        // Cut after the time-out: whether it ran is unknown, the link is gone.
        opened = true;
        out->ok = false;
        out->error = noAnswerText();
        return out;
    }
    opened = state->first;
    openError = state->second;
    return out;
}

bool linkBroken()
{
    const Config& c = config();
    auto broken = std::make_shared<bool>(true);
    if (!onLink(c, statementWaitMs(c), [broken](Link& link) { *broken = link.broken(); }))
        return true;
    return *broken;
}

void closeLink()
{
    const Config& c = config();
    onLink(c, connectWaitMs(c), [](Link& link) { link.close(); });
}

// Runs a statement by the rules of the runners: `rounds` rounds of attempts
// when there is no connection, and when the statement fails on a link that
// has broken (a server restart, a cut network, a time-out), the link made
// again the same way and the statement run once more. `lost` tells that no
// connection could be had; the outcome's error then says why.
std::shared_ptr<Outcome> runStatement(const QString& sql, const QVariantList& values, int rounds, bool& lost)
{
    lost = false;
    if (gConnectionString.isEmpty())
        gConnectionString = config().description;
    bool opened = false;
    QString error;
    auto out = runOnce(sql, values, opened, error);
    if (!opened) {
        hv::Wait(hv::WaitKind::Server, 2);
        if (!openRounds(rounds, 2, error) || (out = runOnce(sql, values, opened, error), !opened)) {
            lost = true;
            out->error = error;
            return out;
        }
    }
    if (out->ok || !linkBroken())
        return out;
    closeLink();
    if (!openRounds(rounds, 1, error) || (out = runOnce(sql, values, opened, error), !opened)) {
        lost = true;
        out->error = error;
    }
    return out;
}

} // namespace

QString ConnectionString() { return config().description; }

int MainServerFailures() { return gFailures; }

QSqlDatabase GetOpenConnection()
{
    QString error;
    openRounds(1, 1, error);
    const Config& c = config();
    if (!c.postgres())
        return localLink().db();
    // The kept link lives on its own thread: the caller gets a connection of
    // its own thread, made from the same settings.
    sideLink().open(c, error);
    return sideLink().db();
}

std::shared_ptr<RecordSet> RunSQL(const QString& sql, const QVariantList& values)
{
    bool lost = false;
    const std::shared_ptr<Outcome> out = runStatement(sql, values, 2, lost);
    if (out->ok) {
        if (!out->select)
            return std::make_shared<RecordSet>(QStringList(), QVector<QVariantList>());
        return std::make_shared<RecordSet>(out->names, out->rows);
    }
    ++gFailures;
    if (lost) {
        hv::ShowErrorBox(QStringLiteral("modFunctions"), QStringLiteral("RunSQL"), hv::err::DatabaseError, out->error);
        return nullptr;
    }
    return std::make_shared<RecordSet>(RecordSet::Unopened(out->error));
}

int RunSQLNoRecords(const QString& sql, const QVariantList& values, bool* ok)
{
    if (ok)
        *ok = false;
    bool lost = false;
    const std::shared_ptr<Outcome> out = runStatement(sql, values, 1, lost);
    if (out->ok) {
        if (ok)
            *ok = true;
        return out->affected;
    }
    ++gFailures;
    hv::ShowErrorBox(QStringLiteral("modFunctions"), QStringLiteral("RunSQLNoRecords"), hv::err::DatabaseError,
                     out->error + QStringLiteral(" | ") + sql);
    return 0;
}

void CloseMainServerConnection()
{
    closeWorkerLink();
    localLink().close();
    sideLink().close();
}

QString SchemaScriptPath(const QString& driver)
{
    return hv::SchemaDir() +
           (driver.compare(QLatin1String("QPSQL"), Qt::CaseInsensitive) == 0 ? QStringLiteral("/postgresql.sql")
                                                                             : QStringLiteral("/sqlite.sql"));
}

bool ApplySchemaScript(QSqlDatabase db, const QString& scriptPath, QString* error)
{
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot read ") + scriptPath;
        return false;
    }
    QStringList statements;
    QString current;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1String("--")))
            continue;
        // "\i name": the script of that name beside this one, run first. Only
        // a plain file name is taken, so a script cannot reach outside db/.
        if (t.startsWith(QLatin1String("\\i "))) {
            const QString name = t.mid(3).trimmed();
            if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
                name.startsWith(QLatin1Char('.')) || QFileInfo(scriptPath).fileName() == name) {
                if (error)
                    *error = QStringLiteral("bad include in ") + scriptPath;
                return false;
            }
            if (!ApplySchemaScript(db, QFileInfo(scriptPath).dir().filePath(name), error))
                return false;
            continue;
        }
        current += line + QLatin1Char('\n');
        if (t.endsWith(QLatin1Char(';'))) {
            statements << current;
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty())
        statements << current;
    QSqlQuery q(db);
    for (const QString& s : statements) {
        if (!q.exec(s)) {
            if (error)
                *error = cleanErrorText(q.lastError());
            return false;
        }
    }
    return true;
}

QStringList SplitString(const QString& text)
{
    QStringList parts;
    parts << QString(); // element 0 holds no value
    const QChar sep(kFieldSeparator);
    auto trimBlanks = [](const QString& s) {
        qsizetype a = 0, b = s.size();
        while (a < b && s.at(a) == QLatin1Char(' '))
            ++a;
        while (b > a && s.at(b - 1) == QLatin1Char(' '))
            --b;
        return s.mid(a, b - a);
    };
    QString rest = text;
    qsizetype at;
    while ((at = rest.indexOf(sep)) >= 0) {
        parts << rest.left(at);
        rest = trimBlanks(rest.mid(at + 1));
    }
    rest = trimBlanks(rest);
    if (!rest.isEmpty())
        parts << rest;
    return parts;
}
