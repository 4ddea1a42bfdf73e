// The players per status that the main server keeps, under a change of many
// players in one transaction: the counts stay right inside it, after it is
// kept or rolled back, and beside another session's change; and the work the
// counting costs grows linearly with the rows changed. Run on the embedded
// SQLite file or on PostgreSQL (the executable is built once per engine).
#include "Presence.h"
#include "ServerDbFixture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

using namespace hvtest::serverdb;

namespace {

const QStringList kStatuses = {QStringLiteral("Online"), QStringLiteral("Offline"),
                               QStringLiteral("Playing In A Match"), QStringLiteral("Awaiting A Challenge"),
                               QStringLiteral("Away")};

bool postgres() { return GetOpenConnection().driverName() == QLatin1String("QPSQL"); }

// The identifier of the i-th seeded player; the seed numbers them from 1.
QString playerID(int i) { return QStringLiteral("{BULK-%1}").arg(i, 5, 10, QLatin1Char('0')); }

// Seeds players 1..n, "Online", with one statement (as an operator's import),
// in place of those an earlier test row left.
bool seedPlayers(int n)
{
    QSqlQuery q(GetOpenConnection());
    if (!q.exec(QStringLiteral("DELETE FROM T_HVUSERPROFILES WHERE UniqueID LIKE '{BULK-%' OR UniqueUserName = 'Other'")))
        return false;
    const QString sql = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO T_HVUSERPROFILES (UniqueID, DateCreated, UniqueUserName, Email1, OnOffLineStatus) "
        "SELECT '{BULK-' || SUBSTR('0000' || i, -5, 5) || '}', '2026-12-14T09:00:00Z', 'bulk' || i, "
        "'bulk' || i || '@example.org', 'Online' FROM n");
    // PostgreSQL's SUBSTR takes no negative start: pad with LPAD there.
    const QString pg = QStringLiteral(
        "INSERT INTO T_HVUSERPROFILES (UniqueID, DateCreated, UniqueUserName, Email1, OnOffLineStatus) "
        "SELECT '{BULK-' || LPAD(i::text, 5, '0') || '}', '2026-12-14T09:00:00Z', 'bulk' || i, "
        "'bulk' || i || '@example.org', 'Online' FROM generate_series(1, %1) AS i");
    if (!q.exec((postgres() ? pg : sql).arg(n))) {
        qWarning() << q.lastError().text();
        return false;
    }
    return q.numRowsAffected() == n;
}

// The kept count of each status against a count over the rows, as the test's
// connection sees them (inside its transaction, if one is open).
QString countsDiffering()
{
    QStringList wrong;
    QSqlQuery q(GetOpenConnection());
    for (const QString& status : kStatuses) {
        q.prepare(hv::StatusCountStatement());
        q.addBindValue(status);
        const qint64 kept = q.exec() && q.next() ? q.value(0).toLongLong() : -1;
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM T_HVUSERPROFILES WHERE OnOffLineStatus = ?"));
        q.addBindValue(status);
        const qint64 rows = q.exec() && q.next() ? q.value(0).toLongLong() : -2;
        if (kept != rows)
            wrong << QStringLiteral("%1 kept %2, counted %3").arg(status).arg(kept).arg(rows);
    }
    return wrong.join(QLatin1String("; "));
}

// A statement on the embedded file run through SQLite's own library: the
// number of virtual-machine steps it took, its triggers included (-1 on an
// error).
qint64 embeddedSteps(const QString& sql, const QVariantList& values)
{
    const QVariant handle = GetOpenConnection().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return -1;
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK)
        return -1;
    const auto done = qScopeGuard([&] { sqlite3_finalize(stmt); });
    for (int i = 0; i < values.size(); ++i) {
        const QByteArray v = values.at(i).toString().toUtf8();
        sqlite3_bind_text(stmt, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
    }
    if (sqlite3_errcode(db) != SQLITE_OK && sqlite3_errcode(db) != SQLITE_DONE)
        return -1;
    return sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 0);
}

