// Chat through the relay and the chat send's decisions, the relay writers,
// and the presence refresh; built for both engines of the main server.
#include "Chat.h"
#include "ContactList.h"
#include "ChatSurface.h"
#include "GUID.h"
#include "MainServerFixture.h"
#include "Presence.h"
#include "ServerOutage.h"
#include "RelayOutbox.h"
#include "Settings.h"
#include "PeerSockets.h"
#include "RelayCommandPoll.h"
#include "RelayPoll.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameCommandQueue.h"
#include "modChess.h"
#include "SeedPlayers.h"
#include "Sound.h"
#include "MatchReset.h"
#include "TestSupport.h"
#include "UserProfile.h"
#include "UserProfiles.h"
#include "modFirewallFunctions.h"
#include "modFunctions.h"
#include "Wait.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <QTextDocument>

using hvtest::Boxes;


class TestChatRelay : public QObject {
    Q_OBJECT
    std::unique_ptr<hvtest::ChatSurface> surface;
    std::unique_ptr<QTemporaryDir> dir;
    hv::UserProfilePtr ann; // a contact, online, not behind a firewall
    hv::UserProfilePtr fay; // a contact behind a firewall
    hv::UserProfilePtr off; // a contact that is offline

    QStringList lines() const { return surface->lines(); }

    hv::UserProfilePtr seedContact(const QString& name, const QString& status, const QString& firewall)
    {
        hvtest::SeedPlayer p;
        p.name = name;
        p.status = status;
        p.firewall = firewall;
        p.ip = QStringLiteral("127.0.0.1");
        if (!hvtest::SeedRow(p))
            return nullptr;
        auto profile = std::make_shared<UserProfile>();
        profile->UniqueID = p.id;
        profile->UniqueUserName = name;
        profile->BehindFirewall = firewall == QLatin1String("-1");
        return profile;
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
    }
    void cleanupTestCase()
    {
        hvtest::ResetProgramState();
        hvtest::MainServerFixture::Stop();
    }
    void init()
    {
        hvtest::MainServerFixture::UseEngine();
        hvtest::ClearMainServer();
        RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVMESSAGES"));
        RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVGAMECOMMANDS"));
        surface = std::make_unique<hvtest::ChatSurface>();
        hvtest::ResetMatchProgramState(surface.get());
        Sound::SetDeviceCheck([] { return false; });
        hv::SetWaitFunction(hv::WaitKind::Sound, [](int) {});
        hv::SetWaitFunction(hv::WaitKind::Chat, [](int) {});
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(hvtest::MakeActiveLocalProfile(*dir));

        ann = seedContact(QStringLiteral("Ann"), QStringLiteral("Online"), QStringLiteral("0"));
        fay = seedContact(QStringLiteral("Fay"), QStringLiteral("Online"), QStringLiteral("-1"));
        off = seedContact(QStringLiteral("Oli"), QStringLiteral("Offline"), QStringLiteral("0"));
        QVERIFY(ann && fay && off);
        QFile file(dir->filePath(QStringLiteral("Me.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (const auto& c : {ann, fay, off})
            file.write(c->SerializeToStr().toUtf8() + "\r\n");
        file.close();
        gContactList = std::make_shared<ContactList>();
        gContactList->Load(file.fileName(), surface->ListView1());
        QCOMPARE(gContactList->Count(), 3);
        QVERIFY(gContactList->Contact(2)->BehindFirewall);
        surface->dialogue.clear();
    }
    void cleanup()
    {
        hvtest::ResetMatchProgramState();
        surface.reset();
    }

    // Texts a contact stored for the user arrive in the order written (also
    // within one millisecond), byte for byte, each once; the table ends empty.
    void relayedTextsArriveInOrderAndExact()
    {
        const QStringList texts = {QStringLiteral("it's"), QStringLiteral("«quoted» \"both\" 'ways' \U0001F600"),
                                   QStringLiteral("third"), QStringLiteral("x' OR '1'='1")};
        for (const QString& t : texts)
            QVERIFY(FW_Send_Message(gMyProfile->UniqueID, ann->UniqueID, t));
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), texts.size());

        tmrMessageListener_Timer();

        QStringList expected;
        for (const QString& t : texts)
            expected << QStringLiteral("Ann says: ") << t;
        QCOMPARE(lines(), expected);
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 0);
        QVERIFY(surface->windowFlashes >= 3);
        QCOMPARE(Boxes::shown().size(), 0);

        tmrMessageListener_Timer(); // nothing left: nothing shown again
        QCOMPARE(lines().size(), expected.size());
    }

