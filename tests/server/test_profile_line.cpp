// The profile line, its fields and passwords, the adapter address, and the
// access layer facing a main server that cannot be reached.
#include "MainServerFixture.h"
#include "PasswordVerifier.h"
#include "Settings.h"
#include "TestSupport.h"
#include "UserProfile.h"
#include "modFunctions.h"
#include "modMAC.h"
#include "modMain.h"
#include "Wait.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using hvtest::MainServerFixture;

namespace {
// The field separator of a profile line: each field is followed by one.
const QString kSep = QString(QChar(0x00AB));
// A limit on stored verifiers small enough to compute a verifier at it.
constexpr int kSmallLimit = 5000;

// `Scramble` applied to the serialized line gives plain text; the tests also pass
// `Scramble(plain)` to `InitializeFromStr`, so they rely on `Scramble` undoing itself.
QString plainLine(UserProfile& p)
{
    QString line = p.SerializeToStr();
    return Scramble(line);
}

hv::UserProfilePtr fullProfile()
{
    auto p = std::make_shared<UserProfile>();
    p->ContactListFileName = QStringLiteral("contacts.txt");
    p->DateCreated = QStringLiteral("2026-12-14T09:30:00Z");
    p->UniqueID = QStringLiteral("{6A0C5F7E-1B2C-4D3E-8F90-A1B2C3D4E5F6}");
    p->UniqueUserName = QStringLiteral("Name«With»Separator");
    p->FirstName = QStringLiteral("Анна");
    p->LastName = QStringLiteral("Ødegård-O'Neil");
    p->City = QStringLiteral("東京");
    p->StateProv = QStringLiteral("Line\r\nBreak");
    p->Country = QStringLiteral("just LF\nand CR\r");
    p->Age = QStringLiteral("42");
    p->Sex = QStringLiteral("F");
    p->HomePage = QStringLiteral("http://example.org/~a?b=c&d=«e»");
    // A private-use character placed before a letter checks that it is read as text, not as a
    // separator or escape.
    p->Employment = QString(QChar(0xE000)) + QStringLiteral("a is not a separator");
    p->Email1 = QStringLiteral("one@example.org");
    p->Email2 = QStringLiteral("two@example.org");
    p->AdditionalInfo = QStringLiteral("trailing blanks   ");
    p->OnOffLineStatus = QStringLiteral("Playing In A Match");
    p->CurrentMACAddress = QStringLiteral("AA BB CC DD EE FF");
    p->CurrentIPAddress = QStringLiteral("10.0.0.1");
    p->HaveRankAndStatsLoaded = true;
    p->BehindFirewall = true;
    p->MatchesPlayed = 17;
    return p;
}
} // namespace

class TestProfileLine : public QObject {
    Q_OBJECT
private slots:
    // A low iteration count keeps each verifier quick to compute in the tests.
    void initTestCase() { hv::SetPasswordIterations(hvtest::kTestPasswordIterations); }
    void init() { hvtest::ResetProgramState(); }

    void newProfileLine()
    {
        UserProfile p;
        // A new profile writes 22 fields: 20 empty ones, then two "False" flags, each field closed
        // by a separator.
        QCOMPARE(plainLine(p), kSep.repeated(20) + QStringLiteral("False") + kSep + QStringLiteral("False") + kSep);
    }

    // Values without separator, line breaks or the escape character are
    // written as they are.
    void plainValuesKeepTheFormat()
    {
        UserProfile p;
        p.UniqueID = QStringLiteral("{6A0C5F7E-1B2C-4D3E-8F90-A1B2C3D4E5F6}");
        p.UniqueUserName = QStringLiteral("Bob O'Hara");
        p.City = QStringLiteral("Zürich");
        p.BehindFirewall = true;
        // Field positions: UniqueID is field 3, the user name field 4, City field 8, then 13
        // separators close City and empty fields 9 to 20; field 21 is "False" and BehindFirewall
        // fills field 22 with "True".
        const QString expected = kSep + kSep + p.UniqueID + kSep + p.UniqueUserName + kSep + kSep + kSep + kSep +
                                 QStringLiteral("Zürich") + kSep.repeated(13) + QStringLiteral("False") + kSep +
                                 QStringLiteral("True") + kSep;
        QCOMPARE(plainLine(p), expected);
    }

