// The challenge from the contact pane, the single-player match against an
// engine account, and the concession.
#include "Challenge.h"
#include "ContactList.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameEngine.h"
#include "GameResult.h"
#include "MainServerFixture.h"
#include "MatchEnd.h"
#include "MatchFixture.h"
#include "MatchSupport.h"
#include "MatchTurn.h"
#include "PeerLink.h"
#include "Sound.h"
#include "TestSupport.h"
#include "modChess.h"
#include "modFunctions.h"

using hvtest::MatchFixture;
using I = hv::MainSurface::Indicator;
using T = hv::MainSurface::Timer;

namespace {
// Reference colours that the tests compare against the colour the fixture recorded for an output
// line; red, green and blue are the three colours the challenge and concession lines are expected
// to use.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);
} // namespace

// Each slot drives the challenge handler or a concession handler against a fresh MatchFixture,
// then checks globals such as gGame, gOpponentProfile and gMyTurn, the fixture's output lines and
// their colours, the recorded sent commands, and the status rows in the database.
class TestChallenge : public QObject {
    Q_OBJECT

    std::unique_ptr<MatchFixture> f;

private slots:
    // Runs once for the whole class: the main server is started a single time and sounds are
    // switched off so that no handler tries to play one during a test.
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
    }

    // A new fixture and a cleared box record for every test, so counts such as f->sent.size(), the
    // output lines and Boxes::Count start from nothing and do not carry over from an earlier slot.
    void init()
    {
        f = std::make_unique<MatchFixture>();
        hvtest::Boxes::Clear();
    }

    void cleanup()
    {
        // The fixture is destroyed after each test, before init builds the next one.
        f.reset();
    }

    void emptyContactListOpensThePlayerSearch()
    {
        // Keeps deleting the contact at index 1 until Count reaches zero; the loop ends only
        // because each delete shrinks the list.
        while (gContactList->Count() > 0)
            gContactList->DeleteContact(gContactList->Contact(1));
        mChallengeAtHalvoren_Click();
        QCOMPARE(f->surface.playerSearches, 1);
        QVERIFY(!gGame);
        QVERIFY(f->Lines().isEmpty());
    }

    void noSelectedRowEndsInTheErrorBox()
    {
        const auto bob = f->SeedPlayer(QStringLiteral("Bob"), QStringLiteral("Awaiting A Challenge"));
        f->AddAndSelectContact(bob);
        // Resets the selection after AddAndSelectContact, so the handler finds no selected row and
        // the test expects one critical box whose text names the handler.
        f->surface.contacts.Select(0);

        mChallengeAtHalvoren_Click();

        QVERIFY(!gGame);
        QVERIFY(f->Lines().isEmpty());
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().contains(QStringLiteral("mChallengeAtHalvoren_Click")));
    }

    void challengeDuringAMatchNamesTheCurrentOpponent()
    {
        const auto bob = f->SeedPlayer(QStringLiteral("Bob"), QStringLiteral("Awaiting A Challenge"));
        const auto carol = f->SeedPlayer(QStringLiteral("Carol"), QStringLiteral("Awaiting A Challenge"));
        f->StartAsWhite(bob);
        f->AddAndSelectContact(carol);
        // Kept so the test can show that a challenge made during a match leaves the running game
        // in place rather than replacing it.
        const auto game = gGame;

        mChallengeAtHalvoren_Click();

        QCOMPARE(gGame, game);
        QCOMPARE(gOpponentProfile, bob);
        // The refusal names the current opponent Bob with his address, not Carol, the contact who
        // was selected.
        const QString line = QStringLiteral("There is an ongoing game of Halvoren with Bob - 127.0.0.1 Please finish the game in progress.");
        QCOMPARE(hvtest::LastOf(f->Lines()), line);
        QCOMPARE(f->ColourOf(line), kBlue);
        QVERIFY(f->sent.isEmpty());
    }

    void statusDecidesTheChallenge_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QColor>("colour");
        // Each row pairs a status with the single line expected and its colour: "Online" gives a
        // blue line, while "Offline" and "Playing In A Match" give red ones.
        QTest::newRow("online") << "Online"
                                << "The Opponent you have challenged is currently Online, but not interested in playing."
                                << kBlue;
        QTest::newRow("offline") << "Offline" << "The Opponent you have challenged is not currently Online." << kRed;
        QTest::newRow("playing") << "Playing In A Match"
                                 << "The Opponent you have challenged is currently playing in a match." << kRed;
    }

    void statusDecidesTheChallenge()
    {
        QFETCH(QString, status);
        QFETCH(QString, line);
        QFETCH(QColor, colour);
        const auto earlier = f->SeedPlayer(QStringLiteral("Earlier opponent"), QStringLiteral("Online"));
        gOpponentProfile = earlier;
        const auto dora = f->SeedPlayer(QStringLiteral("Dora"), status);
        f->AddAndSelectContact(dora);

        mChallengeAtHalvoren_Click();

        QVERIFY(!gGame);
        QCOMPARE(gOpponentProfile, earlier); // the opponent changes only with a match
        QCOMPARE(f->Lines(), QStringList{line});
        QCOMPARE(f->ColourOf(line), colour);
        QVERIFY(f->sent.isEmpty());
    }

    // Nobody is behind a firewall here, so a direct connection is attempted and fails in the
    // fixture; the user's row stays "Online" and nothing is sent.
    void unreachableOpponentStartsNoMatch()
    {
        const auto bob = f->SeedPlayer(QStringLiteral("Bob"), QStringLiteral("Awaiting A Challenge"));
        f->AddAndSelectContact(bob);

        mChallengeAtHalvoren_Click();

        QVERIFY(!gGame);
        QCOMPARE(f->Lines(), (QStringList{QStringLiteral("The Opponent you have challenged is good to go."),
                                          QStringLiteral("You have requested a new game of Halvoren with Bob - 127.0.0.1"),
                                          QStringLiteral("Could not connect to Opponent Bob.  Please try again later.")}));
        QCOMPARE(f->ColourOf(QStringLiteral("good to go")), kGreen);
        QCOMPARE(f->ColourOf(QStringLiteral("Could not connect")), kRed);
        QCOMPARE(MatchFixture::StatusRow(f->me->UniqueID), QStringLiteral("Online"));
        QVERIFY(f->sent.isEmpty());
    }

    // Behind a firewall nothing connects: the match starts over the relay,
    // also for a player whose status is no known one (no green line then).
    void relayedChallengeStartsTheMatchAsWhite_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("greenLine");
        QTest::newRow("awaiting a challenge") << "Awaiting A Challenge" << true;
        QTest::newRow("deleted") << "Deleted" << false;
    }

    void relayedChallengeStartsTheMatchAsWhite()
    {
        QFETCH(QString, status);
        QFETCH(bool, greenLine);
        // The user is behind a firewall, so the challenge has to go over the relay instead of a
        // direct connection.
        f->me->BehindFirewall = true;
        const auto bob = f->SeedPlayer(QStringLiteral("Bob"), QStringLiteral("Awaiting A Challenge"));
        f->AddAndSelectContact(bob);
        // The status changes after the contact list's last refresh.
        QCOMPARE(hvtest::OwnExec(QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = ? WHERE UniqueID = ?"),
                                 {status, bob->UniqueID}),
                 1);
        const auto board = gGameBoard;

        mChallengeAtHalvoren_Click();

        QVERIFY(gGame);
        QCOMPARE(gGame->Team(), 1);
        QCOMPARE(gGame->Connection(), sckConnect(0));
        QVERIFY(gMyTurn);
        QVERIFY(!gSinglePlayer);
        QCOMPARE(gOpponentProfile->UniqueID, bob->UniqueID);
        // The IDs match, but the pointer differs from the seeded profile, so the handler loaded
        // its own copy of the row.
        QVERIFY(gOpponentProfile != bob); // a fresh copy of the row
        QCOMPARE(f->sent.size(), 1);
        QCOMPARE(f->sent[0].type, gcNewGame);
        QVERIFY(f->sent[0].relayed);
        QCOMPARE(f->sent[0].gameID, gGame->GameID());
        QVERIFY(gGameBoard != board);
        QVERIFY(f->surface.SquareEnabled(52));
        // In a two-player match the result record takes the game's ID as its key; the
        // single-player test below expects the two to differ.
        QCOMPARE(gGameResult->UniqueID(), gGame->GameID());
        QCOMPARE(gGameResult->Player1UniqueID(), f->me->UniqueID);
        QCOMPARE(gGameResult->Player2UniqueID(), bob->UniqueID);
        QCOMPARE(gGameResult->Player2UniqueUserName(), QStringLiteral("Bob"));
        QCOMPARE(gGame->BlackName(), QStringLiteral("Bob"));
        QVERIFY(f->surface.IndicatorVisible(I::picYourMOve));
        QVERIFY(f->surface.IndicatorVisible(I::imgConcede));
        QVERIFY(f->surface.TimerEnabled(T::tmrGame) && f->surface.TimerEnabled(T::tmrMove));
        QCOMPARE(f->surface.status, QStringLiteral("Match vs Bob"));
        QCOMPARE(MatchFixture::StatusRow(f->me->UniqueID), QStringLiteral("Playing In A Match"));
        const QString update = QStringLiteral("Update ") + f->me->UniqueUserName +
                               QStringLiteral("'s status to Playing In A Match.");
        QVERIFY(f->Lines().contains(update));
        // isValid is false when no line containing "good to go" was recorded, which is the
        // expected outcome for the "Deleted" row.
        QCOMPARE(f->ColourOf(QStringLiteral("good to go")).isValid(), greenLine);
        QVERIFY(f->surface.opponentPicture.endsWith(QStringLiteral("nopic.gif")));
    }

    // Bob is behind a firewall: the challenge says, as information, that the
    // match goes through the main server. While the user waits for Bob's
    // first move, Bob may still await the challenge (his relay poll has not
    // read the new game yet): that is no lost opponent. Any other status, or
    // "Awaiting A Challenge" after he has moved, is one.
    void relayedOpponentStillSettingUp_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("heard");
        QTest::addColumn<bool>("lost");
        // Only the second and third rows expect the "connection lost" line; "Playing In A Match"
        // is never treated as a lost opponent.
        QTest::newRow("awaiting, before the first move") << "Awaiting A Challenge" << false << false;
        QTest::newRow("awaiting, after a move") << "Awaiting A Challenge" << true << true;
        QTest::newRow("online, before the first move") << "Online" << false << true;
        QTest::newRow("playing") << "Playing In A Match" << false << false;
    }
    void relayedOpponentStillSettingUp()
    {
        QFETCH(QString, status);
        QFETCH(bool, heard);
        QFETCH(bool, lost);
        const auto bob = f->SeedPlayer(QStringLiteral("Bob"), QStringLiteral("Awaiting A Challenge"));
        // Bob's own row is marked as behind a firewall, so the relay is used even though the
        // user's own flag is not set.
        QCOMPARE(hvtest::OwnExec(QStringLiteral("UPDATE T_HVUSERPROFILES SET BehindFirewall = '-1' WHERE UniqueID = ?"),
                                 {bob->UniqueID}),
                 1);
        f->AddAndSelectContact(bob);

        mChallengeAtHalvoren_Click();

        QVERIFY(gGame);
        QVERIFY(f->sent.value(0).relayed);
        const QString fallBack = QStringLiteral("Bob cannot be reached directly: the match goes through the main server");
        QCOMPARE(f->Lines().count(fallBack), 1);
        QCOMPARE(f->ColourOf(fallBack), QColor(0, 0, 255));
        // The fall-back notice must come before "Initializing game...", so the user reads it
        // before the match is set up.
        QVERIFY(f->Lines().indexOf(fallBack) < f->Lines().indexOf(QStringLiteral("Initializing game...")));
        // These calls simulate the user's first move and, for the "heard" rows, a reply from Bob;
        // gMyTurn must then be false before presence is checked.
        hv::MatchTurn::MoveUnderWay(); // the user's first move went out
        if (heard)
            hv::MatchTurn::OpponentHeard();
        QVERIFY(!gMyTurn);
        QCOMPARE(hvtest::OwnExec(QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = ? WHERE UniqueID = ?"),
                                 {status, bob->UniqueID}),
                 1);
        hv::MatchTurn::CheckOpponentPresence();
        QCOMPARE(f->Lines().count(QStringLiteral("The connection to Bob was lost.")), lost ? 1 : 0);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The new-game command could not be stored on the relay: no match, and
    // the user's row does not say "Playing In A Match".
    void newGameNotSentStartsNoMatch()
    {
        f->me->BehindFirewall = true;
        const auto bob = f->SeedPlayer(QStringLiteral("Bob"), QStringLiteral("Awaiting A Challenge"));
        f->AddAndSelectContact(bob);
        // This replaces the fixture's sender with one that still records the command but reports
        // NotSent, so exactly one command is recorded while the match is rolled back.
        hv::SetGameCommandSender([this](hv::SocketElement*, int type, bool relayed, const QString& id, const QString& p) {
            f->sent.append({type, relayed, id, p, nullptr});
            return hv::CommandSend::NotSent;
        });

        mChallengeAtHalvoren_Click();

        QVERIFY(!gGame);
        QVERIFY(!gMyTurn);
        QCOMPARE(f->sent.size(), 1);
        QCOMPARE(MatchFixture::StatusRow(f->me->UniqueID), QStringLiteral("Online"));
        QVERIFY(f->surface.status != QStringLiteral("Match vs Bob"));
        QCOMPARE(hvtest::LastOf(f->Lines()),
                 QStringLiteral("The new game could not be sent to Bob.  Please try again later."));
        QVERIFY(!f->surface.IndicatorVisible(I::picYourMOve));
        QVERIFY(!f->surface.IndicatorVisible(I::imgConcede));
        QVERIFY(!f->surface.TimerEnabled(T::tmrGame) && !f->surface.TimerEnabled(T::tmrMove));
        // Square 52 is expected to be enabled at the start of a relayed match, so here it shows
        // that the board was not unlocked.
        QVERIFY(!f->surface.SquareEnabled(52)); // locked between matches
    }

    void engineAccountPlaysSinglePlayer()
    {
        // The engine's row reads "Offline"; it is challenged all the same.
        const auto engine = f->SeedPlayer(QStringLiteral("HVGameEngine test"), QStringLiteral("Offline"), false,
                                          EngineAccountIDs::GameEngineThree);
        f->AddAndSelectContact(engine);

        mChallengeAtHalvoren_Click();

        QVERIFY(gGame);
        QVERIFY(gSinglePlayer);
        QCOMPARE(gGame->Team(), 1);
        QVERIFY(gMyTurn);
        QVERIFY(f->sent.isEmpty());
        // Unlike a two-player match, the result key here is not the game ID.
        QVERIFY(gGameResult->UniqueID() != gGame->GameID());
        QCOMPARE(gGameResult->Player2UniqueID(), EngineAccountIDs::GameEngineThree);
        QCOMPARE(f->surface.status, QStringLiteral("Match vs HVGameEngine test"));
        QVERIFY(!f->Lines().join('\n').contains(QStringLiteral("not currently Online")));
    }

    void secondChallengeWhileOneIsUnderWayIsRefused()
    {
        const auto bob = f->SeedPlayer(QStringLiteral("Bob"), QStringLiteral("Awaiting A Challenge"));
        f->AddAndSelectContact(bob);
        {
            // The guard marks a set-up as already under way only for this scope; the handler is
            // expected to write one blue line and start no game.
            hv::SetUpInProgress underWay;
            mChallengeAtHalvoren_Click();
        }
        QVERIFY(!gGame);
        QCOMPARE(f->Lines().size(), 1);
        QCOMPARE(f->LinesIn(kBlue), 1);
    }

    void concessionWritesTheResult_data()
    {
        QTest::addColumn<int>("team");
        QTest::addColumn<bool>("singlePlayer");
        QTest::addColumn<int>("code");
        // The rows expect code 3 for a concession as white and 4 as black; the engine row shows
        // that single-player play does not change the code.
        QTest::newRow("white") << 1 << false << 3;
        QTest::newRow("black") << 0 << false << 4;
        QTest::newRow("white against the engine") << 1 << true << 3;
    }

    void concessionWritesTheResult()
    {
        QFETCH(int, team);
        QFETCH(bool, singlePlayer);
        QFETCH(int, code);
        const auto bob = f->SeedPlayer(QStringLiteral("Bob"), QStringLiteral("Playing In A Match"));
        if (team == 1) {
            f->StartAsWhite(bob);
        } else {
            f->StartAsBlack(bob);
            // StartAsBlack leaves the opponent to move, and a concession on the opponent's turn is
            // ignored (see the next test), so the turn is handed to the user here.
            gMyTurn = true;
        }
        gSinglePlayer = singlePlayer;
        // Clears the commands from the match start, so that only the end-game command sent by the
        // concession is counted.
        f->sent.clear();
        // Both IDs are read now because the concession clears gGame, and the result row is later
        // looked up by this key.
        const QString key = gGameResult->UniqueID();
        const QString gameID = gGame->GameID();
        const int rows = MatchFixture::ResultRowCount();

        imgConcede_Click();

        QVERIFY(!gGame);
        QCOMPARE(MatchFixture::ResultRowCount(), rows + 1);
        QCOMPARE(MatchFixture::ResultCode(key), code);
        if (singlePlayer) {
            QVERIFY(f->sent.isEmpty());
        } else {
            QCOMPARE(f->sent.size(), 1);
            QCOMPARE(f->sent[0].type, gcEndGame);
            QCOMPARE(f->sent[0].link, &f->link);
            QCOMPARE(f->sent[0].gameID, gameID);
            // The end-game command goes straight over the fixture's link, not through the relay.
            QVERIFY(!f->sent[0].relayed);
        }
        const QString announce = QStringLiteral("Sending Game Results to Main Server... [Bob vs. ") +
                                 f->me->UniqueUserName + QStringLiteral("]");
        QVERIFY(f->Lines().contains(announce));
        QCOMPARE(f->ColourOf(QStringLiteral("Game Results sent successfully.")), kBlue);
        QCOMPARE(MatchFixture::StatusRow(f->me->UniqueID), QStringLiteral("Online"));
        QCOMPARE(f->surface.status, QStringLiteral("Online"));
        QVERIFY(!f->surface.SquareEnabled(0));
        QVERIFY(!f->surface.TimerEnabled(T::tmrGame) && !f->surface.TimerEnabled(T::tmrMove));
        QVERIFY(!f->surface.IndicatorVisible(I::imgConcede));
        QVERIFY(!f->surface.IndicatorVisible(I::picYourMOve));
    }

    void concessionOnTheOpponentsTurnDoesNothing()
    {
        const auto bob = f->SeedPlayer(QStringLiteral("Bob"), QStringLiteral("Playing In A Match"));
        f->StartAsBlack(bob);
        const auto game = gGame;
        const int rows = MatchFixture::ResultRowCount();
        const int lines = f->Lines().size();

        imgConcede_Click();
        // Neither concession handler may act while it is the opponent's turn: no result row, no
        // command and no new output line.
        cmdConcede_Click();

        QCOMPARE(gGame, game);
        QCOMPARE(MatchFixture::ResultRowCount(), rows);
        QVERIFY(f->sent.isEmpty());
        QCOMPARE(f->Lines().size(), lines);
    }

    void concessionAfterTheLinkIsLostSendsNothing()
    {
        const auto bob = f->SeedPlayer(QStringLiteral("Bob"), QStringLiteral("Playing In A Match"));
        f->StartAsBlack(bob); // the opponent's turn
        // Once the match link is marked lost, a concession is accepted even on the opponent's
        // turn; it writes code 4 as in the "black" row above but sends no command.
        hv::MatchTurn::SetMatchLinkLost();
        const QString key = gGameResult->UniqueID();

        imgConcede_Click();

        QVERIFY(!gGame);
        QVERIFY(f->sent.isEmpty());
        QCOMPARE(MatchFixture::ResultCode(key), 4);
    }
};

HV_TEST_MAIN(TestChallenge)
#include "test_challenge.moc"
