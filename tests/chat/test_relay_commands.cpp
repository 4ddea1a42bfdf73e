// Commands through the relay: the poll's claims, bounded rows and passes, the
// opponent first, a write made again when the server did not answer, the
// start-up purge and the board lock; built for both engines of the main server.
#include "ChatRelayFixture.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameCommandQueue.h"
#include "PeerSockets.h"
#include "RelayCommandPoll.h"
#include "RelayOutbox.h"
#include "RelayPoll.h"
#include "ServerOutage.h"
#include "Settings.h"
#include "modChess.h"
#include "modFirewallFunctions.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

using hvtest::Boxes;

namespace {

// A statement or a connection gives up after one second, until the guard goes.
auto shortServerTimeouts()
{
    hv::SaveSetting(hv::setting::MainServerStatementTimeout, 1);
    hv::SaveSetting(hv::setting::MainServerConnectTimeout, 1);
    return qScopeGuard([] {
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, 5);
        hv::SaveSetting(hv::setting::MainServerConnectTimeout, 5);
    });
}

// A change of the schema or of rights, as the server's owner makes it: on
// the program's own connection, though not through its statement runner.
bool schemaStatement(const QString& sql)
{
    QSqlQuery query(GetOpenConnection());
    if (query.exec(sql))
        return true;
    qWarning() << query.lastError().text();
    return false;
}

// A trigger named `name` on the game-command rows, as the server's owner
// makes one: `when` (a condition on NEW or OLD, may be empty) and `body`
// (raise: the step is refused; else statements run after it).
bool commandTrigger(const QString& name, const QString& timing, const QString& when, bool raise,
                    const QString& body = {})
{
    const bool shared = GetOpenConnection().driverName() == QLatin1String("QPSQL");
    if (!shared) {
        return schemaStatement(QStringLiteral("CREATE TRIGGER %1 %2 ON T_HVGAMECOMMANDS %3 BEGIN %4; END")
                                   .arg(name, timing, when.isEmpty() ? QString() : QStringLiteral("WHEN ") + when,
                                        raise ? QStringLiteral("SELECT RAISE(ABORT, 'refused')") : body));
    }
    const QString function = QStringLiteral("hv_test_") + name;
    return schemaStatement(QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ "
                                          "BEGIN %2; RETURN NULL; END $$")
                               .arg(function, raise ? QStringLiteral("RAISE EXCEPTION 'refused'") : body)) &&
           schemaStatement(QStringLiteral("CREATE TRIGGER %1 %2 ON T_HVGAMECOMMANDS FOR EACH ROW %3 EXECUTE "
                                          "FUNCTION %4()")
                               .arg(name, timing, when.isEmpty() ? QString() : QStringLiteral("WHEN (%1)").arg(when),
                                    function));
}

void dropCommandTrigger(const QString& name)
{
    const bool shared = GetOpenConnection().driverName() == QLatin1String("QPSQL");
    schemaStatement(shared ? QStringLiteral("DROP TRIGGER IF EXISTS %1 ON T_HVGAMECOMMANDS").arg(name)
                           : QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(name));
}

// The stored row of a command goes as soon as it is written, as when the
// recipient's log-on clears its rows before the release.
bool rowGoesOnceWritten()
{
    return commandTrigger(QStringLiteral("row_goes"), QStringLiteral("AFTER INSERT"), {}, false,
                          QStringLiteral("DELETE FROM T_HVGAMECOMMANDS WHERE CommandUniqueID = NEW.CommandUniqueID"));
}

const QString kUnknownLine = QStringLiteral("The main server did not confirm your command to Ann, and it could not be "
                                            "withdrawn: whether Ann receives it is not known.");

} // namespace

class TestRelayCommands : public QObject, protected hvtest::ChatRelayFixture {
    Q_OBJECT
private slots:
    void initTestCase() { HV_START_MAIN_SERVER(); }
    void cleanupTestCase() { endCase(); }
    void init() { prepareThreeContacts(); }
    void cleanup() { endTest(); }