    void roundTrip()
    {
        auto a = fullProfile();
        const QString line = a->SerializeToStr();
        QVERIFY(!line.contains(QLatin1Char('\r')));
        QVERIFY(!line.contains(QLatin1Char('\n')));
        QVERIFY(!line.startsWith(QLatin1Char(' ')) && !line.endsWith(QLatin1Char(' ')));
        // Even with separators, line breaks and escapes in the values, the plain line holds
        // exactly 22 separators, so the escaping adds none.
        QCOMPARE(plainLine(*a).count(kSep), 22);

        // `b` starts with an IP address set to show that reading the line clears it.
        UserProfile b;
        b.CurrentIPAddress = QStringLiteral("1.2.3.4");
        // `true` means the line was read; blank and damaged lines give `false`.
        QVERIFY(b.InitializeFromStr(line));
        QCOMPARE(b.ContactListFileName, a->ContactListFileName);
        QCOMPARE(b.DateCreated.toString(), a->DateCreated.toString());
        QCOMPARE(b.UniqueID, a->UniqueID);
        QCOMPARE(b.UniqueUserName, a->UniqueUserName);
        QCOMPARE(b.FirstName, a->FirstName);
        QCOMPARE(b.LastName, a->LastName);
        QCOMPARE(b.City, a->City);
        QCOMPARE(b.StateProv, a->StateProv);
        QCOMPARE(b.Country, a->Country);
        QCOMPARE(b.Age, a->Age);
        QCOMPARE(b.Sex, a->Sex);
        QCOMPARE(b.HomePage, a->HomePage);
        QCOMPARE(b.Employment, a->Employment);
        QCOMPARE(b.Email1, a->Email1);
        QCOMPARE(b.Email2, a->Email2);
        QCOMPARE(b.AdditionalInfo, a->AdditionalInfo);
        QCOMPARE(b.BehindFirewall, true);
        // What the line does not carry back.
        QCOMPARE(b.OnOffLineStatus, QStringLiteral("Offline"));
        // The adapter address comes from adapter 0 of this machine, not from the line.
        QCOMPARE(b.CurrentMACAddress, GetMACAddress(0));
        QCOMPARE(b.CurrentIPAddress, QString());
        QCOMPARE(b.HaveRankAndStatsLoaded, false);
        // Compared as a double, which is how `MatchesPlayed` is held.
        QCOMPARE(b.MatchesPlayed, 0.0);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void dateTimeValueWrittenAsText()
    {
        UserProfile a;
        a.DateCreated = QDateTime(QDate(2026, 12, 14), QTime(9, 30, 5), Qt::UTC);
        UserProfile b;
        QVERIFY(b.InitializeFromStr(a.SerializeToStr()));
        // A UTC date comes back in ISO form with a trailing "Z".
        QCOMPARE(b.DateCreated.toString(), QStringLiteral("2026-12-14T09:30:05Z"));
    }

    void leadingBlanksOfFieldsAreLost()
    {
        // A quote that starts the line (after the blanks scrambling drops)
        // survives; the blanks do not.
        const QList<QPair<QString, QString>> quoted = {
            {QStringLiteral("'quoted' start"), QStringLiteral("'quoted' start")},
            {QStringLiteral("  'after blanks"), QStringLiteral("'after blanks")},
        };
        // Reads each written value back through a full write and read; first field only.
        for (const auto& [written, read] : quoted) {
            UserProfile q;
            q.ContactListFileName = written;
            UserProfile r;
            QVERIFY(r.InitializeFromStr(q.SerializeToStr()));
            QCOMPARE(r.ContactListFileName, read);
        }

        UserProfile a;
        a.ContactListFileName = QStringLiteral("  first");
        a.FirstName = QStringLiteral("  padded  ");
        UserProfile b;
        QVERIFY(b.InitializeFromStr(a.SerializeToStr()));
        // Leading blanks of a field are dropped on reading while trailing ones stay, so "  padded
        // " comes back as "padded  ".
        QCOMPARE(b.ContactListFileName, QStringLiteral("first"));
        QCOMPARE(b.FirstName, QStringLiteral("padded  "));
    }

    void blankLinesAreSkipped_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("    ");
    }
    // An empty or blank line gives `false`, changes no field and shows no box.
    void blankLinesAreSkipped()
    {
        QFETCH(QString, line);
        UserProfile p;
        p.UniqueUserName = QStringLiteral("kept");
        QVERIFY(!p.InitializeFromStr(line));
        QCOMPARE(p.UniqueUserName, QStringLiteral("kept"));
        // Still an empty string and not "Offline", so reading stopped before touching the status.
        QCOMPARE(p.OnOffLineStatus, QString());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void damagedLines_data()
    {
        QTest::addColumn<int>("parts");
        QTest::addColumn<QString>("lastField");
        QTest::addColumn<QString>("boxText");
        // 21 parts is one short of 22, so a field is read past the end and the box reports
        // "Subscript out of range".
        QTest::newRow("21 parts") << 21 << QString() << QStringLiteral("Subscript out of range");
        QTest::newRow("10 parts") << 10 << QString() << QStringLiteral("Subscript out of range");
        // The 22nd field must be a flag: "Maybe" fails with "Type mismatch", while "-1" is taken
        // as true.
        QTest::newRow("flag not a flag") << 22 << QStringLiteral("Maybe") << QStringLiteral("Type mismatch");
        QTest::newRow("flag as number") << 22 << QStringLiteral("-1") << QString();
    }
    void damagedLines()
    {
        QFETCH(int, parts);
        QFETCH(QString, lastField);
        QFETCH(QString, boxText);
        QStringList fields;
        for (int i = 1; i <= parts; ++i)
            fields << QStringLiteral("f%1").arg(i);
        // Only a 22-part line gets the row's last field; the other lines end with "f<n>".
        if (parts == 22)
            fields[21] = lastField;
        // Each field is closed by a separator, as the program writes it, before being scrambled.
        QString plain = fields.join(kSep) + kSep;
        UserProfile p;
        p.OnOffLineStatus = QStringLiteral("Online");
        const bool ok = p.InitializeFromStr(Scramble(plain));
        // Success exactly when the row expects no box.
        QCOMPARE(ok, boxText.isEmpty());
        QCOMPARE(p.ContactListFileName, QStringLiteral("f1"));
        QCOMPARE(p.UniqueUserName, QStringLiteral("f4"));
        if (boxText.isEmpty()) {
            QVERIFY(p.BehindFirewall);
            QCOMPARE(p.OnOffLineStatus, QStringLiteral("Offline"));
            return;
        }
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().startsWith(QStringLiteral("There was an error in UserProfile - InitializeFromStr: ")));
        QVERIFY(hvtest::Boxes::Last().contains(boxText));
        // A failed read leaves the status untouched, so it is set after all other fields.
        QCOMPARE(p.OnOffLineStatus, QStringLiteral("Online"));
        // The fields before the failure were already assigned: with 17 or more parts field 17
        // holds "f17", with 10 it stays empty.
        if (parts >= 17)
            QCOMPARE(p.AdditionalInfo, QStringLiteral("f17"));
        else
            QCOMPARE(p.AdditionalInfo, QString());
    }

