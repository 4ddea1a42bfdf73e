// A profile's row on the main server: added, with hostile values, under a
// name already taken, updated and deleted, and its rank and statistics read.
// Run on the embedded SQLite file or on PostgreSQL.
#include "PasswordVerifier.h"
#include "ServerDbFixture.h"
#include "Sound.h"

using hvtest::MainServerFixture;
using namespace hvtest::serverdb;

// Each slot builds its own profile, works on its row through the profile's server methods, and
// then reads the row back with plain statements to check what was stored.
class TestProfileRows : public ServerDbTest {
    Q_OBJECT
private slots:
    // Two rows, so the stored BehindFirewall flag is checked for both values: false must be stored
    // as "0" and true as "-1".
    void newProfileInsert_data()
    {
        QTest::addColumn<bool>("behindFirewall");
        QTest::addColumn<QString>("flag");
        QTest::newRow("reachable") << false << QStringLiteral("0");
        QTest::newRow("behind firewall") << true << QStringLiteral("-1");
    }
    // The row's flag is appended to the user name, giving "Newcomer0" and "Newcomer-1", so the two
    // rows never clash on a user name.
    void newProfileInsert()
    {
        QFETCH(bool, behindFirewall);
        QFETCH(QString, flag);
        auto p = newProfile(QStringLiteral("Newcomer") + flag);
        p->BehindFirewall = behindFirewall;
        p->SetPassword(QStringLiteral("correct horse"));
        QVERIFY(p->AddNew_ToMainServer());
        auto rs = rowOf(p->UniqueID);
        QCOMPARE(rs->RecordCount(), 1);
        // A new row starts with every rank and statistics column at zero when read as a number.
        for (const char* c : {"CurrentWorldRanking", "LastWorldRanking", "MatchesPlayed", "MatchesWon", "MatchesLost",
                              "MatchesConceded", "MatchesDrawn", "AvgPieceKills", "AvgPieceSacs", "AvgGameMoves"})
            QCOMPARE(rs->Fields(QString::fromLatin1(c)).toDouble(), 0.0);
        // The time, status and address columns start as empty text rather than zero.
        for (const char* c : {"AvgMatchTime", "AvgMoveTime", "OnOffLineStatus", "CurrentMACAddress", "CurrentIPAddress"})
            QCOMPARE(rs->Fields(QString::fromLatin1(c)).toString(), QString());
        QCOMPARE(rs->Fields(QStringLiteral("BehindFirewall")).toString(), flag);
        QCOMPARE(rs->Fields(QStringLiteral("HasPicture")).toString(), QStringLiteral("0"));
        // The creation date comes back as the same text the profile carried before the insert.
        QCOMPARE(rs->Fields(QStringLiteral("DateCreated")).toString(), QStringLiteral("2026-12-14T09:00:00Z"));
        // The row holds a verifier for the password given to SetPassword. The clear text is absent
        // from it, and CheckPassword accepts the exact password but not one that differs only in
        // the case of its first letter.
        const QString stored = rs->Fields(QStringLiteral("Password")).toString();
        QVERIFY(hv::IsPasswordVerifier(stored));
        QVERIFY(!stored.contains(QStringLiteral("correct horse")));
        QVERIFY(hv::CheckPassword(stored, QStringLiteral("correct horse")));
        QVERIFY(!hv::CheckPassword(stored, QStringLiteral("Correct horse")));
    }

