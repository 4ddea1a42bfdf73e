#pragma once
// Access to the main server's database, and the cutting of stored lines.
//
// Every value travels as a bound parameter: statements carry '?' placeholders
// and the values come in a list. No statement text is ever built from a value.
//
// One connection is kept open for the whole run and reopened when a statement
// finds it broken. Opening makes up to three attempts, two seconds apart.
// Each statement text is prepared once per connection.
//
// A PostgreSQL server is reached from a thread of its own: while a statement
// runs, the window keeps running its events; the user's input waits for the
// statement's end (hv::ServerWait: the busy cursor after half a second), and the
// "MainServer" settings bound every wait: ConnectTimeout, StatementTimeout,
// LockTimeout and TCP keep-alives. A server that does not answer within the
// time-out has its link cut; the statement then fails as any broken link does.
// The embedded SQLite file is used on the window's thread with its busy
// time-out; a long read there lets the window's events run between pieces
// (inside the main-server wait: the user's input still waits). Rows are kept
// in the driver's own form and each field is made a QVariant when read.
#include "RecordSet.h"
#include "StatementOutcome.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

// A description of the main server connection (driver, host, port, database,
// user). It never holds the password, so it may be shown and logged.
extern QString gConnectionString;

namespace hv {
// Stores in gConnectionString the description that the "MainServer"
// settings give now: the one place that writes it.
void StoreConnectionString();
} // namespace hv

// A connection to the main server on the calling thread, for the schema
// scripts and for tests: the kept connection itself for the embedded file;
// for PostgreSQL, whose kept connection lives on a thread of its own, a second
// connection made from the same settings. Opening makes up to three attempts;
// unopened when they failed. Shows nothing.
QSqlDatabase GetOpenConnection();

namespace hv {
// How many statements have failed so far (no connection after all attempts,
// a refusal or a time-out): a pass over many rows stops at the first one.
int MainServerFailures();
} // namespace hv

// Every statement's outcome is recorded in the hv::StatementOutcomes scope of
// the handler that runs it, and its failure box goes through that scope: shown
// at once, or kept for a scope whose owner reports failures itself. A main
// server that answers that it is full ends the rounds of attempts at once.
//
// Runs a query. Returns the rows read whole (an open set, possibly empty);
// an unopened set when the server rejected the query (no box: the caller's
// read of RecordCount() gives -1; a caller that reports it does so through
// hv::StatementOutcomes::ReportFailure); none when no connection could be
// had, at the start or after the kept one broke, even in a second round of
// attempts (the standard error box has been reported).
std::shared_ptr<hv::RecordSet> RunSQL(const QString& sql, const QVariantList& values = {});

// Runs a statement and returns the number of rows it affected; 0 after any
// failure, which it reports in a box saying what failed and why (the driver's
// message cleaned of statement lines and values; the statement text goes to
// the debug log only). ok,
// when given, tells a failure from a statement that affected no row.
int RunSQLNoRecords(const QString& sql, const QVariantList& values = {}, bool* ok = nullptr);

namespace hv {
// Runs a write that may run more than once (it names its row by a key of its
// own and leaves that row alone when it is there), by the rules of
// RunSQLNoRecords; its failure box only when `report`, and only for a
// refusal: an unreachable server or an unknown outcome tells the caller to run
// it again once the server answers (the caller says so). A refusal of the
// attempt made after a link broke under the first is a refusal too (the first
// may have run all the same). `affected`, when given: the rows it changed.
StatementOutcome RunRepeatableWrite(const QString& sql, const QVariantList& values, bool report = true,
                                    int* affected = nullptr);

// While one lives, a statement makes one attempt: none of the rounds of
// reconnection and their two-second waits. For reads that are made again
// soon anyway. Every statement makes one attempt while the main server is
// known to be failing (hv::MainServerFailing).
class SingleAttemptStatements {
public:
    SingleAttemptStatements();
    ~SingleAttemptStatements();
    SingleAttemptStatements(const SingleAttemptStatements&) = delete;
    SingleAttemptStatements& operator=(const SingleAttemptStatements&) = delete;
};

// While one lives, a statement of its maker's (not of a handler that runs
// nested in its wait) makes one attempt within `ms` milliseconds from the
// scope's start: for a read whose answer is welcome but not needed (it is
// done without), which must never hold the user's input for the runner's
// full waits, nor make the main server look away. On PostgreSQL it is made
// only on a link that is open, with the server told to end it when the time
// is up (the link stays open); a server that does not answer even then has
// the link cut, and is in no doubt for it. On the embedded file it waits for
// a lock and runs at most that long. Scopes nest; the earliest end holds.
class StatementTimeLimit {
public:
    explicit StatementTimeLimit(int ms);
    ~StatementTimeLimit();
    StatementTimeLimit(const StatementTimeLimit&) = delete;
    StatementTimeLimit& operator=(const StatementTimeLimit&) = delete;

    // A limit holds for the code that runs now.
    static bool Holds();
    // Milliseconds left of the limit that holds now (0 once it is up); -1
    // when none holds.
    static int Left();
    // `ms`, cut short to what is left of the limit that holds now, if one does.
    static int Limited(int ms);
};

// Closes the kept connection; the next statement opens one from the settings.
void CloseMainServerConnection();

// Runs a schema script of db/ (one statement per ';' at a line end, '--'
// comment lines; a dollar-quoted body and a trigger's BEGIN ... END; block are
// one statement each) on an open connection, in one transaction. False and the
// reason on the first statement that fails; nothing is kept then.
bool ApplySchemaScript(QSqlDatabase db, const QString& scriptPath, QString* error = nullptr);
// The script of db/ for a driver name: postgresql.sql for "QPSQL", else
// sqlite.sql (each includes the shared schema.sql with a "\ir schema.sql" line).
QString SchemaScriptPath(const QString& driver);
} // namespace hv

// Parts of a "«"-separated text, numbered from 1 (element 0 is a null text).
// A separator at the end gives no empty last part; every part but the first
// loses its leading blanks; a text without separator gives one trimmed part;
// a blank text gives none.
QStringList SplitString(const QString& text);

// The separator of a profile line, U+00AB.
namespace hv {
inline constexpr char16_t kFieldSeparator = 0x00AB;
} // namespace hv
