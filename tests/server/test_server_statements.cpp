// The rows the runner gives back hold what the driver itself reads for the
// same statement (column names, value types, nulls), and a statement run by a
// handler while another one waits for its answer leaves both intact. On the
// embedded SQLite file and on PostgreSQL (the executable is built per engine).
#include "MainServerFixture.h"
#include "RecordSet.h"
#include "TestSupport.h"
#include "Wait.h"
#include "modFunctions.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

using hvtest::MainServerFixture;

class TestServerStatements : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { HV_START_MAIN_SERVER(); }

    void cleanupTestCase() { MainServerFixture::Stop(); }

    void init()
    {
        hvtest::ResetProgramState();
        MainServerFixture::UseEngine();
    }

    void sameAsDriver_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("values");
        const QString text = QStringLiteral("it's «x» \"q\" 😀 ?");
        QTest::newRow("bound texts") << QStringLiteral("SELECT UniqueUserName, ? AS Echo, ? AS Blank FROM "
                                                       "T_HVUSERPROFILES WHERE UniqueID = ?")
                                     << QVariantList{text, QString(),
                                                     QStringLiteral("{DFCE7041-1A90-48CE-9211-5E781CBC1D29}")};
        QTest::newRow("counts and numbers")
            << QStringLiteral("SELECT COUNT(*) AS N, MAX(CurrentWorldRanking) AS R, MIN(AvgMatchTime) AS Missing "
                              "FROM T_HVUSERPROFILES WHERE UniqueUserName <> ?")
            << QVariantList{QStringLiteral("nobody")};
        QTest::newRow("integer column, marks in quotes")
            << QStringLiteral("SELECT GameResult, '?' AS Mark, Player1PieceKills FROM T_HVGAMERESULTS WHERE "
                              "GameResult = ? AND Player1UniqueID <> '?'")
            << QVariantList{3};
        QTest::newRow("no row") << QStringLiteral("SELECT * FROM T_HVMESSAGES WHERE RecipientUniqueID = ?")
                                << QVariantList{QStringLiteral("{NOBODY}")};
    }

    void sameAsDriver()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, values);
        QVERIFY(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVGAMERESULTS")) >= 0);
        QCOMPARE(RunSQLNoRecords(QStringLiteral("INSERT INTO T_HVGAMERESULTS (UniqueID, GameResult, "
                                                "Player1UniqueID, Player1PieceKills) VALUES (?, ?, ?, ?)"),
                                 {QStringLiteral("{G1}"), 3, QStringLiteral("{P1}"), 7}),
                 1);
        // Twice: the first statement on a link may run elsewhere than later ones.
        for (int round = 0; round < 2; ++round) {
            const auto rs = RunSQL(sql, values);
            QVERIFY(rs && rs->IsOpen());

            QSqlQuery q(GetOpenConnection());
            QVERIFY(q.prepare(sql));
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values.at(i).toString().isNull() && values.at(i).typeId() == QMetaType::QString
                                   ? QVariant(QStringLiteral(""))
                                   : values.at(i));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            QStringList names;
            for (int i = 0; i < q.record().count(); ++i)
                names << q.record().fieldName(i);
            QCOMPARE(rs->FieldNames(), names);
            int rows = 0;
            rs->MoveFirst();
            while (q.next()) {
                QVERIFY(!rs->Eof());
                for (int i = 0; i < names.size(); ++i) {
                    const QVariant mine = rs->Fields(i);
                    const QVariant driver = q.value(i);
                    QVERIFY2(mine.metaType() == driver.metaType(),
                             qPrintable(names.at(i) + QLatin1Char(' ') + QString::fromLatin1(mine.typeName()) +
                                        QStringLiteral(" / ") + QString::fromLatin1(driver.typeName())));
                    QCOMPARE(mine.isNull(), driver.isNull());
                    QCOMPARE(mine, driver);
                }
                rs->MoveNext();
                ++rows;
            }
            QVERIFY(rs->Eof());
            QCOMPARE(rs->RecordCount(), rows);
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // Timers fire while a slow statement waits for its answer, and their
    // handlers run statements of their own (the second while the first one
    // still waits): each statement gets its own rows, the window's events
    // running all along.
    void statementDuringAnotherOnesWait()
    {
        const bool postgres = GetOpenConnection().driverName() == QLatin1String("QPSQL");
        if (!postgres)
            QSKIP("the embedded file answers at once: no wait to run a handler in");
        QCOMPARE(RunSQL(QStringLiteral("SELECT 1 AS One"))->RecordCount(), 1); // the link is open
        QStringList inner;
        const auto runInner = [&inner](const QString& text) {
            const auto rs = RunSQL(QStringLiteral("SELECT ? AS Inner"), {text});
            inner << (rs && rs->RecordCount() == 1 ? rs->Fields(0).toString() : QStringLiteral("<failed>"));
        };
        QTimer first;
        first.setSingleShot(true);
        connect(&first, &QTimer::timeout, [&] { runInner(QStringLiteral("first")); });
        first.start(60);
        QTimer second;
        second.setSingleShot(true);
        connect(&second, &QTimer::timeout, [&] { runInner(QStringLiteral("second")); });
        second.start(150);
        hvtest::EventTicker ticker(25);
        const auto rs = RunSQL(QStringLiteral("SELECT CAST(? AS TEXT) AS Outer, pg_sleep(0.4) IS NULL AS Slept"),
                               {QStringLiteral("outer")});
        ticker.Stop();
        QVERIFY(rs && rs->RecordCount() == 1);
        QCOMPARE(rs->Fields(QStringLiteral("Outer")).toString(), QStringLiteral("outer"));
        // The second handler ran inside the first one's wait and ended first.
        QCOMPARE(inner, QStringList({QStringLiteral("second"), QStringLiteral("first")}));
        QVERIFY2(ticker.Ticks() >= 8, qPrintable(QString::number(ticker.Ticks())));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        QCOMPARE(RunSQL(QStringLiteral("SELECT ? AS After"), {QStringLiteral("after")})->Fields(0).toString(),
                 QStringLiteral("after"));
    }

    // A statement waits while its text is being prepared (another session
    // holds the table locked); a handler that runs meanwhile lets the lock go,
    // closes the link and opens it again with a statement of its own. The
    // waiting statement's link is gone: it runs once more on the new one, with
    // no box, and a change affects its row once.
    void linkReplacedDuringWait_data()
    {
        QTest::addColumn<bool>("query");
        QTest::newRow("query") << true;
        QTest::newRow("statement") << false;
    }
    void linkReplacedDuringWait()
    {
        QFETCH(bool, query);
        QSqlDatabase db = GetOpenConnection();
        if (db.driverName() != QLatin1String("QPSQL"))
            QSKIP("the embedded file answers at once: no wait to run a handler in");
        QCOMPARE(RunSQL(QStringLiteral("SELECT 1 AS One"))->RecordCount(), 1); // the link is open
        const QString lockerName = QStringLiteral("halvoren-test-locker");
        const auto removeLocker = qScopeGuard([&] { QSqlDatabase::removeDatabase(lockerName); });
        {
            QSqlDatabase locker = QSqlDatabase::cloneDatabase(db, lockerName);
            QVERIFY(locker.open());
            QVERIFY(locker.transaction());
            QVERIFY(QSqlQuery(locker).exec(QStringLiteral("LOCK TABLE T_HVVERSIONS IN ACCESS EXCLUSIVE MODE")));
            bool innerOk = false;
            QTimer::singleShot(150, this, [&] {
                locker.rollback();
                hv::CloseMainServerConnection();
                const auto rs = RunSQL(QStringLiteral("SELECT ? AS Inner"), {QStringLiteral("inner")});
                innerOk = rs && rs->RecordCount() == 1;
            });
            if (query) {
                const auto rs = RunSQL(QStringLiteral("SELECT HVCurrentVersion, ? AS Marker FROM T_HVVERSIONS"),
                                       {QStringLiteral("replaced")});
                QVERIFY2(rs && rs->RecordCount() == 1, qPrintable(rs ? rs->ErrorText() : QString()));
                QCOMPARE(rs->Fields(1).toString(), QStringLiteral("replaced"));
            } else {
                QCOMPARE(RunSQLNoRecords(QStringLiteral("UPDATE T_HVVERSIONS SET HVCurrentVersion = ? WHERE "
                                                        "HVCurrentVersion = ? AND 'replaced' <> ?"),
                                         {QStringLiteral("1.0.0"), QStringLiteral("1.0.0"), QString()}),
                         1);
            }
            QVERIFY(innerOk);
            locker.close();
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }
};

HV_TEST_MAIN(TestServerStatements)
#include "test_server_statements.moc"
