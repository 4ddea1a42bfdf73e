/*
 * Tests the main-server lookups that turn a profile row, a status, an address, an adapter text or
 * the version row into program values. Each test starts from an emptied server and a fresh active
 * profile with a new GUID. It seeds rows with SeedRow or SeedVersion, calls the lookups, and
 * checks both their results and the boxes shown. The lookups map gives all seven a name and a
 * common text result, so the refused-query and unreachable-server tables can drive each one
 * through the same call.
 */
#include "MainServerFixture.h"
#include "SeedPlayers.h"
#include "TestSupport.h"
#include "modLookups.h"

#include <QVersionNumber>
#include <functional>

using hvtest::Boxes;
using hvtest::SeedPlayer;

namespace {
// A lookup's result as one comparable text: "none" for no profile, the user
// name for a profile, the text itself for the text lookups, the number for
// the version.
using Lookup = std::function<QString(const QString& id)>;

// A null profile becomes "none", so a missing profile compares as text with expected values like
// any user name.
QString profileText(const hv::UserProfilePtr& p) { return p ? p->UniqueUserName : QStringLiteral("none"); }

// byIP and awaiting ignore the identifier, and byIP always asks for 10.0.0.1. The version is
// turned into text, so a failed version lookup reads "0".
QMap<QString, Lookup> lookups()
{
    return {
        {"byID", [](const QString& id) { return profileText(GetUserProfileFromMainServerFromUniqueID(id)); }},
        {"byIP", [](const QString&) { return profileText(GetUserProfileFromMainServerFromCurrentIPAddress("10.0.0.1")); }},
        {"awaiting", [](const QString&) { return profileText(GetUserProfileAwaitingAChallenge()); }},
        {"status", [](const QString& id) { return GetUserProfileStatusFromMainServerFromUniqueID(id); }},
        {"address", [](const QString& id) { return GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(id); }},
        {"adapter", [](const QString& id) { return GetUserProfileCurrentMACAddressFromMainServerFromUniqueID(id); }},
        {"version", [](const QString&) { return QString::number(GetHVCurrentVersionFromMainServer()); }},
    };
}
} // namespace