    // A row longer than a chat text may be is claimed and shown cut, with a
    // red note after it; the dialogue box never reaches its limit. A row of
    // the limit (characters outside the BMP counted once) is shown whole.
    void overlongRowIsShownCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::newRow("1000 characters") << QString(hv::kMaxChatTextLength, QLatin1Char('a')) << false;
        QTest::newRow("1001 characters") << QString(hv::kMaxChatTextLength + 1, QLatin1Char('a')) << true;
        QTest::newRow("2 MB") << QString(2 * 1024 * 1024, QLatin1Char('x')) << true;
        QTest::newRow("emoji beyond the limit")
            << QStringLiteral("\U0001F600").repeated(hv::kMaxChatTextLength) << true;
    }
    void overlongRowIsShownCut()
    {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        QVERIFY(FW_Send_Message(gMyProfile->UniqueID, ann->UniqueID, text));
        tmrMessageListener_Timer();
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 0);
        QVERIFY(surface->dialogue.TextLength() < surface->dialogue.MaxLength());
        const QStringList shown = lines();
        const QString note =
            QStringLiteral("The message from Ann was longer than 1000 characters: only its start is shown.");
        if (!cut) {
            // The text fills the box alone: the writer keeps what the box holds.
            QVERIFY(!shown.contains(note));
            QVERIFY(!shown.isEmpty() && text.startsWith(shown.last()));
            return;
        }
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.at(0), QStringLiteral("Ann says: "));
        QVERIFY(shown.at(1).size() > 800);
        QVERIFY(text.startsWith(shown.at(1)));
        QVERIFY(!shown.at(1).back().isHighSurrogate());
        QCOMPARE(shown.at(2), note);
        QCOMPARE(surface->dialogue.document()->find(note).charFormat().foreground().color(), QColor(Qt::red));
    }

    // A text from a player who is not a contact is taken off the table and
    // nothing is shown, played or flashed.
    void textFromStrangerVanishesSilently()
    {
        QVERIFY(FW_Send_Message(gMyProfile->UniqueID, CreateGUID(), QStringLiteral("hello")));
        tmrMessageListener_Timer();
        QCOMPARE(lines(), QStringList());
        QCOMPARE(surface->windowFlashes, 0);
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 0);
    }

    // A row that another copy of the program claims between this tick's read
    // and its own delete is not shown here.
    void rowClaimedElsewhereIsNotShown()
    {
        QVERIFY(FW_Send_Message(gMyProfile->UniqueID, ann->UniqueID, QStringLiteral("first")));
        QVERIFY(FW_Send_Message(gMyProfile->UniqueID, ann->UniqueID, QStringLiteral("second")));
        // While the first text is being shown, the other copy takes the second.
        surface->onFlash = [] { RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVMESSAGES")); };
        tmrMessageListener_Timer();
        QCOMPARE(lines(), (QStringList{QStringLiteral("Ann says: "), QStringLiteral("first")}));
    }

    // The send's decisions, by the selected contact and the message box.
    void chatSendDecisions_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expectedLines");
        QTest::addColumn<int>("storedRows");
        QTest::addColumn<QString>("boxAfter");
        QTest::newRow("behind a firewall: a relay row, blanks trimmed")
            << 2 << QStringLiteral("  hi there  ")
            << QStringList{QStringLiteral("Me Said: "), QStringLiteral("hi there")} << 1 << QString();
        QTest::newRow("offline contact: red line, box kept")
            << 3 << QStringLiteral("hi")
            << QStringList{QStringLiteral("The Contact Oli is Offline.")} << 0 << QStringLiteral("hi");
        QTest::newRow("blank text: nothing sent, nothing shown")
            << 2 << QStringLiteral("   ") << QStringList{} << 0 << QStringLiteral("   ");
        QTest::newRow("no link can be had: the relay takes it")
            << 1 << QStringLiteral("via the table")
            << QStringList{QStringLiteral("Me Said: "), QStringLiteral("via the table")} << 1 << QString();
    }
    void chatSendDecisions()
    {
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(QStringList, expectedLines);
        QFETCH(int, storedRows);
        QFETCH(QString, boxAfter);
        surface->contacts.Select(row);
        surface->messageBox = typed;

        cmdSendTo_Click();

        QCOMPARE(lines(), expectedLines);
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), storedRows);
        QCOMPARE(surface->messageBox, boxAfter);
    }

    void chatToEngineAccountIsRefused()
    {
        hvtest::SeedPlayer row;
        row.id = QStringLiteral("{DFCE7041-1A90-48CE-9211-5E781CBC1D29}");
        row.name = QStringLiteral("HVGameEngine");
        QVERIFY(hvtest::SeedRow(row));
        auto engine = std::make_shared<UserProfile>();
        engine->UniqueID = row.id;
        engine->UniqueUserName = row.name;
        QVERIFY(gContactList->AddContact(engine, true));
        surface->contacts.Select(gContactList->Count());
        surface->messageBox = QStringLiteral("hello machine");
        imgSendTo_Click();
        QCOMPARE(lines(), QStringList{QStringLiteral("The Contact HVGameEngine is not a real person.  Do you really "
                                                     "want to talk with a machine?")});
        QCOMPARE(surface->messageBox, QStringLiteral("hello machine"));
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 0);
    }

    void emptyContactListOpensSearch()
    {
        gContactList = std::make_shared<ContactList>();
        surface->messageBox = QStringLiteral("anyone?");
        cmdSendTo_Click();
        QCOMPARE(surface->searchShown, 1);
        QCOMPARE(lines(), QStringList());
    }

    // A text that could not be stored is not claimed as said; the box keeps it.
    void unstoredTextIsNotClaimedAsSaid()
    {
        surface->contacts.Select(2);
        surface->messageBox = QStringLiteral("lost?");
        // The status lookup still answers; the insert then meets a missing table.
        QVERIFY(hvtest::ExecDirect(QStringLiteral("DROP TABLE T_HVMESSAGES")));
        cmdSendTo_Click();
        QString error;
        QVERIFY2(
            hv::ApplySchemaScript(GetOpenConnection(), hv::SchemaScriptPath(GetOpenConnection().driverName()), &error),
            qPrintable(error));
        QCOMPARE(lines(), QStringList{QStringLiteral("Your message to Fay could not be stored on the main server.")});
        QCOMPARE(surface->messageBox, QStringLiteral("lost?"));
        QVERIFY(Boxes::Count(hv::BoxKind::Critical) >= 1);
    }

    // Command rows for the user are claimed one by one, oldest first (also
    // when written within one millisecond), and handed on with their sender;
    // a row another copy claimed meanwhile is not handed on; the table ends
    // empty and a second tick finds nothing.
    void relayedCommandsAreClaimedInOrder()
    {
        const QString opp = ann->UniqueID;
        gOpponentProfile = gMyProfile; // the writer addresses the current opponent
        const QStringList texts = {QStringLiteral("|-MP-|52,36|-MP-|"), QStringLiteral("|-CK-|"),
                                   QStringLiteral("|-MP-|12,28|-MP-|"), QStringLiteral("|-CM-|")};
        for (const QString& t : texts)
            QVERIFY(FW_Send_GameCommand(QStringLiteral("{MATCH}"), opp, t) != hv::CommandSend::NotSent);
        // Someone else's command is not fetched.
        gOpponentProfile = fay;
        QVERIFY(FW_Send_GameCommand(QStringLiteral("{MATCH}"), opp, QStringLiteral("|-EG-|")) != hv::CommandSend::NotSent);
        gOpponentProfile.reset();

        QStringList seen;
        QStringList senders;
        QStringList matches;
        hv::SetGameCommandHandler([&](const hv::ReceivedGameCommand& c) {
            seen << c.text;
            senders << c.senderID;
            matches << c.matchID;
            QCOMPARE(int(c.source), int(hv::CommandSource::Relay));
            // While the second command is handled, another copy takes the third.
            if (seen.size() == 2)
                RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVGAMECOMMANDS WHERE CommandTxt = ?"), {texts[2]});
        });
        tmrCommandListener_Timer();
        hv::SetGameCommandHandler({});

        QCOMPARE(seen, (QStringList{texts[0], texts[1], texts[3]}));
        QCOMPARE(senders, (QStringList{opp, opp, opp}));
        QCOMPARE(matches, QStringList(3, QStringLiteral("{MATCH}")));
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")), 1); // only Fay's row is left
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // Every field of a command row is read bounded: a row whose text is
    // longer than a command, or whose identifiers are longer than an
    // identifier, is deleted unread with one red line for the pass; the rows
    // around it are handled as usual.
    void oversizeFieldsAreDeletedUnread_data()
    {
        QTest::addColumn<int>("column"); // 0 id, 1 match, 2 sender, 3 text
        QTest::newRow("command text of 2 MB") << 3;
        QTest::newRow("match of 1 MB") << 1;
        QTest::newRow("sender of 1 MB") << 2;
        QTest::newRow("row identifier of 2000 characters") << 0; // a server's index holds no more
    }
    void oversizeFieldsAreDeletedUnread()
    {
        QFETCH(int, column);
        const QString sql = QStringLiteral("INSERT INTO T_HVGAMECOMMANDS (CommandUniqueID, MatchUniqueID, "
                                           "PlayerUniqueID, DateTime, CommandTxt, RecipientUniqueID, AcceptedBln) "
                                           "VALUES (?, ?, ?, ?, ?, ?, 0)");
        auto row = [&](const QString& text) {
            return QVariantList{CreateGUID(), QStringLiteral("{MATCH}"), ann->UniqueID, hv::RelayTimeStamp(), text,
                                gMyProfile->UniqueID};
        };
        QCOMPARE(RunSQLNoRecords(sql, row(QStringLiteral("|-MP-|52,36|-MP-|"))), 1);
        QVariantList big = row(QStringLiteral("|-CK-|"));
        const int size = column == 3 ? 2 * 1024 * 1024 / 6 : column == 0 ? 2000 : 1024 * 1024;
        big[column == 3 ? 4 : column] = (column == 3 ? QStringLiteral("|-CK-|") : QStringLiteral("{")).repeated(size);
        QCOMPARE(RunSQLNoRecords(sql, big), 1);
        QCOMPARE(RunSQLNoRecords(sql, row(QStringLiteral("|-MP-|12,28|-MP-|"))), 1);

        QStringList seen;
        hv::SetGameCommandHandler([&](const hv::ReceivedGameCommand& c) { seen << c.text; });
        tmrCommandListener_Timer();
        hv::SetGameCommandHandler({});
        QCOMPARE(seen, (QStringList{QStringLiteral("|-MP-|52,36|-MP-|"), QStringLiteral("|-MP-|12,28|-MP-|")}));
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")), 0);
        QCOMPARE(lines().filter(QStringLiteral("unread")).size(), 1);
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // A pass claims a bounded number of rows; the rest come at the next.
    void aPassClaimsABoundedNumberOfRows()
    {
        gOpponentProfile = gMyProfile;
        const int rows = hv::kRelayRowsPerPass * 2 + 7;
        for (int i = 0; i < rows; ++i)
            QVERIFY(FW_Send_GameCommand(QStringLiteral("{MATCH}"), ann->UniqueID, QStringLiteral("|-CK-|")) != hv::CommandSend::NotSent);
        gOpponentProfile.reset();
        int handled = 0;
        hv::SetGameCommandHandler([&](const hv::ReceivedGameCommand&) { ++handled; });
        tmrCommandListener_Timer();
        QCOMPARE(handled, hv::kRelayRowsPerPass);
        tmrCommandListener_Timer();
        tmrCommandListener_Timer();
        hv::SetGameCommandHandler({});
        QCOMPARE(handled, rows);
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")), 0);
    }

    // During a match the opponent's rows are claimed before a flood of
    // rows from others, which come in their turn.
    void opponentsRowsComeFirst()
    {
        gOpponentProfile = gMyProfile;
        for (int i = 0; i < hv::kRelayRowsPerPass + 10; ++i)
            QVERIFY(FW_Send_GameCommand(QStringLiteral("{MATCH}"), CreateGUID(), QStringLiteral("|-CK-|")) != hv::CommandSend::NotSent);
        QVERIFY(FW_Send_GameCommand(QStringLiteral("{MATCH}"), ann->UniqueID, QStringLiteral("|-MP-|52,36|-MP-|")) != hv::CommandSend::NotSent);
        gOpponentProfile = ann;
        gGame = std::make_shared<Game>();
        QStringList seen;
        hv::SetGameCommandHandler([&](const hv::ReceivedGameCommand& c) { seen << c.text; });
        tmrCommandListener_Timer();
        QCOMPARE(seen.size(), hv::kRelayRowsPerPass);
        QCOMPARE(seen.first(), QStringLiteral("|-MP-|52,36|-MP-|"));
        tmrCommandListener_Timer();
        hv::SetGameCommandHandler({});
        QCOMPARE(seen.size(), hv::kRelayRowsPerPass + 11);
        gGame.reset();
        gOpponentProfile.reset();
    }

    // A command written again after its first write got no answer (the
    // first was stored after all and claimed meanwhile) is handed on once.
    void commandWrittenTwiceIsHandledOnce()
    {
        gOpponentProfile = gMyProfile;
        const QString sql = QStringLiteral("INSERT INTO T_HVGAMECOMMANDS (CommandUniqueID, MatchUniqueID, "
                                           "PlayerUniqueID, DateTime, CommandTxt, RecipientUniqueID, AcceptedBln) "
                                           "VALUES (?, ?, ?, ?, ?, ?, 0)");
        const QVariantList row = {CreateGUID(), QStringLiteral("{MATCH}"), ann->UniqueID, hv::RelayTimeStamp(),
                                  QStringLiteral("|-MP-|52,36|-MP-|"), gMyProfile->UniqueID};
        int handled = 0;
        hv::SetGameCommandHandler([&](const hv::ReceivedGameCommand&) { ++handled; });
        QCOMPARE(RunSQLNoRecords(sql, row), 1);
        tmrCommandListener_Timer();
        QCOMPARE(RunSQLNoRecords(sql, row), 1);
        tmrCommandListener_Timer();
        hv::SetGameCommandHandler({});
        QCOMPARE(handled, 1);
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")), 0);
    }

    // The session's server process stops while a move's row is written, and
    // no new session is let in: whether the row was stored is not known. The
    // move is not taken back (its row is stored once the process goes on);
    // the write is made again until the server answers, and the row is there
    // once, whichever write stored it. A command and a chat text sent meanwhile
    // follow it.
    void unansweredCommandIsWrittenAgain()
    {
        if (GetOpenConnection().driverName() != QLatin1String("QPSQL"))
            QSKIP("an embedded database file has no server to stall");
        const auto timeouts = qScopeGuard([] {
            hv::SaveSetting(hv::setting::MainServerStatementTimeout, 5);
            hv::SaveSetting(hv::setting::MainServerConnectTimeout, 5);
        });
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, 1);
        hv::SaveSetting(hv::setting::MainServerConnectTimeout, 1);
        hvtest::ServerStall stall;
        HV_STALL_OR_SKIP(stall, true);
        const int pid = stall.Pid();

        gOpponentProfile = ann;
        const QString move = QStringLiteral("|-MP-|52,36|-MP-|");
        QVERIFY(FW_Send_GameCommand(QStringLiteral("{MATCH}"), gMyProfile->UniqueID, move) != hv::CommandSend::NotSent);
        QVERIFY(hv::RelayWritesWaiting());
        // No box says it failed: it may be stored, and the line says it is
        // written again.
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 0);
        QVERIFY(lines().last().contains(QStringLiteral("it will be stored when the server answers again")));
        hv::FlushRelayWrites(); // still no answer: it keeps waiting
        QVERIFY(hv::RelayWritesWaiting());
        // A command sent meanwhile goes in behind it.
        const QString check = QStringLiteral("|-CK-|");
        QVERIFY(FW_Send_GameCommand(QStringLiteral("{MATCH}"), gMyProfile->UniqueID, check) != hv::CommandSend::NotSent);
        QVERIFY(FW_Send_Message(ann->UniqueID, gMyProfile->UniqueID, QStringLiteral("still there?")));
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 0);

        stall.Resume();
        QVERIFY(hvtest::MainServerFixture::WaitForBackendGone(pid, 10000)); // its write, if any, is done
        hv::ResetServerOutage(); // try now, not after the probe interval
        hv::FlushRelayWrites();
        QVERIFY(!hv::RelayWritesWaiting());
        const auto stored =
            RunSQL(QStringLiteral("SELECT CommandTxt, RecipientUniqueID FROM T_HVGAMECOMMANDS ORDER BY RelaySeq"));
        QVERIFY(stored && stored->RecordCount() == 2);
        stored->MoveFirst();
        QCOMPARE(stored->Fields(0).toString(), move);
        QCOMPARE(stored->Fields(1).toString(), ann->UniqueID);
        stored->MoveNext();
        QCOMPARE(stored->Fields(0).toString(), check);
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 1);
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 0);
    }

    // The main server cannot be reached when a command and a chat text are
    // written: neither is taken back nor reported as failed in a box; each
    // waits, a line says so, and each is stored once when the server answers.
    // While the periodic reads already find the server away, the writes make
    // no rounds of log-on attempts, which would hold the user's input.
    void unreachableServerHoldsTheWrites_data()
    {
        QTest::addColumn<bool>("knownAway");
        QTest::newRow("found by the write") << false;
        QTest::newRow("known away") << true;
    }
    void unreachableServerHoldsTheWrites()
    {
        QFETCH(bool, knownAway);
        gOpponentProfile = ann;
        hvtest::MainServerFixture::UseUnreachableServer();
        if (knownAway) {
            tmrCommandListener_Timer();
            QVERIFY(hv::MainServerFailing());
        }
        hvtest::MainServerFixture::Waits().clear();
        const QString move = QStringLiteral("|-MP-|52,36|-MP-|");
        QCOMPARE(FW_Send_GameCommand(QStringLiteral("{MATCH}"), gMyProfile->UniqueID, move),
                 hv::CommandSend::Unconfirmed);
        QCOMPARE(lines().last(), QStringLiteral("The main server cannot be reached: your command to Ann will be "
                                                "stored when it answers again."));
        QVERIFY(FW_Send_Message(ann->UniqueID, gMyProfile->UniqueID, QStringLiteral("still there?")));
        QCOMPARE(hv::WaitingRelayWrites().size(), 2);
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 0);
        QCOMPARE(hvtest::MainServerFixture::Waits().isEmpty(), knownAway);

        hvtest::MainServerFixture::UseEngine();
        hv::ResetServerOutage();
        hv::FlushRelayWrites();
        QVERIFY(!hv::RelayWritesWaiting());
        const auto stored = RunSQL(QStringLiteral("SELECT CommandTxt, RecipientUniqueID FROM T_HVGAMECOMMANDS"));
        QVERIFY(stored && stored->RecordCount() == 1);
        stored->MoveFirst();
        QCOMPARE(stored->Fields(0).toString(), move);
        QCOMPARE(stored->Fields(1).toString(), ann->UniqueID);
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 1);
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 0);
    }

    // As above, where the first write was stored after all, with a receiver
    // that claims rows as the protocol has it (no memory of rows it claimed
    // before) between that write and the write made again: it gets the
    // command once.
    void commandWrittenAgainReachesAPlainReceiverOnce()
    {
        if (GetOpenConnection().driverName() != QLatin1String("QPSQL"))
            QSKIP("an embedded database file has no server to stall");
        const auto timeouts = qScopeGuard([] {
            hv::SaveSetting(hv::setting::MainServerStatementTimeout, 5);
            hv::SaveSetting(hv::setting::MainServerConnectTimeout, 5);
        });
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, 1);
        hv::SaveSetting(hv::setting::MainServerConnectTimeout, 1);
        QStringList claimed;
        auto plainPoll = [&] {
            const auto rows = RunSQL(QStringLiteral("SELECT CommandUniqueID, CommandTxt FROM T_HVGAMECOMMANDS WHERE "
                                                    "AcceptedBln = 0 AND RecipientUniqueID = ?"),
                                     {ann->UniqueID});
            QVERIFY(rows);
            for (rows->MoveFirst(); rows->RecordCount() > 0 && !rows->Eof(); rows->MoveNext()) {
                claimed << rows->Fields(1).toString();
                RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVGAMECOMMANDS WHERE CommandUniqueID = ?"),
                                {rows->Fields(0)});
            }
        };
        hvtest::ServerStall stall;
        if (!stall.Stall(true))
            QSKIP("the server's processes cannot be stopped from here");
        const int pid = stall.Pid();
        gOpponentProfile = ann;
        const QString move = QStringLiteral("|-MP-|52,36|-MP-|");
        QCOMPARE(FW_Send_GameCommand(QStringLiteral("{MATCH}"), gMyProfile->UniqueID, move), hv::CommandSend::Unconfirmed);
        QVERIFY(hv::RelayWritesWaiting());
        stall.Resume();
        QVERIFY(hvtest::MainServerFixture::WaitForBackendGone(pid, 10000)); // its write, if any, is done
        hv::ResetServerOutage();
        QCOMPARE(hv::WaitingRelayWrites().size(), 1);
        const hv::RelayWrite first = hv::WaitingRelayWrites().first();
        RunSQLNoRecords(first.sql, first.values); // the first write, stored
        plainPoll();
        hv::FlushRelayWrites();
        QVERIFY(!hv::RelayWritesWaiting());
        plainPoll();
        plainPoll();
        QCOMPARE(claimed, QStringList{move});
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")), 0);
    }

    // The start-up purge takes the user's stale commands and no one else's.
    void purgeTakesOnlyTheUsersCommands()
    {
        gOpponentProfile = gMyProfile;
        QVERIFY(FW_Send_GameCommand(QStringLiteral("{OLD}"), ann->UniqueID, QStringLiteral("|-EG-|")) != hv::CommandSend::NotSent);
        gOpponentProfile = fay;
        QVERIFY(FW_Send_GameCommand(QStringLiteral("{OLD}"), ann->UniqueID, QStringLiteral("|-EG-|")) != hv::CommandSend::NotSent);
        gOpponentProfile.reset();
        hv::PurgeStaleRelayCommands();
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")), 1);
    }

    // A tick leaves the board as it found it: a board locked by a drop or a
    // set-up stays locked, a free one is free again.
    void tickRestoresTheBoardLock_data()
    {
        QTest::addColumn<bool>("lockedBefore");
        QTest::newRow("locked by a drop") << true;
        QTest::newRow("free") << false;
    }
    void tickRestoresTheBoardLock()
    {
        QFETCH(bool, lockedBefore);
        surface->FillPieceImages();
        gGameBoard = std::make_shared<GameBoard>();
        QVERIFY(gGameBoard->Init(surface.get(), surface->imgPieces()));
        gGame = std::make_shared<Game>();
        if (lockedBefore)
            gGameBoard->LockBoard();
        else
            gGameBoard->UnLockBoard();
        tmrCommandListener_Timer();
        QCOMPARE(surface->SquareEnabled(0), !lockedBefore);
        QCOMPARE(surface->SquareEnabled(63), !lockedBefore);
        gGame.reset();
        gGameBoard.reset();
    }

    // Every status is counted under its own label; other texts nowhere.
    void presenceLineCountsEveryStatus()
    {
        hvtest::SeedPlayer p;
        p.name = QStringLiteral("Gus");
        p.status = QStringLiteral("Playing In A Match");
        QVERIFY(hvtest::SeedRow(p));
        hvtest::SeedPlayer q;
        q.name = QStringLiteral("Hal");
        q.status = QStringLiteral("Away");
        QVERIFY(hvtest::SeedRow(q));
        tmrRefreshContactList_Timer();
        QCOMPARE(surface->statuses,
                 QStringLiteral("Online 2 ~ Offline 1 ~ Playing Match 1 ~ Awaiting A Challenge 0"));
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // An unreachable server: one report for the outage, the label keeps its
    // line, and the first tick after it comes back refreshes quietly.
    // The presence refresh and the two relay polls run every few seconds: a
    // main server that fails is reported by one box, not one per tick, until
    // the failing task gets through again.
    void periodicTasksReportAnOutageOnce()
    {
        const auto everyTask = [] {
            tmrRefreshContactList_Timer();
            tmrMessageListener_Timer();
            tmrCommandListener_Timer();
        };
        hv::SetOutageProbeInterval(0); // every tick tries
        tmrRefreshContactList_Timer();
        const QString before = surface->statuses;
        QVERIFY(before.startsWith(QStringLiteral("Online 2 ~ ")));

        // The whole server away: one failed tick is not yet an outage (a
        // restart passes without a box); the second of a task is, and one box
        // says so for all three tasks, however many ticks follow. It is shown
        // even when the ticks run during another handler's wait (inside its
        // hold), and nothing of theirs is left to that handler.
        hvtest::MainServerFixture::UseUnreachableServer();
        hvtest::MainServerFixture::Waits().clear();
        everyTask();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 0);
        QCOMPARE(hvtest::MainServerFixture::Waits(), QVector<int>()); // one attempt each, no waits
        {
            hv::CriticalBoxHold outer;
            everyTask();
            QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
            QCOMPARE(outer.take(), QStringList());
        }
        everyTask();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        // The notice speaks of the main server, whatever the tick was reading.
        QCOMPARE(Boxes::Last(), QStringLiteral("There was an error in frmMain - tmrRefreshContactList_Timer: "
                                               "-2147467259 The main server cannot be reached; Halvoren keeps "
                                               "trying. Halvoren"));
        QVERIFY(hv::MainServerFailing());
        QCOMPARE(surface->statuses, before);

        // Back: everything is read again, and nothing more is said. A task
        // that failed once and then got through says nothing either.
        hvtest::MainServerFixture::UseEngine();
        hvtest::SeedPlayer p;
        p.name = QStringLiteral("Ivy");
        QVERIFY(hvtest::SeedRow(p));
        QVERIFY(FW_Send_Message(gMyProfile->UniqueID, ann->UniqueID, QStringLiteral("after the outage")));
        everyTask();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(surface->statuses.startsWith(QStringLiteral("Online 3 ~ ")));
        QVERIFY(lines().contains(QStringLiteral("after the outage")));
        // One line says the main server is back, and nothing fails any more.
        QCOMPARE(lines().count(QStringLiteral("The main server answers again.")), 1);
        QVERIFY(!hv::MainServerFailing());

        // One table unreadable while the rest works: the message poll says so
        // once, and again only after it got through in between.
        QVERIFY(RunSQLNoRecords(QStringLiteral("ALTER TABLE T_HVMESSAGES RENAME TO T_HVMESSAGES_AWAY")) >= 0);
        everyTask();
        everyTask();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 2);
        QVERIFY(Boxes::shown().last().text.contains(QStringLiteral("The chat messages could not be read")));
        QVERIFY(RunSQLNoRecords(QStringLiteral("ALTER TABLE T_HVMESSAGES_AWAY RENAME TO T_HVMESSAGES")) >= 0);
        everyTask();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 2);
        QVERIFY(RunSQLNoRecords(QStringLiteral("ALTER TABLE T_HVMESSAGES RENAME TO T_HVMESSAGES_AWAY")) >= 0);
        everyTask();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 2);
        everyTask();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 3);
        QVERIFY(RunSQLNoRecords(QStringLiteral("ALTER TABLE T_HVMESSAGES_AWAY RENAME TO T_HVMESSAGES")) >= 0);
    }

    // While the server is failing, the ticks hold the user's input as little
    // as they can: one attempt per statement, none of the waits between
    // rounds, and once the outage is reported a failing task tries again only
    // once per probe interval.
    void failingServerIsProbedNotHammered()
    {
        hv::SetOutageProbeInterval(60000);
        hvtest::MainServerFixture::UseUnreachableServer();
        auto& waits = hvtest::MainServerFixture::Waits();
        waits.clear();
        tmrMessageListener_Timer(); // not reported yet: tried at every tick
        tmrMessageListener_Timer();
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        const int failures = hv::MainServerFailures();

        tmrMessageListener_Timer(); // failing, tried just now: skipped
        QCOMPARE(hv::MainServerFailures(), failures);
        tmrRefreshContactList_Timer(); // another task: one attempt, no waits
        tmrCommandListener_Timer();
        QVERIFY(hv::MainServerFailures() > failures);
        QCOMPARE(waits, QVector<int>());
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);

        // The server back: the failing task waits for its probe, unless
        // another task got through meanwhile.
        hvtest::MainServerFixture::UseEngine();
        QVERIFY(FW_Send_Message(gMyProfile->UniqueID, ann->UniqueID, QStringLiteral("back")));
        tmrMessageListener_Timer();
        QVERIFY(!lines().contains(QStringLiteral("back")));
        tmrRefreshContactList_Timer(); // tried last with the others: waits too
        QVERIFY(!lines().contains(QStringLiteral("back")));
        hv::SetOutageProbeInterval(0);
        tmrRefreshContactList_Timer(); // gets through
        hv::SetOutageProbeInterval(60000);
        tmrMessageListener_Timer();
        QVERIFY(lines().contains(QStringLiteral("back")));
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
    }
};

HV_TEST_MAIN(TestChatRelay)
#include "test_chat_relay.moc"