    // Command rows for the user are claimed one by one, oldest first (also
    // when written within one millisecond), and handed on with their sender;
    // a row another copy claimed meanwhile is not handed on; the table ends
    // empty and a second tick finds nothing.
    void relayedCommandsAreClaimedInOrder()
    {
        const QString opp = ann()->UniqueID;
        gOpponentProfile = gMyProfile; // the writer addresses the current opponent
        const QStringList texts = {QStringLiteral("|-MP-|52,36|-MP-|"), QStringLiteral("|-CK-|"),
                                   QStringLiteral("|-MP-|12,28|-MP-|"), QStringLiteral("|-CM-|")};
        for (const QString& t : texts)
            QVERIFY(FW_Send_GameCommand(QStringLiteral("{MATCH}"), opp, t) != hv::CommandSend::NotSent);
        // Someone else's command is not fetched.
        gOpponentProfile = fay();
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
                hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVGAMECOMMANDS WHERE CommandTxt = ?"), {texts.value(2)});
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
            return QVariantList{CreateGUID(), QStringLiteral("{MATCH}"), ann()->UniqueID, hv::RelayTimeStamp(), text,
                                gMyProfile->UniqueID};
        };
        QCOMPARE(hvtest::OwnExec(sql, row(QStringLiteral("|-MP-|52,36|-MP-|"))), 1);
        QVariantList big = row(QStringLiteral("|-CK-|"));
        const int size = column == 3 ? 2 * 1024 * 1024 / 6 : column == 0 ? 2000 : 1024 * 1024;
        big[column == 3 ? 4 : column] = (column == 3 ? QStringLiteral("|-CK-|") : QStringLiteral("{")).repeated(size);
        QCOMPARE(hvtest::OwnExec(sql, big), 1);
        QCOMPARE(hvtest::OwnExec(sql, row(QStringLiteral("|-MP-|12,28|-MP-|"))), 1);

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
            QVERIFY(FW_Send_GameCommand(QStringLiteral("{MATCH}"), ann()->UniqueID, QStringLiteral("|-CK-|")) != hv::CommandSend::NotSent);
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
        QVERIFY(FW_Send_GameCommand(QStringLiteral("{MATCH}"), ann()->UniqueID, QStringLiteral("|-MP-|52,36|-MP-|")) != hv::CommandSend::NotSent);
        gOpponentProfile = ann();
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
        const QVariantList row = {CreateGUID(), QStringLiteral("{MATCH}"), ann()->UniqueID, hv::RelayTimeStamp(),
                                  QStringLiteral("|-MP-|52,36|-MP-|"), gMyProfile->UniqueID};
        int handled = 0;
        hv::SetGameCommandHandler([&](const hv::ReceivedGameCommand&) { ++handled; });
        QCOMPARE(hvtest::OwnExec(sql, row), 1);
        tmrCommandListener_Timer();
        QCOMPARE(hvtest::OwnExec(sql, row), 1);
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
        const auto timeouts = shortServerTimeouts();
        hvtest::ServerStall stall;
        HV_STALL_OR_SKIP(stall, true);
        const int pid = stall.Pid();