    // A hostile value is stored and found back as it is, and the table stays.
    void hostileValuesStayValues()
    {
        // The name would close a quoted literal and drop the profiles table if it were pasted into
        // a statement; below it is also used as a bound value to find the row.
        const QString evil = QStringLiteral("x'); DROP TABLE T_HVUSERPROFILES;--");
        auto p = newProfile(evil);
        p->FirstName = QStringLiteral("O'Brien \"the\" ; --");
        p->City = QStringLiteral("Zürich «Altstadt»");
        QVERIFY(p->AddNew_ToMainServer());
        auto rs = RunSQL(QStringLiteral("SELECT UniqueID, FirstName, City FROM T_HVUSERPROFILES WHERE UniqueUserName = ?"),
                         {evil});
        QVERIFY(rs);
        QCOMPARE(rs->RecordCount(), 1);
        QCOMPARE(rs->Fields(QStringLiteral("UniqueID")).toString(), p->UniqueID);
        QCOMPARE(rs->Fields(QStringLiteral("FirstName")).toString(), p->FirstName);
        QCOMPARE(rs->Fields(QStringLiteral("City")).toString(), p->City);
        // The engine's seeded row still answers, which shows that the profiles table survived the
        // insert.
        QCOMPARE(column(kEngineID, QStringLiteral("UniqueUserName")), QStringLiteral("HVGameEngine"));
        QVERIFY(p->Delete_FromMainServer());
    }

    // User names are unique whatever their case; the refusal's box shows no value.
    void duplicateUserNameRefused()
    {
        auto a = newProfile(QStringLiteral("MixedCaseName"));
        QVERIFY(a->AddNew_ToMainServer());
        auto b = newProfile(QStringLiteral("mixedcasename"));
        // The second name differs from the first only in case, and its insert is refused.
        QVERIFY(!b->AddNew_ToMainServer());
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        // The search ignores case, so no spelling of the refused name may appear in the box; the
        // refused profile's id must not appear either.
        QVERIFY(!hvtest::Boxes::Last().contains(QStringLiteral("mixedcasename"), Qt::CaseInsensitive));
        QVERIFY(!hvtest::Boxes::Last().contains(b->UniqueID));
        // The refused insert leaves no row behind, so the lookup reports "<no row>".
        QCOMPARE(column(b->UniqueID, QStringLiteral("UniqueID")), QStringLiteral("<no row>"));
    }

