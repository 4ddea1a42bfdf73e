#pragma once
// A fresh main server for one test executable: a new SQLite file in the test's
// data folder, or a new PostgreSQL database "halvoren_t<pid>" on the server
// that the HALVOREN_TEST_PG_* variables name (dropped again at the end).
#include <QList>
#include <QString>
#include <QTest>
#include <QVariant>
#include <QVector>

#include <optional>

namespace hvtest {

enum class Engine { SQLite, PostgreSQL };

// The cost of password verifiers made in tests (Start() sets it).
inline constexpr int kTestPasswordIterations = 1000;

class MainServerFixture {
public:
    // False when the engine cannot be used; *reason says why and *mustFail
    // tells whether that is a failure (CI) rather than a skip.
    static bool Start(Engine engine, QString* reason, bool* mustFail);
    static void Stop();
    // The PostgreSQL engine for a program of its own (a benchmark), with the
    // short waits; false, the reason written to stderr, when it cannot be used.
    static bool StartPostgreSQLForProgram();
    // Points the settings at the engine again (after a test changed them).
    static void UseEngine();
    // Points the settings at a PostgreSQL port on loopback where nothing listens.
    static void UseUnreachableServer();
    // Points the settings at the PgBouncer (session mode) that the test
    // command starts in front of the PostgreSQL server
    // (HALVOREN_TEST_PGBOUNCER_PORT); false when there is none.
    static bool UsePooler();
    // Runs one statement on the PostgreSQL server's own database (the
    // HALVOREN_TEST_PG_* one, not the test's), as a server administrator would.
    static bool AdminExec(const QString& sql, QString* error = nullptr);
    // Polls the server until the back-end process `pid` has ended; false when
    // it is still there after `ms` milliseconds.
    static bool WaitForBackendGone(int pid, int ms = 5000);

    // Waits of the access layer and the log-on, in seconds, since the last
    // ClearWaits(); each one processes events for a few milliseconds only.
    static void InstallShortWaits();
    // The same, kept through every ResetProgramState until Stop() (then the
    // real waits again); HV_START_MAIN_SERVER() keeps them.
    static void KeepShortWaits();
    static QVector<int>& Waits();
    static void ClearWaits() { Waits().clear(); }
};

// One statement on a connection of the test's own to the test's database (the
// SQLite file or the PostgreSQL database the program uses), opened for it and
// closed again: a test's set-up and checks never share the program's runner,
// its outage state or its waits. Values are bound in order. The rows read
// (each row's values in column order), or nullopt when the statement could not
// be made (*error says why); a missing SQLite file is never created.
std::optional<QList<QVariantList>> OwnQuery(const QString& sql, const QVariantList& values = {},
                                            QString* error = nullptr);
// The same for a statement that reads no rows: the rows it changed, -1 when
// it could not be made (the reason in the test's log).
int OwnExec(const QString& sql, const QVariantList& values = {});

// The PostgreSQL server process of the link's session stopped (SIGSTOP), as a
// stalled machine would leave it, and new sessions refused when asked. Stall()
// is false when this machine cannot do it (the server elsewhere, or its
// processes another user's); Resume(), or the end of the object, undoes all.
class ServerStall {
public:
    ~ServerStall() { Resume(); }
    bool Stall(bool refuseNewSessions);
    // Every process of the server stopped: the one that takes new sessions
    // (the parent of the link's session) and all its children, as a whole
    // machine that stalls would leave them: a new session is let in by the
    // system and then hears nothing.
    bool StallWholeServer();
    void Resume();
    // The stopped process, 0 when none.
    int Pid() const { return m_stopped; }

private:
    int m_stopped = 0;
    QString m_refusing;
    QVector<int> m_all;
};

// Whether the stall tests must run (the CI run sets HALVOREN_TEST_REQUIRE_STALL,
// and CI=true): a server that cannot be stalled there is a failure, not a skip.
bool StallRequired();

} // namespace hvtest

// Stalls the server for the rest of a test function, or ends it where this
// machine cannot: skipped, or failed where the stall tests are required.
#define HV_STALL_OR_SKIP(stall, refuseNewSessions)                                                                     \
    do {                                                                                                               \
        if (!(stall).Stall(refuseNewSessions)) {                                                                       \
            if (hvtest::StallRequired())                                                                               \
                QFAIL("the server's processes cannot be stopped from here, and the stall tests are required");         \
            QSKIP("the server's processes cannot be stopped from here");                                               \
        }                                                                                                              \
    } while (false)

// Logs the client on through the pooler in front of the PostgreSQL server, or
// ends the test function where there is none: skipped, or failed where the
// stall tests are required (the pooler's tests are among them).
#define HV_USE_POOLER_OR_SKIP()                                                                                        \
    do {                                                                                                               \
        if (!hvtest::MainServerFixture::UsePooler()) {                                                                 \
            if (hvtest::StallRequired())                                                                               \
                QFAIL("HALVOREN_TEST_PGBOUNCER_PORT names no pooler, and the stall tests are required");               \
            QSKIP("no pooler in front of the test server (HALVOREN_TEST_PGBOUNCER_PORT)");                             \
        }                                                                                                              \
    } while (false)

// The same with every process of the server stopped (new sessions too).
#define HV_STALL_WHOLE_SERVER_OR_SKIP(stall)                                                                           \
    do {                                                                                                               \
        if (!(stall).StallWholeServer()) {                                                                             \
            if (hvtest::StallRequired())                                                                               \
                QFAIL("the server's processes cannot be stopped from here, and the stall tests are required");         \
            QSKIP("the server's processes cannot be stopped from here");                                               \
        }                                                                                                              \
    } while (false)

// The start of a test executable's initTestCase(): a fresh main server of
// the engine the executable is built for (HV_TEST_ENGINE_POSTGRESQL, else the
// embedded SQLite file), skipped when no PostgreSQL server is configured,
// failed when one is required (CI) or cannot be used, then short waits.
// A macro because QSKIP and QFAIL return from the test function.
#if defined(HV_TEST_ENGINE_POSTGRESQL)
#define HV_TEST_ENGINE hvtest::Engine::PostgreSQL
#else
#define HV_TEST_ENGINE hvtest::Engine::SQLite
#endif

#define HV_START_MAIN_SERVER()                                                                                         \
    do {                                                                                                               \
        QString reason;                                                                                                \
        bool mustFail = false;                                                                                         \
        if (!hvtest::MainServerFixture::Start(HV_TEST_ENGINE, &reason, &mustFail)) {                                   \
            if (mustFail)                                                                                              \
                QFAIL(qPrintable(reason));                                                                             \
            QSKIP(qPrintable(reason));                                                                                 \
        }                                                                                                              \
        hvtest::MainServerFixture::KeepShortWaits();                                                                   \
    } while (false)
