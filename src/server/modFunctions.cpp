#include "modFunctions.h"

#include "ErrorBox.h"
#include "Folders.h"
#include "Settings.h"
#include "modFileStuff.h"
#include "modMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

QString gConnectionString;

namespace {

const QString kConnectionName = QStringLiteral("halvoren-main");

// The description the kept connection was made from.
QString& openedDescription()
{
    static QString d;
    return d;
}

std::function<void(int)>& waitFunction()
{
    static std::function<void(int)> wait;
    return wait;
}

QString setting(const char* key) { return hv::GetSettingText(QStringLiteral("MainServer"), QString::fromLatin1(key)); }

QString driverName()
{
    const QString d = setting("Driver").trimmed().toUpper();
    return d == QLatin1String("QPSQL") ? d : QStringLiteral("QSQLITE");
}

// The embedded database file, always inside the data folder.
QString sqliteFile()
{
    QString name = setting("Database").trimmed();
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!plain.match(name).hasMatch())
        name = QStringLiteral("halvoren");
    return hv::DataFile(name + QStringLiteral(".db"));
}

int connectTimeout()
{
    const int t = hv::GetSettingInt(QStringLiteral("MainServer"), QStringLiteral("ConnectTimeout"));
    return t > 0 ? t : 5;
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

// Sets the connection up from the settings; a changed configuration closes
// the old connection first.
QSqlDatabase configuredConnection()
{
    const QString description = ConnectionString();
    if (QSqlDatabase::contains(kConnectionName)) {
        QSqlDatabase db = QSqlDatabase::database(kConnectionName, false);
        if (openedDescription() == description)
            return db;
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnectionName);
    }
    const QString driver = driverName();
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, kConnectionName);
    if (driver == QLatin1String("QSQLITE")) {
        db.setDatabaseName(sqliteFile());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db.setHostName(setting("Host"));
        db.setPort(setting("Port").toInt());
        db.setDatabaseName(setting("Database"));
        db.setUserName(setting("User"));
        db.setPassword(setting("Password"));
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(connectTimeout()));
    }
    openedDescription() = description;
    return db;
}

bool openConnection(QSqlDatabase& db)
{
    if (!db.open())
        return false;
    if (db.driverName() == QLatin1String("QSQLITE")) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        if (!hasVersionTable(db)) {
            QString error;
            if (!ApplySchemaScript(db, SchemaScriptPath(db.driverName()), &error)) {
                WriteToLog(LogPath(), QStringLiteral("Main server schema: ") + error);
                db.close();
                return false;
            }
        }
    }
    return true;
}

QVariant boundValue(const QVariant& v)
{
    // A null text would reach the server as NULL; the columns hold texts.
    if (v.typeId() == QMetaType::QString && v.toString().isNull())
        return QString(QLatin1String(""));
    return v;
}

bool execStatement(QSqlDatabase& db, const QString& sql, const QVariantList& values, QSqlQuery& q, QString& error)
{
    q = QSqlQuery(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        error = cleanErrorText(q.lastError(), values);
        return false;
    }
    for (const QVariant& v : values)
        q.addBindValue(boundValue(v));
    if (!q.exec()) {
        error = cleanErrorText(q.lastError(), values);
        return false;
    }
    return true;
}

// After a failed statement: is the link itself gone (a server restart, a cut
// network)? SQLite files do not break this way.
bool connectionBroken(QSqlDatabase& db)
{
    if (!db.isOpen())
        return true;
    if (db.driverName() == QLatin1String("QSQLITE"))
        return false;
    QSqlQuery probe(db);
    return !probe.exec(QStringLiteral("SELECT 1"));
}

// Runs a statement, reopening the connection once through `reopen` when it was
// found broken; `lost` tells that the reopening failed.
bool runWithReopen(QSqlDatabase& db, const QString& sql, const QVariantList& values, QSqlQuery& q, QString& error,
                   bool (*reopen)(QSqlDatabase&), bool& lost)
{
    lost = false;
    if (execStatement(db, sql, values, q, error))
        return true;
    if (!connectionBroken(db))
        return false;
    q = QSqlQuery();
    db.close();
    if (!reopen(db)) {
        error = cleanErrorText(db.lastError());
        lost = true;
        return false;
    }
    return execStatement(db, sql, values, q, error);
}

// The connection of a statement: one round of attempts.
bool openForStatement(QSqlDatabase& db)
{
    db = GetOpenConnection();
    return db.isOpen();
}

// The connection of a query: a second round of attempts when the first finds
// none, and the standard box when that fails too.
bool openForQuery(QSqlDatabase& db)
{
    if (openForStatement(db))
        return true;
    gConnectionString = ConnectionString();
    if (openForStatement(db))
        return true;
    hv::ShowErrorBox(QStringLiteral("modFunctions"), QStringLiteral("RunSQL"), hv::err::DatabaseError,
                     cleanErrorText(db.lastError()));
    return false;
}

} // namespace

QString ConnectionString()
{
    const QString driver = driverName();
    if (driver == QLatin1String("QSQLITE"))
        return QStringLiteral("Driver=QSQLITE;Database=%1;").arg(sqliteFile());
    return QStringLiteral("Driver=QPSQL;Host=%1;Port=%2;Database=%3;User=%4;ConnectTimeout=%5;")
        .arg(setting("Host"), setting("Port"), setting("Database"), setting("User"))
        .arg(connectTimeout());
}

void SetServerWaitFunction(std::function<void(int)> wait) { waitFunction() = std::move(wait); }

void ServerWait(int seconds)
{
    if (waitFunction())
        waitFunction()(seconds);
    else
        Pause(seconds);
}

QSqlDatabase GetOpenConnection()
{
    if (gConnectionString.isEmpty())
        gConnectionString = ConnectionString();
    QSqlDatabase db;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // A handler that ran during the previous wait may have opened it.
        db = configuredConnection();
        if (db.isOpen() || openConnection(db))
            return db;
        ServerWait(2);
    }
    return db;
}

std::shared_ptr<RecordSet> RunSQL(const QString& sql, const QVariantList& values)
{
    QSqlDatabase db;
    if (!openForQuery(db))
        return nullptr;
    QSqlQuery q;
    QString error;
    bool lost = false;
    if (!runWithReopen(db, sql, values, q, error, openForQuery, lost))
        return lost ? nullptr : std::make_shared<RecordSet>(RecordSet::Unopened(error));
    QStringList names;
    QVector<QVariantList> rows;
    if (q.isSelect()) {
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i)
            names << record.fieldName(i);
        while (q.next()) {
            QVariantList row;
            row.reserve(record.count());
            for (int i = 0; i < record.count(); ++i)
                row << q.value(i);
            rows << row;
        }
    }
    return std::make_shared<RecordSet>(names, rows);
}

int RunSQLNoRecords(const QString& sql, const QVariantList& values, bool* ok)
{
    if (ok)
        *ok = false;
    QSqlDatabase db;
    QString error;
    if (!openForStatement(db)) {
        error = cleanErrorText(db.lastError());
    } else {
        QSqlQuery q;
        bool lost = false;
        if (runWithReopen(db, sql, values, q, error, openForStatement, lost)) {
            if (ok)
                *ok = true;
            return std::max(0, q.numRowsAffected());
        }
    }
    hv::ShowErrorBox(QStringLiteral("modFunctions"), QStringLiteral("RunSQLNoRecords"), hv::err::DatabaseError,
                     error + QStringLiteral(" | ") + sql);
    return 0;
}

void CloseMainServerConnection()
{
    if (!QSqlDatabase::contains(kConnectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(kConnectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(kConnectionName);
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