    void updateAndDelete()
    {
        auto p = newProfile(QStringLiteral("Editor"));
        p->SetPassword(QStringLiteral("old password"));
        QVERIFY(p->AddNew_ToMainServer());
        // The password changes after the insert, so after the update the row must accept the new
        // password and reject the old one.
        p->SetPassword(QStringLiteral("new password"));
        p->FirstName = QStringLiteral("Renée");
        p->BehindFirewall = true;
        p->AdditionalInfo = QStringLiteral("line one\r\nline two");
        // One update writes the first name, the firewall flag and a text with a CR LF line break;
        // each is read back unchanged below.
        QVERIFY(p->Update_TheMainServer());
        auto rs = rowOf(p->UniqueID);
        QCOMPARE(rs->Fields(QStringLiteral("FirstName")).toString(), QStringLiteral("Renée"));
        QCOMPARE(rs->Fields(QStringLiteral("BehindFirewall")).toString(), QStringLiteral("-1"));
        QCOMPARE(rs->Fields(QStringLiteral("AdditionalInfo")).toString(), p->AdditionalInfo);
        QVERIFY(hv::CheckPassword(rs->Fields(QStringLiteral("Password")).toString(), QStringLiteral("new password")));
        QVERIFY(!hv::CheckPassword(rs->Fields(QStringLiteral("Password")).toString(), QStringLiteral("old password")));

        // A password still in the clear (an older profile file) goes out as a verifier.
        p->Password = QStringLiteral("legacy-plain");
        // The clear Password is written as a verifier, and the profile itself still accepts that
        // password afterwards.
        QVERIFY(p->Update_TheMainServer());
        const QString stored = column(p->UniqueID, QStringLiteral("Password"));
        QVERIFY(hv::IsPasswordVerifier(stored));
        QVERIFY(hv::CheckPassword(stored, QStringLiteral("legacy-plain")));
        QVERIFY(p->PasswordMatches(QStringLiteral("legacy-plain")));

        // Delete succeeds only while the row exists. A second delete and an update after it both
        // return false.
        QVERIFY(p->Delete_FromMainServer());
        QVERIFY(!p->Delete_FromMainServer());
        QVERIFY(!p->Update_TheMainServer());
        // Those false results for a missing row come without any box.
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void rankAndStats()
    {
        auto p = newProfile(QStringLiteral("Ranked"));
        QVERIFY(p->AddNew_ToMainServer());
        // The statistics are written directly by statement, and exactly one row must change.
        // AvgMatchTime is bound with spaces around it.
        QCOMPARE(RunSQLNoRecords(QStringLiteral("UPDATE T_HVUSERPROFILES SET CurrentWorldRanking = ?, LastWorldRanking = ?, "
                                                "MatchesPlayed = ?, MatchesWon = ?, MatchesLost = ?, MatchesConceded = ?, "
                                                "MatchesDrawn = ?, AvgMatchTime = ?, AvgMoveTime = ?, AvgPieceKills = ?, "
                                                "AvgPieceSacs = ?, AvgGameMoves = ? WHERE UniqueID = ?"),
                                 {12.0, 15.0, 40.0, 20.0, 15.0, 2.0, 3.0, QStringLiteral("  00:31:10 "), QStringLiteral("00:00:42"),
                                  4.5, 3.25, 38.0, p->UniqueID}),
                 1);
        QVERIFY(p->GetRankAndStats());
        QCOMPARE(p->CurrentWorldRanking, 12.0);
        QCOMPARE(p->LastWorldRanking, 15.0);
        QCOMPARE(p->MatchesPlayed, 40.0);
        QCOMPARE(p->MatchesWon, 20.0);
        QCOMPARE(p->MatchesLost, 15.0);
        QCOMPARE(p->MatchesConceded, 2.0);
        QCOMPARE(p->MatchesDrawn, 3.0);
        // The match time bound as "  00:31:10 " is read back as "00:31:10", without the spaces.
        QCOMPARE(p->AvgMatchTime.toString(), QStringLiteral("00:31:10"));
        QCOMPARE(p->AvgMoveTime.toString(), QStringLiteral("00:00:42"));
        QCOMPARE(p->AvgPieceKills, 4.5);
        QCOMPARE(p->AvgPieceSacs, 3.25);
        QCOMPARE(p->AvgGameMoves, 38.0);
        // A successful read still leaves HaveRankAndStatsLoaded false.
        QVERIFY(!p->HaveRankAndStatsLoaded);

        // A column without value stops the reading with a report.
        QCOMPARE(RunSQLNoRecords(QStringLiteral("UPDATE T_HVUSERPROFILES SET CurrentWorldRanking = ?, MatchesWon = NULL "
                                                "WHERE UniqueID = ?"),
                                 {7.0, p->UniqueID}),
                 1);
        // MatchesWon gets a marker value, so the failed read can be seen to leave it untouched.
        p->MatchesWon = 99;
        QVERIFY(!p->GetRankAndStats());
        // CurrentWorldRanking already holds the new 7 while MatchesWon keeps 99: values read
        // before the empty column are kept, and the reading stops there.
        QCOMPARE(p->CurrentWorldRanking, 7.0);
        QCOMPARE(p->MatchesWon, 99.0);
        // Exactly one critical box is shown, and it names "UserProfile - GetRankAndStats".
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().contains(QStringLiteral("UserProfile - GetRankAndStats")));

        // This profile has no row on the server, so the read returns false and the value set
        // beforehand stays 5.
        auto ghost = newProfile(QStringLiteral("Unranked ghost"));
        ghost->CurrentWorldRanking = 5;
        QVERIFY(!ghost->GetRankAndStats());
        QCOMPARE(ghost->CurrentWorldRanking, 5.0);
    }
};

HV_TEST_MAIN(TestProfileRows)
#include "test_profile_rows.moc"