    void splitString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("parts");
        const QString s = kSep;
        QTest::newRow("two closed") << QStringLiteral("a") + s + QStringLiteral("b") + s << QStringList{"a", "b"};
        QTest::newRow("empty between") << QStringLiteral("a") + s + s + QStringLiteral("b") << QStringList{"a", "", "b"};
        // Within a part, leading blanks are dropped and trailing ones kept, so " b " gives "b ".
        QTest::newRow("blanks") << QStringLiteral("a") + s + QStringLiteral(" b ") + s << QStringList{"a", "b "};
        // Text without a separator gives one part, trimmed at both ends, so "  abc " gives "abc".
        QTest::newRow("no separator") << QStringLiteral("  abc ") << QStringList{"abc"};
        // Empty text gives no parts beyond the leading null entry.
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("blank part") << QStringLiteral("a") + s + QStringLiteral("   ") + s << QStringList{"a", ""};
    }
    void splitString()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, parts);
        const QStringList got = SplitString(text);
        QVERIFY(!got.isEmpty());
        // Entry 0 is always a null string, so parts are numbered from 1 like the profile's fields.
        QVERIFY(got.at(0).isNull());
        QCOMPARE(got.mid(1), parts);
    }

    void passwordVerifiers()
    {
        // New verifiers cost what the setting asks (tests keep it low).
        hv::SetPasswordIterations(0);
        // Zero selects the program's default count, 600000.
        QCOMPARE(hv::PasswordIterations(), hv::kPasswordIterations);
        QCOMPARE(hv::kPasswordIterations, 600000);
        hv::SetPasswordIterations(hvtest::kTestPasswordIterations);
        UserProfile p;
        p.SetPassword(QStringLiteral("Pässwörd «1»"));
        QVERIFY(hv::IsPasswordVerifier(p.Password));
        // A verifier has the form "pbkdf2-sha256$<iterations>$<salt>$<key>", built with the
        // iteration count currently set.
        QVERIFY(p.Password.startsWith(QStringLiteral("pbkdf2-sha256$%1$").arg(hvtest::kTestPasswordIterations)));
        QVERIFY(!p.Password.contains(QStringLiteral("Pässwörd")));
        QVERIFY(p.PasswordMatches(QStringLiteral("Pässwörd «1»")));
        QVERIFY(!p.PasswordMatches(QStringLiteral("Pässwörd «2»")));
        QVERIFY(!p.PasswordMatches(QString()));
        UserProfile q;
        q.SetPassword(QStringLiteral("Pässwörd «1»"));
        // Two verifiers of the same password differ because each gets its own salt.
        QVERIFY(q.Password != p.Password); // a fresh salt each time

        // The verifier travels through the line unchanged.
        UserProfile r;
        // `SerializeToStr` writes the stored verifier as it is; a verifier is not hashed again.
        QVERIFY(r.InitializeFromStr(p.SerializeToStr()));
        QCOMPARE(r.Password, p.Password);

        // Three broken forms: the key cut short by four characters, a count of zero, and a salt
        // that is not valid base64 followed by a real key.
        const QStringList damaged = {p.Password.left(p.Password.size() - 4), QStringLiteral("pbkdf2-sha256$0$AAAA$AAAA"),
                                     QStringLiteral("pbkdf2-sha256$1000$!!!$") + p.Password.section(QLatin1Char('$'), 3)};
        for (const QString& d : damaged)
            QVERIFY2(!hv::IsPasswordVerifier(d), qPrintable(d));
    }

    // A stored verifier may ask for at most MaxStoredPasswordIterations()
    // rounds (2 000 000 in the program; a small limit here, so that the row
    // at the limit is computed quickly); one asking for more is refused at
    // once, without being computed, and stays a verifier when the profile is
    // written again.
    void costlyVerifierRefused_data()
    {
        QTest::addColumn<int>("limit"); // 0: the program's own
        QTest::addColumn<int>("iterations");
        QTest::addColumn<bool>("matches");
        QTest::newRow("at the limit") << kSmallLimit << kSmallLimit << true;
        QTest::newRow("above the limit") << kSmallLimit << kSmallLimit + 1 << false;
        QTest::newRow("above the program's limit") << 0 << hv::kMaxStoredPasswordIterations + 1 << false;
    }
    // Builds a verifier by hand at a chosen count, so the check can be timed and the stored text
    // compared after writing.
    void costlyVerifierRefused()
    {
        QFETCH(int, limit);
        QFETCH(int, iterations);
        QFETCH(bool, matches);
        // 0 restores the program's own limit, as the third row uses.
        hv::SetMaxStoredPasswordIterations(limit);
        const QString password = QStringLiteral("correct horse");
        const QByteArray salt("0123456789abcdef");
        // Above the limit any key will do: it must never be computed.
        const QByteArray key = matches ? QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256,
                                                                            password.toUtf8(), salt, iterations, 32)
                                       : QByteArray(32, 'k');
        // Salt and key are written in base64, the form `IsPasswordVerifier` accepts in every row.
        const QString stored = QStringLiteral("pbkdf2-sha256$%1$%2$%3")
                                   .arg(iterations)
                                   .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
        QVERIFY(hv::IsPasswordVerifier(stored));
        QElapsedTimer clock;
        clock.start();
        // A verifier above the limit does not match even the right password.
        QCOMPARE(hv::CheckPassword(stored, password), matches);
        if (!matches)
            QVERIFY2(clock.elapsed() < 200, "a refused verifier must not be computed");
        // A refused verifier is kept as stored, not replaced or turned back into plain text.
        QCOMPARE(hv::PasswordForStorage(stored), stored);
        // Sets the program's limit back so later tests see the default.
        hv::SetMaxStoredPasswordIterations(0);
    }

    // A profile file of an older version holds the password itself: it still
    // logs on, and the next write keeps only a verifier.
    void plainPasswordUpgraded()
    {
        // An older line: field 5 holds the password itself, 16 separators close empty fields 6 to
        // 21, and field 22 is "False".
        QString plain = kSep + kSep + QStringLiteral("{6A0C5F7E-1B2C-4D3E-8F90-A1B2C3D4E5F6}") + kSep +
                        QStringLiteral("old") + kSep + QStringLiteral("hunter2") + kSep + kSep.repeated(16) +
                        QStringLiteral("False") + kSep;
        UserProfile p;
        // A plain password is read as it stands and still matches.
        QVERIFY(p.InitializeFromStr(Scramble(plain)));
        QCOMPARE(p.Password, QStringLiteral("hunter2"));
        QVERIFY(p.PasswordMatches(QStringLiteral("hunter2")));
        // Writing the line turns the plain password into a verifier.
        const QString written = plainLine(p);
        QVERIFY(!written.contains(QStringLiteral("hunter2")));
        // Index 5 is field 5 because `SplitString` puts a null entry at index 0.
        QVERIFY(hv::IsPasswordVerifier(SplitString(written).at(5)));
        // After the write the profile still matches the old password, so the upgrade keeps logon
        // working.
        QVERIFY(p.PasswordMatches(QStringLiteral("hunter2")));
        QVERIFY(!p.PasswordMatches(QStringLiteral("hunter3")));
    }

    void userProfileIndex()
    {
        UserProfile probe;
        probe.UniqueID = QStringLiteral("{B}");
        // An empty provider gives index 0 with one critical box.
        hv::SetLocalProfilesProvider({});
        QCOMPARE(probe.GetUserProfileIndex(), 0);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);

        QVector<hv::UserProfilePtr> profiles;
        for (const char* id : {"{A}", "{B}", "{C}", "{B}"}) {
            profiles << std::make_shared<UserProfile>();
            profiles.last()->UniqueID = QString::fromLatin1(id);
        }
        hv::SetLocalProfilesProvider([&profiles] { return profiles; });
        // Indexes are 1-based and the first match wins: "{B}" is found at position 2 even though a
        // second "{B}" follows.
        QCOMPARE(probe.GetUserProfileIndex(), 2);
        probe.UniqueID = QStringLiteral("{b}");
        // Matching is case-sensitive: "{b}" matches nothing and gives 0.
        QCOMPARE(probe.GetUserProfileIndex(), 0);
        // Each profile finds its own place: "{C}" is at position 3.
        QCOMPARE(profiles.at(2)->GetUserProfileIndex(), 3);
    }

    void macAddress()
    {
        // Six bytes written as hex in capitals, separated by single spaces.
        QCOMPARE(hv::FormatMACAddress(QByteArray::fromHex("000C293A4B5C")), QStringLiteral("00 0C 29 3A 4B 5C"));
        // An empty array gives six zero bytes.
        QCOMPARE(hv::FormatMACAddress(QByteArray()), QStringLiteral("00 00 00 00 00 00"));
        static const QRegularExpression form(QStringLiteral("^[0-9A-F]{2}( [0-9A-F]{2}){5}$"));
        QVERIFY(form.match(GetMACAddress(0)).hasMatch());
        // Index 200 is accepted but no adapter exists there, so zeros come back.
        QCOMPARE(GetMACAddress(200), QStringLiteral("00 00 00 00 00 00")); // no such adapter
        // 256 and -1 give an empty string, unlike 200, so they are treated as outside the accepted
        // index range.
        QCOMPARE(GetMACAddress(256), QString());
        QCOMPARE(GetMACAddress(-1), QString());
    }

    // Three attempts two seconds apart and one box; a query gets a second
    // round; the program goes on, and no password shows anywhere.
    void unreachableServer()
    {
        // Short waits are used here; the recorded wait values are still the nominal two seconds
        // each.
        MainServerFixture::InstallShortWaits();
        MainServerFixture::UseUnreachableServer();
        hv::SaveSetting(hv::setting::MainServerPassword, QStringLiteral("Secret-Pw-123"));
        // The connection string must not hold the server password.
        hv::StoreConnectionString();
        QVERIFY(!gConnectionString.contains(QStringLiteral("Secret-Pw-123")));

        MainServerFixture::ClearWaits();
        const QString sql = QStringLiteral("DELETE FROM T_HVMESSAGES WHERE MessageUniqueID = ?");
        // A failed statement returns 0 affected records.
        QCOMPARE(RunSQLNoRecords(sql, {QStringLiteral("bound-value")}), 0);
        // Three connect attempts, each preceded by a wait of 2, for a statement that returns no
        // records.
        QCOMPARE(MainServerFixture::Waits(), QVector<int>({2, 2, 2}));
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        // The box says what failed in words; the statement goes to the debug log only.
        QVERIFY2(hvtest::Boxes::Last().startsWith(QStringLiteral(
                     "There was an error in modFunctions - RunSQLNoRecords: -2147467259 The chat message could not be "
                     "removed: the main server cannot be reached (")),
                 qPrintable(hvtest::Boxes::Last()));
        // Neither the statement nor its bound value appears in the box; the box names the action
        // instead.
        QVERIFY(!hvtest::Boxes::Last().contains(sql));
        QVERIFY(!hvtest::Boxes::Last().contains(QStringLiteral("bound-value")));
        // The debug log holds the statement after " | " but never the bound value.
        QVERIFY(hvtest::ReadDebugLog().contains(QStringLiteral(" | ") + sql));
        QVERIFY(!hvtest::ReadDebugLog().contains(QStringLiteral("bound-value")));

        hvtest::Boxes::Clear();
        MainServerFixture::ClearWaits();
        // A query gives a null result when the server cannot be reached.
        QVERIFY(!RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS")));
        // Six waits: the query gets a second round of three attempts, yet only one box is shown.
        QCOMPARE(MainServerFixture::Waits().size(), 6);
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QVERIFY2(hvtest::Boxes::Last().startsWith(QStringLiteral(
                     "There was an error in modFunctions - RunSQL: -2147467259 The version number could not be read: "
                     "the main server cannot be reached (")),
                 qPrintable(hvtest::Boxes::Last()));
        QVERIFY(!hvtest::Boxes::Last().contains(QStringLiteral("SELECT")));

        hvtest::Boxes::Clear();
        UserProfile p;
        p.UniqueID = QStringLiteral("{6A0C5F7E-1B2C-4D3E-8F90-A1B2C3D4E5F6}");
        // Logon and loading the rank both fail, and any boxes they show must not reveal the
        // password.
        QVERIFY(!p.Logon_ToMainServer());
        QVERIFY(!p.GetRankAndStats());
        for (const auto& box : hvtest::Boxes::shown())
            QVERIFY(!box.text.contains(QStringLiteral("Secret-Pw-123")));

        // Back to a working server: the next statement connects at once.
        hv::SaveSetting(hv::setting::MainServerDriver, QStringLiteral("QSQLITE"));
        // With a reachable driver selected, no wait is recorded before the statement runs.
        MainServerFixture::ClearWaits();
        auto rs = RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS"));
        QVERIFY(rs);
        QCOMPARE(rs->RecordCount(), 1);
        // The first attempt succeeds, so no wait is recorded.
        QVERIFY(MainServerFixture::Waits().isEmpty());
        hv::CloseMainServerConnection();
    }

    // A server that takes the connection and then says nothing: the attempt
    // ends at the connect time-out, the window running its events meanwhile;
    // a server that let a connection's time pass is given no further
    // attempt (each would hold the window as long), and the statement fails
    // with its box at once.
    void silentServer()
    {
        // Accepts one connection, keeps its socket open without ever replying, then stops
        // listening, so any later attempt would be refused.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QVector<QTcpSocket*> held;
        connect(&silent, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* s = silent.nextPendingConnection())
                held << s;
            silent.close();
        });
        MainServerFixture::InstallShortWaits();
        MainServerFixture::UseUnreachableServer(); // QPSQL on loopback, 2-second connect time-out
        hv::SaveSetting(hv::setting::MainServerPort, silent.serverPort());
        // Switches back to the SQLite driver and closes the connection when the test ends, even
        // after a failed check.
        const auto restore = qScopeGuard([] {
            hv::SaveSetting(hv::setting::MainServerDriver, QStringLiteral("QSQLITE"));
            hv::CloseMainServerConnection();
        });
        MainServerFixture::ClearWaits();
        hvtest::EventTicker ticker(50);
        QElapsedTimer clock;
        clock.start();
        // One connect attempt that hangs until the driver's time-out and then fails, returning 0.
        QCOMPARE(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVMESSAGES WHERE MessageUniqueID = ?"), {QStringLiteral("x")}), 0);
        const qint64 ms = clock.elapsed();
        // No waits are recorded: after a time-out the statement is not retried.
        QCOMPARE(MainServerFixture::Waits(), QVector<int>());
        // The driver's time-out counts whole seconds of the wall clock: 2 s
        // end between 1 and 2 s after the start.
        QVERIFY2(ms >= 900 && ms < 6000, qPrintable(QString::number(ms)));
        // At least half the ticks a 50 ms timer would give in that time: 2000 ms expects 40 ticks
        // and needs 20. This shows events kept running during the wait.
        QVERIFY2(ticker.Ticks() >= ms / 50 / 2,
                 qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticker.Ticks()).arg(ms)));
        // Only one connection was made, which confirms there was no second attempt.
        QCOMPARE(held.size(), 1);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        qDeleteAll(held);
    }
};

HV_TEST_MAIN(TestProfileLine)
#include "test_profile_line.moc"