// Sets players first..last "Offline" in the open transaction, by one
// statement or one statement a player. Returns the work it cost: on the
// embedded file the SQLite steps of those statements; on PostgreSQL the pages
// of the count tables they read (where the counting's
// work lies: a trigger that re-read every step already made in the
// transaction would read ever more of them). -1 on an error.
qint64 setOffline(int first, int last, bool oneStatement)
{
    QList<QPair<QString, QVariantList>> statements;
    if (oneStatement) {
        statements.append({QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = 'Offline' "
                                          "WHERE UniqueID BETWEEN ? AND ?"),
                           {playerID(first), playerID(last)}});
    } else {
        for (int i = first; i <= last; ++i)
            statements.append({QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = 'Offline' "
                                              "WHERE UniqueID = ?"),
                               {playerID(i)}});
    }
    if (!postgres()) {
        qint64 steps = 0;
        for (const auto& [sql, values] : statements) {
            const qint64 s = embeddedSteps(sql, values);
            if (s < 0)
                return -1;
            steps += s;
        }
        return steps;
    }
    // The server's counters may still hold earlier transactions' work until
    // it sends them on between transactions: the cost is their growth.
    QSqlQuery pages(GetOpenConnection());
    const auto pagesRead = [&]() {
        if (!pages.exec(QStringLiteral("SELECT pg_stat_get_xact_blocks_fetched('t_hvstatusdeltas'::regclass) + "
                                       "pg_stat_get_xact_blocks_fetched('t_hvstatuscounts'::regclass)")) ||
            !pages.next())
            return qint64(-1);
        return pages.value(0).toLongLong();
    };
    const qint64 before = pagesRead();
    QSqlQuery q(GetOpenConnection());
    q.prepare(statements.first().first);
    for (const auto& [sql, values] : statements) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        if (!q.exec()) {
            qWarning() << q.lastError().text();
            return -1;
        }
    }
    const qint64 after = pagesRead();
    return before < 0 || after < 0 ? -1 : after - before;
}

} // namespace

class TestStatusCounts : public ServerDbTest {
    Q_OBJECT
private slots:
    // Every seeded player set "Offline" in one transaction, by one statement
    // or one a player, kept or rolled back: the counts equal the rows' inside
    // the transaction and after it. On a shared server another session sets a
    // player "Online" meanwhile, without waiting for the open transaction, and
    // is counted whatever becomes of it.
    void manyChangesInOneTransaction_data()
    {
        QTest::addColumn<bool>("oneStatement");
        QTest::addColumn<bool>("keep");
        QTest::newRow("one statement, kept") << true << true;
        QTest::newRow("one statement, rolled back") << true << false;
        QTest::newRow("a statement a player, kept") << false << true;
        QTest::newRow("a statement a player, rolled back") << false << false;
    }