class TestLookups : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { HV_START_MAIN_SERVER(); }
    void cleanupTestCase() { hvtest::MainServerFixture::Stop(); }
    void init()
    {
        hvtest::MainServerFixture::UseEngine();
        hvtest::ClearMainServer();
        hvtest::ResetProgramState();
        // The awaiting lookup passes over the active profile, so a profile must be set. Rows
        // seeded as "me" take this ID.
        gMyProfile = std::make_shared<UserProfile>();
        gMyProfile->UniqueID = CreateGUID();
    }

    // A row whose texts carry blanks and whose flags are -1 and 0.
    void profileFromRow_data()
    {
        QTest::addColumn<QString>("firewall");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("behindFirewall");
        QTest::addColumn<bool>("hasPicture");
        // Any nonzero flag reads as true, zero as false, and blanks around a flag are ignored: " 1
        // " gives true just like "-1".
        QTest::newRow("-1 and 0") << "-1" << "0" << true << false;
        QTest::newRow("0 and -1") << "0" << "-1" << false << true;
        QTest::newRow("blanks around the flags") << " -1 " << " 1 " << true << true;
    }
    void profileFromRow()
    {
        QFETCH(QString, firewall);
        QFETCH(QString, picture);
        QFETCH(bool, behindFirewall);
        QFETCH(bool, hasPicture);
        SeedPlayer p;
        // The lookups trim blanks from texts, as the padded name, first name, address and date
        // show. Inner blanks, as in the adapter text, are kept.
        p.name = QStringLiteral("  Carla  ");
        p.firstName = QStringLiteral(" Carla ");
        p.status = QStringLiteral("Awaiting A Challenge");
        p.ip = QStringLiteral(" 10.0.0.1");
        p.mac = QStringLiteral("00 0C 29 3A 4B 5C");
        p.firewall = firewall;
        p.picture = picture;
        p.dateCreated = QStringLiteral(" 2026-03-01T10:00:00Z ");
        QVERIFY(hvtest::SeedRow(p));

        const QList<hv::UserProfilePtr> found = {
            GetUserProfileFromMainServerFromUniqueID(p.id),
            GetUserProfileFromMainServerFromCurrentIPAddress(QStringLiteral(" 10.0.0.1")),
            GetUserProfileAwaitingAChallenge()};
        for (const hv::UserProfilePtr& u : found) {
            QVERIFY(u);
            QCOMPARE(u->UniqueID, p.id);
            QCOMPARE(u->UniqueUserName, QStringLiteral("Carla"));
            QCOMPARE(u->FirstName, QStringLiteral("Carla"));
            // The last name, emails and info are not set here; they come from SeedPlayer's
            // defaults.
            QCOMPARE(u->LastName, QStringLiteral("Last"));
            QCOMPARE(u->Email1, QStringLiteral("a@b"));
            QCOMPARE(u->Email2, QStringLiteral("c@d"));
            QCOMPARE(u->AdditionalInfo, QStringLiteral("Info"));
            QCOMPARE(u->OnOffLineStatus, QStringLiteral("Awaiting A Challenge"));
            QCOMPARE(u->CurrentIPAddress, QStringLiteral("10.0.0.1"));
            QCOMPARE(u->DateCreated.toString(), QStringLiteral("2026-03-01T10:00:00Z"));
            QCOMPARE(u->BehindFirewall, behindFirewall);
            QCOMPARE(u->HasPicture, hasPicture);
            // What the lookups never fill, whatever the row holds.
            QVERIFY(u->Password.isEmpty());
            QVERIFY(u->CurrentMACAddress.isEmpty());
            QVERIFY(!u->HaveRankAndStatsLoaded);
            QCOMPARE(u->CurrentWorldRanking, 0.0);
            QCOMPARE(u->MatchesPlayed, 0.0);
            QVERIFY(!u->AvgMatchTime.isValid());
        }
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(p.id), QStringLiteral("Awaiting A Challenge"));
        QCOMPARE(GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(p.id), QStringLiteral("10.0.0.1"));
        QCOMPARE(GetUserProfileCurrentMACAddressFromMainServerFromUniqueID(p.id), QStringLiteral("00 0C 29 3A 4B 5C"));
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // No single row: none, "Deleted", "" and "", without a box.
    void noRow()
    {
        // Another row exists, so "no row" means no matching row rather than an empty table.
        SeedPlayer other;
        other.name = QStringLiteral("Other");
        QVERIFY(hvtest::SeedRow(other));
        const QString missing = CreateGUID();
        // The profile lookups give null, the status lookup gives "Deleted", and the address and
        // adapter lookups give empty text.
        QVERIFY(!GetUserProfileFromMainServerFromUniqueID(missing));
        QVERIFY(!GetUserProfileFromMainServerFromCurrentIPAddress(QStringLiteral("10.9.9.9")));
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(missing), QStringLiteral("Deleted"));
        QCOMPARE(GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(missing), QString());
        QCOMPARE(GetUserProfileCurrentMACAddressFromMainServerFromUniqueID(missing), QString());
        // An identifier that is a piece of SQL is only a value.
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(QStringLiteral("' OR '1'='1")), QStringLiteral("Deleted"));
        QCOMPARE(Boxes::shown().size(), 0);
    }

    void addressHeldByTwoPlayers()
    {
        for (const char* name : {"Ann", "Ben"}) {
            SeedPlayer p;
            p.name = QString::fromLatin1(name);
            p.ip = QStringLiteral("10.0.0.1");
            QVERIFY(hvtest::SeedRow(p));
        }
        // With two rows holding the address, the lookup gives none rather than picking one, and
        // shows no box.
        QVERIFY(!GetUserProfileFromMainServerFromCurrentIPAddress(QStringLiteral("10.0.0.1")));
        QCOMPARE(Boxes::shown().size(), 0);
    }

    void awaitingAChallenge_data()
    {
        QTest::addColumn<QStringList>("waiting"); // names of the waiting players; "me" is the active profile
        QTest::addColumn<QStringList>("possible");
        // possible lists every acceptable answer, since any waiting player may be chosen. The idle
        // row is never a candidate, and the active profile is passed over, so "only me" gives
        // none.
        QTest::newRow("nobody") << QStringList{} << QStringList{"none"};
        QTest::newRow("only me") << QStringList{"me"} << QStringList{"none"};
        QTest::newRow("me and another") << QStringList{"me", "Dora"} << QStringList{"Dora"};
        QTest::newRow("several") << QStringList{"Dora", "Emil", "Finn"} << QStringList{"Dora", "Emil", "Finn"};
    }
    void awaitingAChallenge()
    {
        QFETCH(QStringList, waiting);
        QFETCH(QStringList, possible);
        SeedPlayer idle;
        idle.name = QStringLiteral("Idle");
        QVERIFY(hvtest::SeedRow(idle));
        for (const QString& name : waiting) {
            SeedPlayer p;
            p.name = name;
            p.status = QStringLiteral("Awaiting A Challenge");
            if (name == QLatin1String("me"))
                p.id = gMyProfile->UniqueID;
            QVERIFY(hvtest::SeedRow(p));
        }
        const QString got = profileText(GetUserProfileAwaitingAChallenge());
        QVERIFY2(possible.contains(got), qPrintable(got));
        QCOMPARE(Boxes::shown().size(), 0);
    }

    void awaitingWithoutActiveProfile()
    {
        // Without an active profile, the awaiting lookup gives none and shows one critical box
        // naming the procedure.
        gMyProfile.reset();
        QVERIFY(!GetUserProfileAwaitingAChallenge());
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(Boxes::Last().contains(QStringLiteral("modFunctions - GetUserProfileAwaitingAChallenge: 91")));
    }

    // A flag that cannot be read as a number: one box from the lookup, none.
    void unreadableFlag()
    {
        SeedPlayer p;
        p.name = QStringLiteral("Gus");
        p.firewall = QStringLiteral("yes");
        QVERIFY(hvtest::SeedRow(p));
        // A firewall flag of "yes" cannot be read as a number, so the whole lookup gives none
        // instead of a profile with a default flag.
        QVERIFY(!GetUserProfileFromMainServerFromUniqueID(p.id));
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(Boxes::Last().startsWith(
            QStringLiteral("There was an error in modFunctions - GetUserProfileFromMainServerFromUniqueID: 13 ")));
    }

    // A query the server refuses (its table is gone): one box from the
    // lookup, and none, the empty text (the status too) or 0.
    void refusedQuery_data()
    {
        QTest::addColumn<QString>("lookup");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("procedure");
        QTest::newRow("byID") << "byID" << "T_HVUSERPROFILES" << "none" << "GetUserProfileFromMainServerFromUniqueID";
        QTest::newRow("byIP") << "byIP" << "T_HVUSERPROFILES" << "none" << "GetUserProfileFromMainServerFromCurrentIPAddress";
        QTest::newRow("awaiting") << "awaiting" << "T_HVUSERPROFILES" << "none" << "GetUserProfileAwaitingAChallenge";
        QTest::newRow("status") << "status" << "T_HVUSERPROFILES" << "" << "GetUserProfileStatusFromMainServerFromUniqueID";
        QTest::newRow("address") << "address" << "T_HVUSERPROFILES" << ""
                                 << "GetUserProfileCurrentIPAddressFromMainServerFromUniqueID";
        QTest::newRow("adapter") << "adapter" << "T_HVUSERPROFILES" << ""
                                 << "GetUserProfileCurrentMACAddressFromMainServerFromUniqueID";
        QTest::newRow("version") << "version" << "T_HVVERSIONS" << "0" << "GetHVCurrentVersionFromMainServer";
    }
    void refusedQuery()
    {
        QFETCH(QString, lookup);
        QFETCH(QString, table);
        QFETCH(QString, result);
        QFETCH(QString, procedure);
        // Renaming the table makes every query on it fail. It is renamed back before the checks,
        // so a failing check cannot leave later tests without the table.
        QVERIFY(hvtest::ExecDirect(QStringLiteral("ALTER TABLE %1 RENAME TO %1_AWAY").arg(table)));
        // A fresh GUID stands for an identifier with no row. Lookups that take no identifier
        // ignore it.
        const QString got = lookups().value(lookup)(CreateGUID());
        QVERIFY(hvtest::ExecDirect(QStringLiteral("ALTER TABLE %1_AWAY RENAME TO %1").arg(table)));
        QCOMPARE(got, result);
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY2(Boxes::Last().startsWith(QStringLiteral("There was an error in modFunctions - ") + procedure + ": "),
                 qPrintable(Boxes::Last()));
    }

    // No server at all: the statement runner's box, and no second box from
    // the lookup for the same failure.
    void unreachableServer_data() { refusedQuery_data(); }
    void unreachableServer()
    {
        QFETCH(QString, lookup);
        QFETCH(QString, result);
        hvtest::MainServerFixture::UseUnreachableServer();
        const QString got = lookups().value(lookup)(CreateGUID());
        hvtest::MainServerFixture::UseEngine();
        QCOMPARE(got, result);
        // Exactly one box in all, the one from RunSQL, so the lookup does not report the same
        // failure again.
        QCOMPARE(Boxes::shown().size(), 1);
        QVERIFY2(Boxes::shown().at(0).text.contains(QStringLiteral("RunSQL")), qPrintable(Boxes::shown().at(0).text));
    }

    void version_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("boxes");
        // The digits are joined into the number: "1.0.5" gives 105, trimmed " 1.0.12 " gives 1012,
        // and "1.1.0" gives 110. No row or two rows give 0 without a box, while unreadable text
        // gives 0 with one box.
        QTest::newRow("1.0.5") << QStringList{"1.0.5"} << 105.0 << "1.0.5" << 0;
        QTest::newRow("1.0.12 with blanks") << QStringList{" 1.0.12 "} << 1012.0 << "1.0.12" << 0;
        QTest::newRow("1.1.0") << QStringList{"1.1.0"} << 110.0 << "1.1.0" << 0;
        QTest::newRow("no row") << QStringList{} << 0.0 << "" << 0;
        QTest::newRow("two rows") << QStringList{"1.0.5", "1.0.6"} << 0.0 << "" << 0;
        QTest::newRow("letter after the digits") << QStringList{"1.0.5b"} << 0.0 << "" << 1;
        QTest::newRow("empty text") << QStringList{""} << 0.0 << "" << 1;
    }
    void version()
    {
        QFETCH(QStringList, rows);
        QFETCH(double, number);
        QFETCH(QString, text);
        QFETCH(int, boxes);
        for (const QString& r : rows)
            QVERIFY(hvtest::SeedVersion(r));
        // Starting from "stale" shows that the lookup overwrites the text on every path, leaving
        // "" whenever the number is 0.
        QString versionText = QStringLiteral("stale");
        QCOMPARE(GetHVCurrentVersionFromMainServer(&versionText), number);
        QCOMPARE(versionText, text);
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), boxes);
        // Without the text pointer, the lookup must give the same number.
        QCOMPARE(GetHVCurrentVersionFromMainServer(), number); // the text is optional
    }

    // The joined digits order 1.1.0 below 1.0.12; the text compares right.
    void versionTextComparesPartByPart()
    {
        QVERIFY(hvtest::SeedVersion(QStringLiteral("1.1.0")));
        QString text;
        const double number = GetHVCurrentVersionFromMainServer(&text);
        QVERIFY(number < 1012);
        QVERIFY(QVersionNumber::fromString(text) > QVersionNumber(1, 0, 12));
    }
};

// HV_TEST_MAIN is given the test class, and the moc output included below is compiled with this
// file because the Q_OBJECT class is declared here.
HV_TEST_MAIN(TestLookups)
#include "test_lookups.moc"
