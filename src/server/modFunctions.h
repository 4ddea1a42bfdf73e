#pragma once
// Access to the main server's database, and the cutting of stored lines.
//
// Every value travels as a bound parameter: statements carry '?' placeholders
// and the values come in a list. No statement text is ever built from a value.
//
// One connection is kept open for the whole run and reopened when a statement
// finds it broken. Opening makes up to three attempts, two seconds apart.
#include "RecordSet.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

// A description of the main server connection (driver, host, port, database,
// user). It never holds the password, so it may be shown and logged.
extern QString gConnectionString;

// The description that the "MainServer" settings give now.
QString ConnectionString();

// The main server connection: open when one of three attempts succeeded (or
// it was open already), otherwise the last attempt's connection, unopened.
// Shows nothing.
QSqlDatabase GetOpenConnection();

// Runs a query. Returns the rows read whole (an open set, possibly empty);
// an unopened set when the server rejected the query (no box: the caller's
// read of RecordCount() gives -1); none when no connection could be had, at
// the start or after the kept one broke, even in a second round of attempts
// (the standard error box has been shown).
std::shared_ptr<RecordSet> RunSQL(const QString& sql, const QVariantList& values = {});

// Runs a statement and returns the number of rows it affected; 0 after any
// failure, which it reports with the statement text (never the values). ok,
// when given, tells a failure from a statement that affected no row.
int RunSQLNoRecords(const QString& sql, const QVariantList& values = {}, bool* ok = nullptr);

// Closes the kept connection; the next statement opens one from the settings.
void CloseMainServerConnection();

// Runs a schema script of db/ (one statement per ';' at a line end, '--'
// comment lines) on an open connection. False and the reason on the first
// statement that fails.
bool ApplySchemaScript(QSqlDatabase db, const QString& scriptPath, QString* error = nullptr);
// The script of db/ for a driver name: postgresql.sql for "QPSQL", else
// sqlite.sql (each includes the shared schema.sql with a "\i schema.sql" line).
QString SchemaScriptPath(const QString& driver);

// The waits between connection attempts and of the IP-echo exchange. Pause by
// default; tests make them short. An empty function restores Pause.
void SetServerWaitFunction(std::function<void(int seconds)> wait);
void ServerWait(int seconds);

// Parts of a "«"-separated text, numbered from 1 (element 0 is a null text).
// A separator at the end gives no empty last part; every part but the first
// loses its leading blanks; a text without separator gives one trimmed part;
// a blank text gives none.
QStringList SplitString(const QString& text);

// The separator of a profile line, U+00AB.
inline constexpr char16_t kFieldSeparator = 0x00AB;