        gOpponentProfile = ann();
        const QString move = QStringLiteral("|-MP-|52,36|-MP-|");
        QVERIFY(FW_Send_GameCommand(QStringLiteral("{MATCH}"), gMyProfile->UniqueID, move) != hv::CommandSend::NotSent);
        QVERIFY(hv::RelayWritesWaiting());
        // No box says it failed: it may be stored, and the line says it is
        // written again.
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 0);
        QVERIFY(hvtest::LastOf(lines()).contains(QStringLiteral("it will be stored when the server answers again")));
        hv::FlushRelayWrites(); // still no answer: it keeps waiting
        QVERIFY(hv::RelayWritesWaiting());
        // A command sent meanwhile goes in behind it.
        const QString check = QStringLiteral("|-CK-|");
        QVERIFY(FW_Send_GameCommand(QStringLiteral("{MATCH}"), gMyProfile->UniqueID, check) != hv::CommandSend::NotSent);
        QVERIFY(FW_Send_Message(ann()->UniqueID, gMyProfile->UniqueID, QStringLiteral("still there?")));
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 0);

        stall.Resume();
        QVERIFY(hvtest::MainServerFixture::WaitForBackendGone(pid, 10000)); // its write, if any, is done
        hv::ResetServerOutage(); // try now, not after the probe interval
        hv::FlushRelayWrites();
        QVERIFY(!hv::RelayWritesWaiting());
        const auto stored = hvtest::OwnQuery(
            QStringLiteral("SELECT CommandTxt, RecipientUniqueID FROM T_HVGAMECOMMANDS ORDER BY RelaySeq"));
        QVERIFY(stored);
        QCOMPARE(stored->size(), 2);
        QCOMPARE(stored->at(0).value(0).toString(), move);
        QCOMPARE(stored->at(0).value(1).toString(), ann()->UniqueID);
        QCOMPARE(stored->at(1).value(0).toString(), check);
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
        gOpponentProfile = ann();
        hvtest::MainServerFixture::UseUnreachableServer();
        if (knownAway) {
            tmrCommandListener_Timer();
            QVERIFY(hv::MainServerFailing());
        }
        hvtest::MainServerFixture::Waits().clear();
        const QString move = QStringLiteral("|-MP-|52,36|-MP-|");
        QCOMPARE(FW_Send_GameCommand(QStringLiteral("{MATCH}"), gMyProfile->UniqueID, move),
                 hv::CommandSend::Unconfirmed);
        QCOMPARE(hvtest::LastOf(lines()),
                 QStringLiteral("The main server cannot be reached: your command to Ann will be "
                                "stored when it answers again."));
        QVERIFY(FW_Send_Message(ann()->UniqueID, gMyProfile->UniqueID, QStringLiteral("still there?")));
        QCOMPARE(hv::WaitingRelayWrites().size(), 2);
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 0);
        QCOMPARE(hvtest::MainServerFixture::Waits().isEmpty(), knownAway);

        hvtest::MainServerFixture::UseEngine();
        hv::ResetServerOutage();
        hv::FlushRelayWrites();
        QVERIFY(!hv::RelayWritesWaiting());
        const auto stored =
            hvtest::OwnQuery(QStringLiteral("SELECT CommandTxt, RecipientUniqueID FROM T_HVGAMECOMMANDS"));
        QVERIFY(stored);
        QCOMPARE(stored->size(), 1);
        QCOMPARE(stored->at(0).value(0).toString(), move);
        QCOMPARE(stored->at(0).value(1).toString(), ann()->UniqueID);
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
        const auto timeouts = shortServerTimeouts();
        QStringList claimed;
        // The receiver is another client: it reads on a connection of its own.
        auto plainPoll = [&] {
            const auto rows =
                hvtest::OwnQuery(QStringLiteral("SELECT CommandUniqueID, CommandTxt FROM T_HVGAMECOMMANDS WHERE "
                                                "AcceptedBln = 0 AND RecipientUniqueID = ?"),
                                 {ann()->UniqueID});
            QVERIFY(rows);
            for (const QVariantList& row : *rows) {
                claimed << row.value(1).toString();
                QCOMPARE(hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVGAMECOMMANDS WHERE CommandUniqueID = ?"),
                                         {row.value(0)}),
                         1);
            }
        };
        hvtest::ServerStall stall;
        HV_STALL_OR_SKIP(stall, true);
        const int pid = stall.Pid();
        gOpponentProfile = ann();
        const QString move = QStringLiteral("|-MP-|52,36|-MP-|");
        QCOMPARE(FW_Send_GameCommand(QStringLiteral("{MATCH}"), gMyProfile->UniqueID, move), hv::CommandSend::Unconfirmed);
        QVERIFY(hv::RelayWritesWaiting());
        stall.Resume();
        QVERIFY(hvtest::MainServerFixture::WaitForBackendGone(pid, 10000)); // its write, if any, is done
        hv::ResetServerOutage();
        QCOMPARE(hv::WaitingRelayWrites().size(), 1);
        const hv::RelayWrite first = hv::WaitingRelayWrites().first();
        QVERIFY(hvtest::OwnExec(first.sql, first.values) >= 0); // the first write, stored
        plainPoll();
        hv::FlushRelayWrites();
        QVERIFY(!hv::RelayWritesWaiting());
        plainPoll();
        plainPoll();
        QCOMPARE(claimed, QStringList{move});
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")), 0);
    }

    // The server refuses a relayed command's row, or its release. At once:
    // the sender is told it was not sent. After the write waited (the main
    // server could not be reached): the match's handler is told instead, and
    // when it took the command back, the match's commands behind it go too;
    // a chat text behind them is stored. A refused release leaves no row.
    void refusedCommands_data()
    {
        QTest::addColumn<QString>("right"); // the step refused
        QTest::addColumn<bool>("waited");
        QTest::addColumn<bool>("takenBack");
        QTest::newRow("row refused at once") << QStringLiteral("INSERT") << false << false;
        QTest::newRow("release refused at once") << QStringLiteral("UPDATE") << false << false;
        QTest::newRow("waited row refused, taken back") << QStringLiteral("INSERT") << true << true;
        QTest::newRow("waited release refused, taken back") << QStringLiteral("UPDATE") << true << true;
        QTest::newRow("waited release refused, told") << QStringLiteral("UPDATE") << true << false;
    }
    void refusedCommands()
    {
        QFETCH(QString, right);
        QFETCH(bool, waited);
        QFETCH(bool, takenBack);
        // The step refused: a right revoked on the shared server, a trigger
        // that raises an error in the embedded file.
        const bool shared = GetOpenConnection().driverName() == QLatin1String("QPSQL");
        QVERIFY(schemaStatement(shared ? QStringLiteral("REVOKE %1 ON T_HVGAMECOMMANDS FROM CURRENT_USER").arg(right)
                                       : QStringLiteral("CREATE TRIGGER refuse_step BEFORE %1 ON T_HVGAMECOMMANDS "
                                                        "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                             .arg(right)));
        const auto allow = qScopeGuard([shared, right] {
            hvtest::MainServerFixture::UseEngine();
            schemaStatement(shared ? QStringLiteral("GRANT %1 ON T_HVGAMECOMMANDS TO CURRENT_USER").arg(right)
                                   : QStringLiteral("DROP TRIGGER refuse_step"));
        });
        QList<QStringList> told;
        hv::SetRefusedRelayCommandHandler([&](const QString& match, const QString& text, const QString&) {
            told << QStringList{match, text};
            return takenBack ? hv::RelayRefusal::TakenBack : hv::RelayRefusal::Told;
        });
        gOpponentProfile = ann();
        const QString me = gMyProfile->UniqueID;
        const QString move = QStringLiteral("|-MP-|52,36|-MP-|");
        const QString check = QStringLiteral("|-CK-|");
        if (!waited) {
            QCOMPARE(FW_Send_GameCommand(QStringLiteral("{MATCH}"), me, move), hv::CommandSend::NotSent);
            // The move's sender tells it with its line: no box; the runner's
            // record of the refusal is in the debug log.
            QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 0);
            QVERIFY(hvtest::ReadDebugLog().contains(QStringLiteral("modFunctions - RunSQLNoRecords: ")));
            QVERIFY(told.isEmpty());
            QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")), 0);
            return;
        }
        hvtest::MainServerFixture::UseUnreachableServer();
        QCOMPARE(FW_Send_GameCommand(QStringLiteral("{MATCH}"), me, move), hv::CommandSend::Unconfirmed);
        QCOMPARE(FW_Send_GameCommand(QStringLiteral("{MATCH}"), me, check), hv::CommandSend::Unconfirmed);
        QVERIFY(FW_Send_Message(ann()->UniqueID, me, QStringLiteral("still there?")));
        QCOMPARE(hv::WaitingRelayWriteNames(),
                 (QStringList{QStringLiteral("your move to Ann"), QStringLiteral("your check to Ann"),
                              QStringLiteral("your message to Ann")}));
        hvtest::MainServerFixture::UseEngine();
        hv::ResetServerOutage();
        hv::FlushRelayWrites();
        QVERIFY(!hv::RelayWritesWaiting());
        QList<QStringList> expected{{QStringLiteral("{MATCH}"), move}};
        if (!takenBack)
            expected << QStringList{QStringLiteral("{MATCH}"), check};
        QCOMPARE(told, expected);
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")), 0);
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 1);
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 0);
    }

    // A move waited and the server refuses its row once it answers: the
    // match's handler takes it back, and while it tells the user (other
    // handlers run) a new move is made on the position taken back. That move
    // goes out, and so does a concession that waited behind the refused move;
    // a check that waited behind it goes with it, and the sender of a move that
    // waits for the flush in which it was dropped is told it was not sent.
    void moveMadeDuringTakeBackIsKept()
    {
        const QString refused = QStringLiteral("|-MP-|52,36|-MP-|");
        const QString check = QStringLiteral("|-CK-|");
        const QString concession = QStringLiteral("|-EG-|");
        const QString behind = QStringLiteral("|-MP-|53,37|-MP-|");
        const QString remade = QStringLiteral("|-MP-|51,35|-MP-|");
        QVERIFY(commandTrigger(QStringLiteral("refuse_move"), QStringLiteral("BEFORE INSERT"),
                               QStringLiteral("NEW.CommandTxt = '%1'").arg(refused), true));
        const auto allow = qScopeGuard([] {
            hvtest::MainServerFixture::UseEngine();
            dropCommandTrigger(QStringLiteral("refuse_move"));
        });
        const QString me = gMyProfile->UniqueID;
        const QString match = QStringLiteral("{MATCH}");
        QStringList told;
        hv::CommandSend remadeSend = hv::CommandSend::NotSent;
        hv::SetRefusedRelayCommandHandler([&](const QString&, const QString& text, const QString&) {
            told << text;
            remadeSend = FW_Send_GameCommand(match, me, remade); // made while the user is told
            return hv::RelayRefusal::TakenBack;
        });
        gOpponentProfile = ann();
        hvtest::MainServerFixture::UseUnreachableServer();
        QCOMPARE(FW_Send_GameCommand(match, me, refused), hv::CommandSend::Unconfirmed);
        QCOMPARE(FW_Send_GameCommand(match, me, check), hv::CommandSend::Unconfirmed);
        QCOMPARE(FW_Send_GameCommand(match, me, concession), hv::CommandSend::Unconfirmed);
        hvtest::MainServerFixture::UseEngine();
        hv::ResetServerOutage();

        // Sent while the others wait: its sender waits for the flush.
        QCOMPARE(FW_Send_GameCommand(match, me, behind), hv::CommandSend::NotSent);

        QCOMPARE(told, QStringList{refused});
        QVERIFY(remadeSend != hv::CommandSend::NotSent);
        hv::FlushRelayWrites();
        QVERIFY(!hv::RelayWritesWaiting());
        const auto stored = hvtest::OwnQuery(QStringLiteral("SELECT CommandTxt FROM T_HVGAMECOMMANDS WHERE "
                                                            "AcceptedBln = 0 ORDER BY RelaySeq"));
        QVERIFY(stored);
        QStringList texts;
        for (const QVariantList& row : *stored)
            texts << row.value(0).toString();
        QCOMPARE(texts, (QStringList{concession, remade}));
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")), 2); // no hidden row either
    }

    // The release of a stored row is refused and its removal then removes
    // nothing (another step handed the row on already) or is refused too:
    // whether the opponent gets the command cannot be known, so it is not
    // taken back, whether it was sent at once or waited; the user is told so
    // and nothing waits.
    void withdrawThatRemovedNothingKeepsTheMove_data()
    {
        QTest::addColumn<bool>("handedOn"); // else: the removal refused
        QTest::addColumn<bool>("waited");
        QTest::newRow("handed on, at once") << true << false;
        QTest::newRow("handed on, waited") << true << true;
        QTest::newRow("removal refused, at once") << false << false;
        QTest::newRow("removal refused, waited") << false << true;
    }
    void withdrawThatRemovedNothingKeepsTheMove()
    {
        QFETCH(bool, handedOn);
        QFETCH(bool, waited);
        const auto drop = qScopeGuard([] {
            hvtest::MainServerFixture::UseEngine();
            for (const char* name : {"hand_on", "refuse_release", "refuse_removal"})
                dropCommandTrigger(QLatin1String(name));
        });
        if (handedOn) {
            // Handed on as it is written; a release of a row handed on is refused.
            QVERIFY(commandTrigger(QStringLiteral("hand_on"), QStringLiteral("AFTER INSERT"), {}, false,
                                   QStringLiteral("UPDATE T_HVGAMECOMMANDS SET AcceptedBln = 0 WHERE "
                                                  "CommandUniqueID = NEW.CommandUniqueID")));
            QVERIFY(commandTrigger(QStringLiteral("refuse_release"), QStringLiteral("BEFORE UPDATE"),
                                   QStringLiteral("OLD.AcceptedBln = 0"), true));
        } else {
            QVERIFY(commandTrigger(QStringLiteral("refuse_release"), QStringLiteral("BEFORE UPDATE"), {}, true));
            QVERIFY(commandTrigger(QStringLiteral("refuse_removal"), QStringLiteral("BEFORE DELETE"), {}, true));
        }
        int toldRefused = 0;
        hv::SetRefusedRelayCommandHandler([&](const QString&, const QString&, const QString&) {
            ++toldRefused;
            return hv::RelayRefusal::TakenBack;
        });
        gOpponentProfile = ann();
        const QString move = QStringLiteral("|-MP-|52,36|-MP-|");
        if (waited)
            hvtest::MainServerFixture::UseUnreachableServer();
        const hv::CommandSend sent = FW_Send_GameCommand(QStringLiteral("{MATCH}"), gMyProfile->UniqueID, move);
        QCOMPARE(sent, hv::CommandSend::Unconfirmed); // the move stays made
        if (waited) {
            hvtest::MainServerFixture::UseEngine();
            hv::ResetServerOutage();
            hv::FlushRelayWrites();
        }
        QVERIFY(!hv::RelayWritesWaiting());
        QCOMPARE(toldRefused, 0);
        QCOMPARE(hvtest::LastOf(lines()), kUnknownLine);
        for (const QString& line : lines())
            QVERIFY2(!line.contains(QStringLiteral("taken back")), qPrintable(line));
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")), 1);
    }

    // The stored row goes before its release, which then updates no row: the
    // command never reaches the opponent. It is not taken as sent: the match's
    // lost-link handler is told (the user may concede), not the refused one.
    void releaseThatUpdatedNoRowIsALostLink_data()
    {
        QTest::addColumn<bool>("waited");
        QTest::newRow("at once") << false;
        QTest::newRow("waited") << true;
    }
    void releaseThatUpdatedNoRowIsALostLink()
    {
        QFETCH(bool, waited);
        QVERIFY(rowGoesOnceWritten());
        const auto drop = qScopeGuard([] {
            hvtest::MainServerFixture::UseEngine();
            dropCommandTrigger(QStringLiteral("row_goes"));
            hv::SetLostRelayCommandHandler({});
        });
        int toldRefused = 0;
        hv::SetRefusedRelayCommandHandler([&](const QString&, const QString&, const QString&) {
            ++toldRefused;
            return hv::RelayRefusal::Told;
        });
        QStringList lost;
        hv::SetLostRelayCommandHandler([&](const QString& match) { lost << match; });
        gOpponentProfile = ann();
        if (waited)
            hvtest::MainServerFixture::UseUnreachableServer();
        const hv::CommandSend sent =
            FW_Send_GameCommand(QStringLiteral("{MATCH}"), gMyProfile->UniqueID, QStringLiteral("|-MP-|52,36|-MP-|"));
        if (waited) {
            QCOMPARE(sent, hv::CommandSend::Unconfirmed);
            QVERIFY(lost.isEmpty());
            hvtest::MainServerFixture::UseEngine();
            hv::ResetServerOutage();
            hv::FlushRelayWrites();
        } else {
            QCOMPARE(sent, hv::CommandSend::NotSent);
        }
        QVERIFY(!hv::RelayWritesWaiting());
        QCOMPARE(lost, QStringList{QStringLiteral("{MATCH}")});
        QCOMPARE(toldRefused, 0);
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")), 0);
    }

    // The start-up purge takes the user's stale commands and no one else's.
    void purgeTakesOnlyTheUsersCommands()
    {
        gOpponentProfile = gMyProfile;
        QVERIFY(FW_Send_GameCommand(QStringLiteral("{OLD}"), ann()->UniqueID, QStringLiteral("|-EG-|")) != hv::CommandSend::NotSent);
        gOpponentProfile = fay();
        QVERIFY(FW_Send_GameCommand(QStringLiteral("{OLD}"), ann()->UniqueID, QStringLiteral("|-EG-|")) != hv::CommandSend::NotSent);
        gOpponentProfile.reset();
        hv::PurgeStaleRelayCommands();
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")), 1);
    }

    // A command the user's program stored and never handed over (its write
    // got no answer and the program ended; a stopped server process ran the
    // insert after that) is gone after the user's next log-on; a stored
    // command handed over stays for its recipient, and another sender's
    // stored one for its own program.
    void purgeTakesTheUsersCommandsNeverHandedOver()
    {
        const auto stage = [](const QString& sender, const QString& recipient, int accepted) {
            return hvtest::OwnExec(QStringLiteral("INSERT INTO T_HVGAMECOMMANDS (CommandUniqueID, MatchUniqueID, "
                                                  "PlayerUniqueID, DateTime, CommandTxt, RecipientUniqueID, "
                                                  "AcceptedBln) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                                   {CreateGUID(), QStringLiteral("{OLD}"), sender, hv::RelayTimeStamp(),
                                    QStringLiteral("|-EG-|"), recipient, accepted}) == 1;
        };
        QVERIFY(stage(gMyProfile->UniqueID, fay()->UniqueID, 1)); // the user's, never handed over
        QVERIFY(stage(gMyProfile->UniqueID, fay()->UniqueID, 0)); // handed over: Fay's to read
        QVERIFY(stage(ann()->UniqueID, fay()->UniqueID, 1));      // Ann's own
        hv::PurgeStaleRelayCommands();
        const auto rs = hvtest::OwnQuery(QStringLiteral("SELECT PlayerUniqueID, AcceptedBln FROM T_HVGAMECOMMANDS "
                                                        "ORDER BY AcceptedBln"));
        QVERIFY(rs);
        QCOMPARE(rs->size(), 2);
        QCOMPARE(rs->at(0).value(0).toString(), gMyProfile->UniqueID);
        QCOMPARE(rs->at(0).value(1).toInt(), 0);
        QCOMPARE(rs->at(1).value(0).toString(), ann()->UniqueID);
        QCOMPARE(rs->at(1).value(1).toInt(), 1);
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
};

HV_TEST_MAIN(TestRelayCommands)
#include "test_relay_commands.moc"