    void manyChangesInOneTransaction()
    {
        QFETCH(bool, oneStatement);
        QFETCH(bool, keep);
        const int n = 300;
        QVERIFY(seedPlayers(n));
        auto other = newProfile(QStringLiteral("Other"));
        other->OnOffLineStatus = QStringLiteral("Offline");
        QVERIFY(other->AddNew_ToMainServer());
        QCOMPARE(countsDiffering(), QString());

        QSqlDatabase db = GetOpenConnection();
        QVERIFY(db.transaction());
        auto open = qScopeGuard([&] { db.rollback(); });
        QVERIFY(setOffline(1, n / 2, oneStatement) >= 0);
        QCOMPARE(countsDiffering(), QString());
        QVERIFY(setOffline(n / 2 + 1, n, oneStatement) >= 0);
        QCOMPARE(countsDiffering(), QString());

        const QString name = QStringLiteral("halvoren-test-other-session");
        const auto removeOther = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
        if (postgres()) {
            QSqlDatabase session = QSqlDatabase::cloneDatabase(db, name);
            QVERIFY(session.open());
            QSqlQuery q(session);
            QVERIFY(q.exec(QStringLiteral("SET lock_timeout = 3000")));
            QVERIFY(q.prepare(QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = 'Online' "
                                             "WHERE UniqueID = ?")));
            q.addBindValue(other->UniqueID);
            QElapsedTimer clock;
            clock.start();
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
            session.close();
        }
        open.dismiss();
        QVERIFY(keep ? db.commit() : db.rollback());
        QCOMPARE(countsDiffering(), QString());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM T_HVUSERPROFILES WHERE OnOffLineStatus = 'Offline' "
                                      "AND UniqueID LIKE '{BULK-%'")) &&
                q.next());
        QCOMPARE(q.value(0).toInt(), keep ? n : 0);
        // The next change on its own folds every step made so far.
        QVERIFY(other->SetStatus_AwaitingAChallenge());
        QCOMPARE(countsDiffering(), QString());
        if (postgres()) {
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM T_HVSTATUSDELTAS")) && q.next());
            QCOMPARE(q.value(0).toInt(), 0);
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A status change in a transaction that reads one snapshot throughout,
    // after another session's change folded the steps that snapshot still
    // holds: the change is made (its steps wait for the next fold) instead of
    // failing to serialize, and the counts stay the rows'.
    void statusChangeUnderSnapshotIsolation_data()
    {
        QTest::addColumn<QString>("level");
        QTest::newRow("repeatable read") << "REPEATABLE READ";
        QTest::newRow("serializable") << "SERIALIZABLE";
    }

    void statusChangeUnderSnapshotIsolation()
    {
        QFETCH(QString, level);
        if (!postgres())
            QSKIP("the embedded file has one writer at a time and no snapshot levels");
        QVERIFY(seedPlayers(2));
        QSqlDatabase db = GetOpenConnection();
        QSqlQuery q(db);
        // A step no fold has taken yet, as a change that found a fold under way leaves.
        QVERIFY2(q.exec(QStringLiteral("INSERT INTO T_HVSTATUSDELTAS (OnOffLineStatus, Step) VALUES ('Online', 0)")),
                 qPrintable(q.lastError().text()));
        QVERIFY(q.exec(QStringLiteral("BEGIN ISOLATION LEVEL ") + level));
        auto open = qScopeGuard([&] { QSqlQuery(db).exec(QStringLiteral("ROLLBACK")); });
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM T_HVSTATUSDELTAS")) && q.next()); // the snapshot

        const QString name = QStringLiteral("halvoren-test-folding-session");
        const auto removeOther = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
        {
            QSqlDatabase session = QSqlDatabase::cloneDatabase(db, name);
            QVERIFY(session.open());
            QSqlQuery other(session);
            QVERIFY(other.prepare(QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = 'Away' WHERE UniqueID = ?")));
            other.addBindValue(playerID(2));
            QVERIFY2(other.exec(), qPrintable(other.lastError().text()));
            session.close();
        }
        QVERIFY(q.prepare(QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = 'Offline' WHERE UniqueID = ?")));
        q.addBindValue(playerID(1));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        open.dismiss();
        QVERIFY2(q.exec(QStringLiteral("COMMIT")), qPrintable(q.lastError().text()));
        QCOMPARE(countsDiffering(), QString());
        QVERIFY(q.exec(QStringLiteral("SELECT OnOffLineStatus FROM T_HVUSERPROFILES WHERE UniqueID = '") +
                       playerID(1) + QLatin1Char('\'')) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Offline"));
    }

    // A shared server set up by an earlier build counted row by row with one
    // trigger; its script run again leaves only the statement triggers, so
    // that a change is counted once, and the counts stay the rows' across it.
    void earlierServerCountsOnceAfterItsScript()
    {
        if (!postgres())
            QSKIP("the embedded file's triggers count row by row in place");
        QVERIFY(seedPlayers(50));
        QSqlDatabase db = GetOpenConnection();
        {
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("DROP TRIGGER TR_HVSTATUSCOUNTS_INSERT ON T_HVUSERPROFILES")));
            QVERIFY(q.exec(QStringLiteral("DROP TRIGGER TR_HVSTATUSCOUNTS_DELETE ON T_HVUSERPROFILES")));
            QVERIFY(q.exec(QStringLiteral("DROP TRIGGER TR_HVSTATUSCOUNTS_UPDATE ON T_HVUSERPROFILES")));
            QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER TR_HVSTATUSCOUNTS AFTER INSERT OR DELETE OR UPDATE OF "
                                          "OnOffLineStatus ON T_HVUSERPROFILES FOR EACH ROW EXECUTE FUNCTION "
                                          "HV_COUNT_STATUS()")));
        }
        QString error;
        QVERIFY2(hv::ApplySchemaScript(db, hv::SchemaScriptPath(QStringLiteral("QPSQL")), &error), qPrintable(error));
        QCOMPARE(countsDiffering(), QString());
        QVERIFY(db.transaction());
        auto open = qScopeGuard([&] { db.rollback(); });
        QVERIFY(setOffline(1, 20, true) >= 0);
        QVERIFY(setOffline(21, 30, false) >= 0);
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("DELETE FROM T_HVUSERPROFILES WHERE UniqueID BETWEEN '{BULK-00041}' AND "
                                      "'{BULK-00050}'")));
        QCOMPARE(countsDiffering(), QString());
        open.dismiss();
        QVERIFY(db.commit());
        QCOMPARE(countsDiffering(), QString());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The work of counting a change of 8n players is at most about 8 times
    // that of n players (linear, with room for pages half full), by one
    // statement or one a player in one transaction, rolled back each time.
    void countingCostIsLinear_data()
    {
        QTest::addColumn<bool>("oneStatement");
        QTest::newRow("one statement") << true;
        QTest::newRow("a statement a player") << false;
    }

    void countingCostIsLinear()
    {
        QFETCH(bool, oneStatement);
        const int n = 200;
        QVERIFY(seedPlayers(8 * n));
        QSqlDatabase db = GetOpenConnection();
        const auto costOf = [&](int players) {
            // Each measure starts from count tables without the dead rows of
            // the ones before, as the server's autovacuum leaves them.
            if (postgres() && !QSqlQuery(db).exec(QStringLiteral("VACUUM T_HVSTATUSDELTAS, T_HVSTATUSCOUNTS")))
                return qint64(-1);
            if (!db.transaction())
                return qint64(-1);
            const qint64 cost = setOffline(1, players, oneStatement);
            db.rollback();
            return cost;
        };
        const qint64 small = costOf(n);
        const qint64 large = costOf(8 * n);
        QVERIFY(small > 0 && large > 0);
        QVERIFY2(large <= 12 * small,
                 qPrintable(QStringLiteral("%1 players cost %2, %3 players cost %4")
                                .arg(n)
                                .arg(small)
                                .arg(8 * n)
                                .arg(large)));
        QCOMPARE(countsDiffering(), QString());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }
};

HV_TEST_MAIN(TestStatusCounts)
#include "test_status_counts.moc"
