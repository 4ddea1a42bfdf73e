// Record sets and statements on the main server: rows read back whole, no
// row, statements the server rejects and values it refuses. Run on the
// embedded SQLite file or on PostgreSQL.
#include "ServerDbFixture.h"
#include "Sound.h"

using hvtest::MainServerFixture;
using namespace hvtest::serverdb;

class TestServerRows : public ServerDbTest {
    Q_OBJECT
private slots:
    // Rows come back whole, ordered, with fields by name in any case; the
    // set stays readable after further statements.
    void recordSetRoundTrip()
    {
        const QString recipient = CreateGUID();
        const QStringList texts = {QStringLiteral("first 'quoted' \"text\""), QStringLiteral("Ødegård – 東京 😀"),
                                   QStringLiteral("x'); DROP TABLE T_HVMESSAGES;--")};
        for (int i = 0; i < texts.size(); ++i) {
            QCOMPARE(RunSQLNoRecords(QStringLiteral("INSERT INTO T_HVMESSAGES (MessageUniqueID, RecipientUniqueID, "
                                                    "SenderUniqueID, DateTime, MessageTxt) VALUES (?, ?, ?, ?, ?)"),
                                     {CreateGUID(), recipient, kEngineID,
                                      QStringLiteral("2026-12-14T09:00:0%1Z").arg(2 - i), texts.at(i)}),
                     1);
        }
        auto rs = RunSQL(QStringLiteral("SELECT * FROM T_HVMESSAGES WHERE RecipientUniqueID = ? ORDER BY DateTime ASC"),
                         {recipient});
        QVERIFY(rs && rs->IsOpen());
        QCOMPARE(rs->RecordCount(), 3);
        // The statements above do not disturb a set already read.
        RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVMESSAGES WHERE RecipientUniqueID = ?"), {recipient});
        QStringList read;
        QVERIFY(!rs->Bof() && !rs->Eof());
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
            QCOMPARE(rs->Fields(QStringLiteral("messagetxt")), rs->Fields(QStringLiteral("MESSAGETXT")));
            QCOMPARE(rs->Fields(QStringLiteral("SenderUniqueID")).toString(), kEngineID);
            read << rs->Fields(QStringLiteral("MessageTxt")).toString();
        }
        QCOMPARE(read, QStringList({texts.at(2), texts.at(1), texts.at(0)})); // oldest first
        QVERIFY(!rs->Fields(QStringLiteral("MessageTxt")).isValid()); // past the end
        QVERIFY(!rs->HasField(QStringLiteral("NoSuchColumn")));
        QCOMPARE(RunSQL(QStringLiteral("SELECT * FROM T_HVMESSAGES WHERE RecipientUniqueID = ?"), {recipient})->RecordCount(), 0);
    }

    void noMatchingRow()
    {
        auto rs = RunSQL(QStringLiteral("SELECT * FROM T_HVUSERPROFILES WHERE UniqueID = ?"), {CreateGUID()});
        QVERIFY(rs && rs->IsOpen());
        QCOMPARE(rs->RecordCount(), 0);
        QVERIFY(rs->Eof() && rs->Bof());
        QCOMPARE(RunSQLNoRecords(QStringLiteral("UPDATE T_HVUSERPROFILES SET City = ? WHERE UniqueID = ?"),
                                 {QStringLiteral("Nowhere"), CreateGUID()}),
                 0);
        QCOMPARE(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVMESSAGES WHERE MessageUniqueID = ?"), {CreateGUID()}), 0);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A query the server rejects gives an unopened set and no box; a rejected
    // statement gives 0 and one box with the statement, never the values.
    void rejectedStatements()
    {
        const QString secret = QStringLiteral("s3cr3t-bound-value");
        auto rs = RunSQL(QStringLiteral("SELECT * FROM T_NOSUCHTABLE WHERE Name = ?"), {secret});
        QVERIFY(rs);
        QVERIFY(!rs->IsOpen());
        QCOMPARE(rs->RecordCount(), -1);
        QVERIFY(!rs->ErrorText().isEmpty());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);

        const QString bad = QStringLiteral("UPDATE T_HVUSERPROFILES SET NoSuchColumn = ? WHERE UniqueID = ?");
        QCOMPARE(RunSQLNoRecords(bad, {secret, kEngineID}), 0);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        const QString box = hvtest::Boxes::Last();
        // What failed in words and the driver's cleaned message; the statement
        // goes to the debug log only, the values nowhere.
        QVERIFY2(box.startsWith(QStringLiteral("There was an error in modFunctions - RunSQLNoRecords: -2147467259 The "
                                               "player profile could not be updated: the main server refused it (")),
                 qPrintable(box));
        QVERIFY2(!box.contains(bad) && !box.contains(QStringLiteral("UPDATE")), qPrintable(box));
        QVERIFY(!box.contains(secret));
        QVERIFY(hvtest::ReadDebugLog().contains(QStringLiteral(" | ") + bad));
        QVERIFY(!hvtest::ReadDebugLog().contains(secret));
        // The connection is still good afterwards.
        QCOMPARE(RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS"))->RecordCount(), 1);
        QVERIFY(MainServerFixture::Waits().isEmpty());
    }

    // A text bound where the server wants a number: PostgreSQL refuses it and
    // quotes the value (in its message and in the statement line it shows);
    // neither the box nor the unopened set may carry it. SQLite stores texts
    // in any column, so there the statements simply match no row.
    void refusedValueNotEchoed()
    {
        const QString secret = QStringLiteral("secret-in-a-number-column");
        const bool postgres = GetOpenConnection().driverName() == QLatin1String("QPSQL");
        auto rs = RunSQL(QStringLiteral("SELECT UniqueID FROM T_HVUSERPROFILES WHERE MatchesWon = ?"), {secret});
        QVERIFY(rs);
        QCOMPARE(rs->IsOpen(), !postgres);
        QVERIFY2(!rs->ErrorText().contains(secret), qPrintable(rs->ErrorText()));

        const QString sql = QStringLiteral("UPDATE T_HVUSERPROFILES SET MatchesWon = ? WHERE UniqueID = ?");
        QCOMPARE(RunSQLNoRecords(sql, {secret, CreateGUID()}), 0);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), postgres ? 1 : 0);
        if (postgres) {
            const QString box = hvtest::Boxes::Last();
            QVERIFY2(!box.contains(sql), qPrintable(box));
            QVERIFY2(!box.contains(secret), qPrintable(box));
            QVERIFY(hvtest::ReadDebugLog().contains(QStringLiteral(" | ") + sql));
            QVERIFY(!hvtest::ReadDebugLog().contains(secret));
        }
    }
};

HV_TEST_MAIN(TestServerRows)
#include "test_server_rows.moc"
