// The schema scripts of db/: read statement by statement and run on an open
// connection.
#include "modFunctions.h"

#include "Folders.h"
#include "MainServerLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

using hv::mainserver::cleanErrorText;

QString hv::SchemaScriptPath(const QString& driver)
{
    return hv::SchemaDir() +
           (driver.compare(QLatin1String("QPSQL"), Qt::CaseInsensitive) == 0 ? QStringLiteral("/postgresql.sql")
                                                                             : QStringLiteral("/sqlite.sql"));
}

namespace {

// The statements of a script and of the scripts it includes, in order. A
// statement ends at a line ending in ';', except inside a dollar-quoted body
// ($$ ... $$) and inside a trigger's BEGIN ... END block, which ends at its
// "END;" line.
bool collectSchemaStatements(const QString& scriptPath, QStringList& statements, QString* error)
{
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot read ") + scriptPath;
        return false;
    }
    QString current;
    bool trigger = false;
    bool dollarQuoted = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!dollarQuoted && (t.isEmpty() || t.startsWith(QLatin1String("--"))))
            continue;
        // "\ir name" (or "\i name"): the script of that name beside this
        // one, run first; psql reads "\ir" the same way, from any folder.
        // Only a plain file name is taken, so a script cannot reach outside db/.
        const bool relative = current.isEmpty() && t.startsWith(QLatin1String("\\ir "));
        if (relative || (current.isEmpty() && t.startsWith(QLatin1String("\\i ")))) {
            const QString name = t.mid(relative ? 4 : 3).trimmed();
            if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
                name.startsWith(QLatin1Char('.')) || QFileInfo(scriptPath).fileName() == name) {
                if (error)
                    *error = QStringLiteral("bad include in ") + scriptPath;
                return false;
            }
            if (!collectSchemaStatements(QFileInfo(scriptPath).dir().filePath(name), statements, error))
                return false;
            continue;
        }
        if (current.isEmpty())
            trigger = t.startsWith(QLatin1String("CREATE TRIGGER"), Qt::CaseInsensitive);
        current += line + QLatin1Char('\n');
        if (line.count(QLatin1String("$$")) % 2 == 1)
            dollarQuoted = !dollarQuoted;
        const bool ends = trigger ? t.compare(QLatin1String("END;"), Qt::CaseInsensitive) == 0
                                  : !dollarQuoted && t.endsWith(QLatin1Char(';'));
        if (ends) {
            statements << current;
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty())
        statements << current;
    return true;
}

} // namespace

bool hv::ApplySchemaScript(QSqlDatabase db, const QString& scriptPath, QString* error)
{
    QStringList statements;
    if (!collectSchemaStatements(scriptPath, statements, error))
        return false;
    // One transaction: a server never keeps half a schema, and the counts
    // filled from the player rows cannot miss a change made meanwhile.
    const bool transaction = db.transaction();
    {
        QSqlQuery q(db);
        for (const QString& s : statements) {
            if (!q.exec(s)) {
                if (error)
                    *error = cleanErrorText(q.lastError());
                q.finish();
                if (transaction)
                    db.rollback();
                return false;
            }
        }
    }
    if (transaction && !db.commit()) {
        if (error)
            *error = cleanErrorText(db.lastError());
        db.rollback();
        return false;
    }
    return true;
}
