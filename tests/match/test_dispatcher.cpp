// What received game commands do on the receiving client: the new game that
// makes the user Black, moves, castlings and concession, and every command
// that must be refused (check, checkmate and stalemate: test_king_claims).
#include "Challenge.h"
#include "ContactList.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameCommandDispatcher.h"
#include "GamePiece.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "HintPage.h"
#include "MainServerFixture.h"
#include "MatchEnd.h"
#include "MatchFixture.h"
#include "MatchTurn.h"
#include "Settings.h"
#include "MatchSupport.h"
#include "PeerLink.h"
#include "PeerReports.h"
#include "RelayCommandPoll.h"
#include "ServerOutage.h"
#include "Sound.h"
#include "StatementOutcome.h"
#include "TestSupport.h"
#include "Wait.h"
#include "modChess.h"
#include "modLookups.h"
#include "modFunctions.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>

#include <optional>

using hvtest::MainServerFixture;
using hvtest::MatchFixture;
using I = hv::MainSurface::Indicator;
using T = hv::MainSurface::Timer;

namespace {
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

} // namespace

class TestDispatcher : public QObject {
    Q_OBJECT

public:
    // What keeps the opponent's silence from being counted.
    enum class Hold { None, ServerFails, StatementWaits };
    Q_ENUM(Hold)

private:
    std::unique_ptr<MatchFixture> f;
    hv::UserProfilePtr bob;

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
    }

    void init()
    {
        f = std::make_unique<MatchFixture>();
        bob = f->SeedPlayer(QStringLiteral("Bob"), QStringLiteral("Awaiting A Challenge"));
        hvtest::Boxes::Clear();
    }

    void cleanup() { f.reset(); }

    void newGameMakesTheUserBlack()
    {
        const int contactsBefore = gContactList->Count();
        f->StartAsBlack(bob);

        QCOMPARE(gOpponentProfile->UniqueID, bob->UniqueID);
        QVERIFY(!gMyTurn);
        QVERIFY(!gSinglePlayer);
        QCOMPARE(gGame->Connection(), &f->link);
        QCOMPARE(MatchFixture::StatusRow(f->me->UniqueID), QStringLiteral("Playing In A Match"));
        QCOMPARE(f->surface.status, QStringLiteral("Match vs Bob"));
        QCOMPARE(gContactList->Count(), contactsBefore + 1);
        QVERIFY(gContactList->GetUserProfileFromUniqueID(bob->UniqueID));
        QCOMPARE(f->ColourOf(QStringLiteral("Bob has been added to your contact list.")), kBlue);
        QCOMPARE(f->ColourOf(QStringLiteral("Updated ") + f->me->UniqueUserName +
                             QStringLiteral("'s status to Playing In A Match.")),
                 kBlue);
        // The concession image waits for the user's own turn, as the picture does.
        QVERIFY(!f->surface.IndicatorVisible(I::imgConcede));
        QVERIFY(!f->surface.IndicatorVisible(I::picYourMOve));
        QVERIFY(f->surface.TimerEnabled(T::tmrGame) && f->surface.TimerEnabled(T::tmrMove));
        QVERIFY(f->surface.SquareEnabled(12)); // unlocked; the turn keeps input refused
        QCOMPARE(gGameResult->Player1UniqueID(), bob->UniqueID);
        QCOMPARE(gGameResult->Player2UniqueID(), f->me->UniqueID);
        QVERIFY(gGameResult->UniqueID() != gGame->GameID());
        QVERIFY(f->sent.isEmpty()); // the challenged side sends nothing
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The peer link keeps the current match's link from other links and from
    // the sweep of unclaimed links: it learns which one it is from here.
    void peerLinkKnowsTheMatchLink()
    {
        hv::InstallGameCommandDispatcher();
        QCOMPARE(hv::CurrentMatchLink(), nullptr);
        f->StartAsBlack(bob);
        QCOMPARE(hv::CurrentMatchLink(), &f->link);
        hv::ReleaseGame();
        QCOMPARE(hv::CurrentMatchLink(), nullptr);
    }

    void moveHandsTheTurnOver()
    {
        f->StartAsBlack(bob);
        f->surface.SetIndicatorVisible(I::lblOpponentInCheck, true);
        QFile::remove(hv::HintPagePath());

        MatchFixture::Dispatch(MatchFixture::Command(gcMovePiece, QStringLiteral("52,36"), &f->link));

        QCOMPARE(MatchFixture::PieceAt(36), QStringLiteral("Wp"));
        QCOMPARE(MatchFixture::PieceAt(52), QString());
        QVERIFY(gMyTurn);
        QVERIFY(f->surface.IndicatorVisible(I::picYourMOve));
        QVERIFY(!f->surface.IndicatorVisible(I::lblOpponentInCheck));
        QCOMPARE(gGameResult->Player1GameMoves(), 1.0);
        QCOMPARE(gGameResult->Player2GameMoves(), 0.0);
        QVERIFY(QFile::exists(hv::HintPagePath()));
        QCOMPARE(f->surface.moveList.Lines(), QStringList{QStringLiteral("W-Pa (E,2) to  (E,4)")});
        QCOMPARE(f->LinesIn(kRed), 0);
    }

    void castlingMovesKingAndRook()
    {
        f->StartAsBlack(bob);
        for (int square : {61, 62})
            MatchFixture::ClearSquare(square);
        const bool flagsBefore[] = {gCastleWhiteQueenSide, gCastleWhiteKingSide, gCastleBlackQueenSide,
                                    gCastleBlackKingSide};

        MatchFixture::Dispatch(
            MatchFixture::Command(gcCastle, QStringLiteral("60,62-63,61"), &f->link));

        QCOMPARE(MatchFixture::PieceAt(62), QStringLiteral("Wk"));
        QCOMPARE(MatchFixture::PieceAt(61), QStringLiteral("Wr"));
        QCOMPARE(MatchFixture::PieceAt(60), QString());
        QCOMPARE(MatchFixture::PieceAt(63), QString());
        QCOMPARE(gGameResult->Player1GameMoves(), 1.0);
        QVERIFY(gMyTurn);
        QVERIFY(f->surface.IndicatorVisible(I::picYourMOve));
        const bool flagsAfter[] = {gCastleWhiteQueenSide, gCastleWhiteKingSide, gCastleBlackQueenSide,
                                   gCastleBlackKingSide};
        QVERIFY(std::equal(std::begin(flagsBefore), std::end(flagsBefore), std::begin(flagsAfter)));
    }

    // Other clients' rules let a king castle across an attacked square: that
    // castling is played, so that the boards stay equal. One onto an attacked
    // square, or out of check, is still refused.
    void castlingAsOtherClientsPlayIt_data()
    {
        QTest::addColumn<int>("opened");  // the White pawn taken away
        QTest::addColumn<int>("rookAt");  // where a Black rook is put
        QTest::addColumn<bool>("played");
        QTest::newRow("across an attacked square") << 53 << 45 << true;
        QTest::newRow("onto an attacked square") << 54 << 46 << false;
        QTest::newRow("out of check") << 52 << 44 << false;
    }
    void castlingAsOtherClientsPlayIt()
    {
        QFETCH(int, opened);
        QFETCH(int, rookAt);
        QFETCH(bool, played);
        f->StartAsBlack(bob);
        for (int square : {61, 62, opened})
            MatchFixture::ClearSquare(square);
        const auto rook = gGameBoard->Squares().at(rookAt)->Piece();
        const auto blackRook = gGameBoard->Squares().at(7)->Piece();
        rook->SetPieceType(blackRook->PieceType());
        rook->SetPieceColor(blackRook->PieceColor());
        rook->SetPieceName(blackRook->PieceName());
        rook->SetIsFirstMove(false);

        MatchFixture::Dispatch(MatchFixture::Command(gcCastle, QStringLiteral("60,62-63,61"), &f->link));

        QCOMPARE(MatchFixture::PieceAt(62), played ? QStringLiteral("Wk") : QString());
        QCOMPARE(MatchFixture::PieceAt(60), played ? QString() : QStringLiteral("Wk"));
        QCOMPARE(MatchFixture::PieceAt(61), played ? QStringLiteral("Wr") : QString());
        QCOMPARE(gMyTurn, played);
        QCOMPARE(f->LinesIn(kRed), played ? 0 : 1);
    }

    void concessionResetsTheBoard()
    {
        f->StartAsBlack(bob);
        MatchFixture::Dispatch(MatchFixture::Command(gcMovePiece, QStringLiteral("52,36"), &f->link));
        const int rows = MatchFixture::ResultRowCount();

        MatchFixture::Dispatch(MatchFixture::Command(gcEndGame, {}, &f->link));

        QVERIFY(!gGame);
        QCOMPARE(MatchFixture::PieceAt(52), QStringLiteral("Wp")); // a fresh starting position
        QCOMPARE(MatchFixture::PieceAt(36), QString());
        QVERIFY(!f->surface.SquareEnabled(52));
        QVERIFY(!f->surface.IndicatorVisible(I::imgConcede));
        QVERIFY(!f->surface.TimerEnabled(T::tmrGame) && !f->surface.TimerEnabled(T::tmrMove));
        QCOMPARE(f->ColourOf(QStringLiteral("Bob has conceded the match.")), kBlue);
        QCOMPARE(MatchFixture::ResultRowCount(), rows);
        QCOMPARE(MatchFixture::StatusRow(f->me->UniqueID), QStringLiteral("Online"));
    }

    // Every one of these leaves the board and the match as they were, with
    // one red line.
    void refusedCommands_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("foreignLink");
        QTest::newRow("move on another link") << gcMovePiece << "52,36" << true;
        QTest::newRow("check on another link") << gcCheck << "" << true;
        QTest::newRow("concession on another link") << gcEndGame << "" << true;
        QTest::newRow("illegal move") << gcMovePiece << "52,28" << false;
        QTest::newRow("move for the wrong colour") << gcMovePiece << "12,28" << false;
        QTest::newRow("move from an empty square") << gcMovePiece << "36,28" << false;
        QTest::newRow("move onto its own piece") << gcMovePiece << "62,52" << false;
        QTest::newRow("square out of range") << gcMovePiece << "52,64" << false;
        QTest::newRow("move text without comma") << gcMovePiece << "5236" << false;
        QTest::newRow("castling through pieces") << gcCastle << "60,62-63,61" << false;
        QTest::newRow("castling of the user's colour") << gcCastle << "4,6-7,5" << false;
        QTest::newRow("castling text of no castling") << gcCastle << "60,61-63,62" << false;
        QTest::newRow("second new game") << gcNewGame << "" << false;
        QTest::newRow("new game on another link") << gcNewGame << "" << true;
    }

    void refusedCommands()
    {
        QFETCH(int, type);
        QFETCH(QString, payload);
        QFETCH(bool, foreignLink);
        f->StartAsBlack(bob);
        if (type == gcNewGame)
            payload = f->SeedPlayer(QStringLiteral("Carol"), QStringLiteral("Awaiting A Challenge"))->UniqueID;
        const auto game = gGame;
        const QStringList board = MatchFixture::Board();
        const bool flags[] = {gCastleWhiteQueenSide, gCastleWhiteKingSide, gCastleBlackQueenSide, gCastleBlackKingSide};
        const int red = f->LinesIn(kRed);

        MatchFixture::Dispatch(MatchFixture::Command(type, payload, foreignLink ? &f->otherLink : &f->link));

        QCOMPARE(gGame, game);
        QCOMPARE(gOpponentProfile->UniqueID, bob->UniqueID);
        QCOMPARE(MatchFixture::Board(), board);
        QVERIFY(!gMyTurn);
        QVERIFY(!gInCheck);
        QVERIFY(!f->surface.IndicatorVisible(I::picYourMOve));
        QCOMPARE(gGameResult->Player1GameMoves(), 0.0);
        const bool flagsAfter[] = {gCastleWhiteQueenSide, gCastleWhiteKingSide, gCastleBlackQueenSide,
                                   gCastleBlackKingSide};
        QVERIFY(std::equal(std::begin(flags), std::end(flags), std::begin(flagsAfter)));
        QCOMPARE(f->LinesIn(kRed), red + 1);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void moveOnTheUsersTurnIsRefused()
    {
        f->StartAsWhite(bob);
        const QStringList board = MatchFixture::Board();
        MatchFixture::Dispatch(MatchFixture::Command(gcMovePiece, QStringLiteral("12,28"), &f->link));
        QCOMPARE(MatchFixture::Board(), board);
        QCOMPARE(f->LinesIn(kRed), 1);
    }

    void newGameRefusals_data()
    {
        QTest::addColumn<QString>("who");
        QTest::newRow("the user's own profile") << "me";
        QTest::newRow("the user's other profile") << "own";
        QTest::newRow("not an identifier") << "x'); DROP TABLE T_HVUSERPROFILES; --";
        QTest::newRow("identifier in lower case form") << "{abcdefab-1234-1234-1234-1234567890ab}";
        QTest::newRow("unknown player") << "unknown";
        QTest::newRow("a player from another address than the player's row") << "elsewhere";
    }

    void newGameRefusals()
    {
        QFETCH(QString, who);
        QString id = who;
        if (who == QLatin1String("me"))
            id = f->me->UniqueID;
        else if (who == QLatin1String("own"))
            id = f->otherOwn->UniqueID;
        else if (who == QLatin1String("unknown"))
            id = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
        else if (who == QLatin1String("elsewhere"))
            id = bob->UniqueID;
        const int contacts = gContactList->Count();
        auto command = MatchFixture::Command(gcNewGame, id, &f->link);
        if (who == QLatin1String("elsewhere"))
            command.peerAddress = QStringLiteral("127.0.0.99");

        MatchFixture::Dispatch(command);

        QVERIFY(!gGame);
        QVERIFY(!gOpponentProfile);
        QCOMPARE(gContactList->Count(), contacts);
        QCOMPARE(MatchFixture::StatusRow(f->me->UniqueID), QStringLiteral("Online"));
        QCOMPARE(f->LinesIn(kRed), 1);
        QCOMPARE(MatchFixture::StatusRow(bob->UniqueID), QStringLiteral("Awaiting A Challenge"));
    }

    // Refused new games from one network, however many come at once, have
    // the named player looked up once a second and write one red line a
    // second; the next second's are looked up again.
    void refusedNewGamesAreRateLimited_data()
    {
        QTest::addColumn<QString>("who");
        QTest::newRow("unknown players") << "unknown";
        QTest::newRow("a real player's name from other addresses") << "elsewhere";
    }

    void refusedNewGamesAreRateLimited()
    {
        QFETCH(QString, who);
        const int contacts = gContactList->Count();
        auto flood = [&] {
            hv::StatementOutcomes statements;
            for (int i = 0; i < 20; ++i) {
                auto command =
                    MatchFixture::Command(gcNewGame, who == QLatin1String("unknown") ? CreateGUID() : bob->UniqueID,
                                          &f->link);
                command.peerAddress = QStringLiteral("127.0.9.%1").arg(10 + i);
                MatchFixture::Dispatch(command);
            }
            int run = 0;
            for (auto outcome : {hv::StatementOutcome::Done, hv::StatementOutcome::Refused,
                                 hv::StatementOutcome::Unreachable, hv::StatementOutcome::Unknown})
                run += statements.Count(outcome);
            return run;
        };

        QCOMPARE(flood(), 1);
        QCOMPARE(f->LinesIn(kRed), 1);
        QTest::qWait(1100);
        QCOMPARE(flood(), 1);
        QCOMPARE(f->LinesIn(kRed), 2);
        QVERIFY(!gGame);
        QCOMPARE(gContactList->Count(), contacts);
    }

    // Neighbours' refused new games use up their network's look-up turn; a
    // contact challenging from the address the contact list holds for them
    // is still accepted, a player who is no contact waits for the turn.
    void contactOutlivesNeighboursNewGames_data()
    {
        QTest::addColumn<bool>("contact");
        QTest::newRow("a contact") << true;
        QTest::newRow("no contact") << false;
    }

    void contactOutlivesNeighboursNewGames()
    {
        QFETCH(bool, contact);
        if (contact)
            QVERIFY(gContactList->AddContact(bob, true));
        const QString seeded = MatchFixture::Command(gcNewGame, QString(), &f->link).peerAddress;
        const QString network = seeded.left(seeded.lastIndexOf(QLatin1Char('.')) + 1);
        for (int i = 0; i < 5; ++i) {
            auto command = MatchFixture::Command(gcNewGame, CreateGUID(), &f->link);
            command.peerAddress = network + QString::number(200 + i);
            MatchFixture::Dispatch(command);
        }
        QVERIFY(!gGame);
        MatchFixture::Dispatch(MatchFixture::Command(gcNewGame, bob->UniqueID, &f->link));
        QCOMPARE(bool(gGame), contact);
    }

    // The address the contact list holds for a contact skips the look-up
    // turn only until a look-up refuses a new game from it: whoever holds it
    // after the contact moved on is looked up once, then at its network's
    // pace. The contact challenging from the address that is still its own
    // is accepted at once, however often it comes back.
    void contactAddressIsConfirmedBeforeItSkipsTheTurn_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("the contact moved on; someone else holds its address") << true;
        QTest::newRow("the contact at its own address") << false;
    }

    void contactAddressIsConfirmedBeforeItSkipsTheTurn()
    {
        QFETCH(bool, moved);
        QVERIFY(gContactList->AddContact(bob, true));
        const QString home = MatchFixture::Command(gcNewGame, QString(), &f->link).peerAddress;
        QCOMPARE(gContactList->GetUserProfileFromUniqueID(bob->UniqueID)->CurrentIPAddress, home);
        if (moved)
            QCOMPARE(
                hvtest::OwnExec(QStringLiteral("UPDATE T_HVUSERPROFILES SET CurrentIPAddress = ? WHERE UniqueID = ?"),
                                {QStringLiteral("127.0.44.5"), bob->UniqueID}),
                1);
        constexpr int kTries = 10;
        auto burst = [&] {
            hv::StatementOutcomes statements;
            for (int i = 0; i < kTries; ++i) {
                MatchFixture::Dispatch(MatchFixture::Command(gcNewGame, bob->UniqueID, &f->link));
                if (gGame) {
                    hv::ReleaseGame();
                    gOpponentProfile.reset();
                }
            }
            return statements.Count(hv::StatementOutcome::Done);
        };
        if (!moved) {
            // Each new game is looked up and accepted; none waits for a turn.
            QVERIFY(burst() >= kTries);
            QCOMPARE(f->LinesIn(kRed), 0);
            return;
        }
        int oneLookUp = 0;
        {
            hv::StatementOutcomes statements;
            QVERIFY(GetUserProfileFromMainServerFromUniqueID(bob->UniqueID));
            oneLookUp = statements.Count(hv::StatementOutcome::Done);
        }
        QVERIFY(oneLookUp > 0);
        // One look-up in each second, not one for each new game.
        QCOMPARE(burst(), oneLookUp);
        QVERIFY(!gGame);
        QTest::qWait(1100);
        QCOMPARE(burst(), oneLookUp);
        QVERIFY(!gGame);
    }

    // A contact whose new game from the address the contact list holds was
    // refused by its look-up (it moved on; whoever holds the address now
    // named it) has that address marked stale for itself alone: another
    // contact at the same address (behind the same router) still skips the
    // turn, while new games in the moved contact's name wait for it.
    void staleAddressBelongsToTheContactWhoseRowDisagreed()
    {
        const std::shared_ptr<UserProfile> carol =
            f->SeedPlayer(QStringLiteral("Carol"), QStringLiteral("Awaiting A Challenge"));
        QVERIFY(gContactList->AddContact(bob, true));
        QVERIFY(gContactList->AddContact(carol, true));
        const QString home = MatchFixture::Command(gcNewGame, QString(), &f->link).peerAddress;
        QCOMPARE(gContactList->GetUserProfileFromUniqueID(carol->UniqueID)->CurrentIPAddress, home);
        QCOMPARE(hvtest::OwnExec(QStringLiteral("UPDATE T_HVUSERPROFILES SET CurrentIPAddress = ? WHERE UniqueID = ?"),
                                 {QStringLiteral("127.0.44.5"), bob->UniqueID}),
                 1);
        MatchFixture::Dispatch(MatchFixture::Command(gcNewGame, bob->UniqueID, &f->link));
        QVERIFY(!gGame);
        // The network's turn was that look-up's: only a contact's own
        // address gets through within the second.
        MatchFixture::Dispatch(MatchFixture::Command(gcNewGame, carol->UniqueID, &f->link));
        QVERIFY(gGame);
        QCOMPARE(gOpponentProfile->UniqueID, carol->UniqueID);
        hv::ReleaseGame();
        gOpponentProfile.reset();
        hv::StatementOutcomes statements;
        MatchFixture::Dispatch(MatchFixture::Command(gcNewGame, bob->UniqueID, &f->link));
        QVERIFY(!gGame);
        QCOMPARE(statements.Count(hv::StatementOutcome::Done), 0);
    }

    // A network that wasted nothing lately has its stranger looked up before
    // the networks that did: a flood from 64 networks that keeps coming back
    // has all but one of the look-ups a second between them.
    void quietNetworkIsLookedUpFirst()
    {
        const std::shared_ptr<UserProfile> carol =
            f->SeedPlayer(QStringLiteral("Carol"), QStringLiteral("Awaiting A Challenge"));
        auto flood = [&] {
            hv::StatementOutcomes statements;
            for (int n = 0; n < 64; ++n) {
                auto command = MatchFixture::Command(gcNewGame, CreateGUID(), &f->link);
                command.peerAddress = QStringLiteral("127.1.%1.9").arg(n);
                MatchFixture::Dispatch(command);
            }
            return statements.Count(hv::StatementOutcome::Done);
        };
        QVERIFY(flood() > 0);
        QTest::qWait(1100);
        // Every flooding network has wasted a turn by now.
        QCOMPARE(flood(), hv::kStrangersLookUpsPerSecond - 1);
        QVERIFY(!gGame);
        // Carol's row holds the address she challenges from, on a network of
        // her own.
        const QString quiet = QStringLiteral("127.2.0.1");
        QCOMPARE(hvtest::OwnExec(QStringLiteral("UPDATE T_HVUSERPROFILES SET CurrentIPAddress = ? WHERE UniqueID = ?"),
                                 {quiet, carol->UniqueID}),
                 1);
        auto command = MatchFixture::Command(gcNewGame, carol->UniqueID, &f->link);
        command.peerAddress = quiet;
        MatchFixture::Dispatch(command);
        QVERIFY(gGame);
        QCOMPARE(gOpponentProfile->UniqueID, carol->UniqueID);
    }

    // Strangers' new games from many networks have a few look-ups a second
    // between them (the rest are refused unread) and one red line a second,
    // folded; IPv6 networks of one /48 share one turn. A contact challenging
    // from its own address is never paced by them.
    void strangersNewGamesAreCappedAcrossNetworks_data()
    {
        QTest::addColumn<QString>("source");   // "v4": one address in each of 64 /24s; "v6": 256 /56s of one /48
        QTest::addColumn<QString>("then");     // who challenges right after: "contact", "stranger"
        QTest::newRow("64 /24s, then a contact from its own address") << "v4" << "contact";
        QTest::newRow("64 /24s, then a stranger") << "v4" << "stranger";
        QTest::newRow("256 /56s of one /48, then a contact from its own address") << "v6" << "contact";
    }

    void strangersNewGamesAreCappedAcrossNetworks()
    {
        QFETCH(QString, source);
        QFETCH(QString, then);
        const bool v6 = source == QLatin1String("v6");
        const int networks = v6 ? 256 : 64;
        QVERIFY(gContactList->AddContact(bob, true));
        int lookUps = 0;
        {
            hv::StatementOutcomes statements;
            for (int n = 0; n < networks; ++n) {
                auto command = MatchFixture::Command(gcNewGame, CreateGUID(), &f->link);
                command.peerAddress = v6 ? QStringLiteral("fd00:47:1:%1::9").arg(n << 8, 0, 16)
                                         : QStringLiteral("127.1.%1.9").arg(n);
                MatchFixture::Dispatch(command);
            }
            for (auto outcome : {hv::StatementOutcome::Done, hv::StatementOutcome::Refused,
                                 hv::StatementOutcome::Unreachable, hv::StatementOutcome::Unknown})
                lookUps += statements.Count(outcome);
        }
        QVERIFY(!gGame);
        // Each refused look-up is one statement.
        QCOMPARE(lookUps, v6 ? 1 : hv::kStrangersLookUpsPerSecond);
        QCOMPARE(f->LinesIn(kRed), 1);

        if (then == QLatin1String("contact")) {
            MatchFixture::Dispatch(MatchFixture::Command(gcNewGame, bob->UniqueID, &f->link));
            QVERIFY(gGame);
            QCOMPARE(gOpponentProfile->UniqueID, bob->UniqueID);
        } else {
            const std::shared_ptr<UserProfile> carol =
                f->SeedPlayer(QStringLiteral("Carol"), QStringLiteral("Awaiting A Challenge"));
            auto command = MatchFixture::Command(gcNewGame, carol->UniqueID, &f->link);
            command.peerAddress = QStringLiteral("127.2.0.1");
            hv::StatementOutcomes statements;
            MatchFixture::Dispatch(command);
            QVERIFY(!gGame);
            QCOMPARE(statements.Count(hv::StatementOutcome::Done), 0);
        }
        // What was refused after the first line is told in one line when its
        // second is over, whatever the number of networks.
        const int folded = networks - 1 + (then == QLatin1String("stranger") ? 1 : 0);
        const QString line = QStringLiteral("%1 new games from %2 networks were refused").arg(folded).arg(folded);
        QTRY_VERIFY_WITH_TIMEOUT(f->Lines().contains(line), 3000);
        QCOMPARE(f->ColourOf(line), kRed);
        QTest::qWait(1200);
        QCOMPARE(f->LinesIn(kRed), 2);
    }

    // A lasting flood of strangers' new games has its folded lines come
    // further apart (one second, then two, then four), so that the dialogue
    // box keeps what else was written for longer; a quiet time brings the
    // one-second line back.
    void lastingRefusalsAreFoldedFurtherApart()
    {
        QElapsedTimer t;
        t.start();
        int n = 0;
        auto floodFor = [&](int ms) {
            const qint64 end = t.elapsed() + ms;
            while (t.elapsed() < end) {
                auto command = MatchFixture::Command(gcNewGame, CreateGUID(), &f->link);
                command.peerAddress = QStringLiteral("127.3.%1.9").arg(++n % 200);
                MatchFixture::Dispatch(command);
                QTest::qWait(50);
            }
        };
        // Lines at 0, 1 and 3 s; the next not before 7 s.
        floodFor(4500);
        QCOMPARE(f->LinesIn(kRed), 3);
        QVERIFY(!gGame);
        // After the last folded line's time and a quiet second, a refusal
        // has its own line at once.
        QTRY_COMPARE_WITH_TIMEOUT(f->LinesIn(kRed), 4, 5000);
        QTest::qWait(1100);
        const int before = f->LinesIn(kRed);
        floodFor(100);
        QCOMPARE(f->LinesIn(kRed), before + 1);
    }

    // With no match, a late command changes nothing and writes no line.
    void lateCommandsAreIgnored_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("payload");
        QTest::newRow("move") << gcMovePiece << "52,36";
        QTest::newRow("castling") << gcCastle << "60,62-63,61";
        QTest::newRow("check") << gcCheck << "";
        QTest::newRow("checkmate") << gcCheckMate << "";
        QTest::newRow("stalemate") << gcStaleMate << "";
        QTest::newRow("concession") << gcEndGame << "";
    }

    void lateCommandsAreIgnored()
    {
        QFETCH(int, type);
        QFETCH(QString, payload);
        const QStringList board = MatchFixture::Board();
        MatchFixture::Dispatch(MatchFixture::Command(type, payload, &f->link));
        QVERIFY(!gGame);
        QCOMPARE(MatchFixture::Board(), board);
        QVERIFY(!f->surface.IndicatorVisible(I::lblCheck));
        QVERIFY(!f->surface.IndicatorVisible(I::picCheckMate));
        QVERIFY(f->Lines().isEmpty());
        QCOMPARE(MatchFixture::StatusRow(f->me->UniqueID), QStringLiteral("Online"));
    }

    // A relayed match takes the challenger's match identifier; a relayed
    // command counts only when the opponent sent it for that match.
    void relayedCommandsCountOnlyForTheMatch_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("sender"); // "bob", "carol"
        QTest::addColumn<QString>("match");  // "same", "other", "none"
        QTest::newRow("move from another player") << int(gcMovePiece) << "52,36"
                                                  << "carol"
                                                  << "same";
        QTest::newRow("move for another match") << int(gcMovePiece) << "52,36"
                                                << "bob"
                                                << "other";
        QTest::newRow("move naming no match") << int(gcMovePiece) << "52,36"
                                              << "bob"
                                              << "none";
        QTest::newRow("concession for another match") << int(gcEndGame) << ""
                                                      << "bob"
                                                      << "other";
        QTest::newRow("checkmate for another match") << int(gcCheckMate) << ""
                                                     << "bob"
                                                     << "other";
    }
    void relayedCommandsCountOnlyForTheMatch()
    {
        QFETCH(int, type);
        QFETCH(QString, payload);
        QFETCH(QString, sender);
        QFETCH(QString, match);
        const QString matchID = CreateGUID();
        MatchFixture::Dispatch(
            MatchFixture::Command(gcNewGame, bob->UniqueID, nullptr, hv::CommandSource::Relay, bob->UniqueID, matchID));
        QVERIFY(gGame);
        QCOMPARE(gGame->Connection(), sckServer(0));
        QCOMPARE(gGame->GameID(), matchID);
        const std::shared_ptr<Game> game = gGame;
        const QStringList board = MatchFixture::Board();

        const QString from = sender == QLatin1String("bob")
                                 ? bob->UniqueID
                                 : f->SeedPlayer(QStringLiteral("Carol"), QStringLiteral("Online"))->UniqueID;
        const QString id = match == QLatin1String("same")    ? matchID
                           : match == QLatin1String("other") ? CreateGUID()
                                                             : QString();
        MatchFixture::Dispatch(MatchFixture::Command(type, payload, nullptr, hv::CommandSource::Relay, from, id));
        QCOMPARE(gGame, game);
        QCOMPARE(MatchFixture::Board(), board);
        QVERIFY(!f->surface.IndicatorVisible(I::picCheckMate));
        QCOMPARE(f->LinesIn(kRed), 1);

        // The opponent's own command for the match still counts.
        QFile::remove(hv::HintPagePath());
        MatchFixture::Dispatch(MatchFixture::Command(gcMovePiece, QStringLiteral("52,36"), nullptr,
                                                     hv::CommandSource::Relay, bob->UniqueID, matchID.toLower()));
        QCOMPARE(MatchFixture::PieceAt(36), QStringLiteral("Wp"));
        QVERIFY(gMyTurn);
        QVERIFY(!QFile::exists(hv::HintPagePath())); // no hint page after a relayed move
    }

    // Our challenger in a relayed match: the opponent's rows may name our
    // match identifier, or their client's own one; the first identifier they
    // carry holds for the rest of the match, and rows naming another are refused.
    void challengerHoldsToTheFirstMatchIdentifier_data()
    {
        QTest::addColumn<QString>("first"); // "theirs", "ours", "no identifier"
        QTest::addColumn<bool>("taken");
        QTest::newRow("the opponent's own identifier") << "theirs" << true;
        QTest::newRow("our own identifier") << "ours" << true;
        QTest::newRow("not of identifier form") << "no identifier" << false;
    }
    void challengerHoldsToTheFirstMatchIdentifier()
    {
        QFETCH(QString, first);
        QFETCH(bool, taken);
        f->StartAsWhite(bob, true);
        gMyTurn = false; // our first move has gone out
        const QString theirs = CreateGUID();
        const QString id = first == QLatin1String("theirs") ? theirs
                           : first == QLatin1String("ours") ? gGame->GameID()
                                                            : QStringLiteral("{not-an-identifier}");
        auto relayedMove = [this](const QString& payload, const QString& matchID) {
            gMyTurn = false;
            MatchFixture::Dispatch(MatchFixture::Command(gcMovePiece, payload, nullptr, hv::CommandSource::Relay,
                                                         bob->UniqueID, matchID));
        };
        relayedMove(QStringLiteral("12,28"), id);
        QCOMPARE(MatchFixture::PieceAt(28), taken ? QStringLiteral("Bp") : QString());
        QCOMPARE(gMyTurn, taken);
        QCOMPARE(f->LinesIn(kRed), taken ? 0 : 1);

        // Another identifier than the first one taken is refused (its red
        // line may be held back: one a second for one peer) ...
        relayedMove(QStringLiteral("11,27"), taken ? CreateGUID() : id);
        QCOMPARE(MatchFixture::PieceAt(27), QString());
        QVERIFY(!gMyTurn);
        QVERIFY(f->LinesIn(kRed) >= 1);
        // ... and the one taken still counts (the opponent's own when none was).
        const int red = f->LinesIn(kRed);
        relayedMove(QStringLiteral("11,27"), taken ? id.toLower() : theirs);
        QCOMPARE(MatchFixture::PieceAt(27), QStringLiteral("Bp"));
        QVERIFY(gMyTurn);
        QCOMPARE(f->LinesIn(kRed), red);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // Anyone who holds the clients' database account can write rows in the
    // opponent's name. A third party's row under an identifier of its own
    // that is ignored, refused or left waiting does not decide which
    // identifier the match holds to: the opponent's move under its own is
    // carried out, the third party's next row is refused, and the user is
    // told once that two writers use the opponent's name.
    void thirdPartyRowsDoNotPickTheMatchIdentifier_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("payload");
        QTest::newRow("check") << int(gcCheck) << "";
        QTest::newRow("checkmate") << int(gcCheckMate) << "";
        QTest::newRow("illegal move") << int(gcMovePiece) << "12,36";
        QTest::newRow("illegal castling") << int(gcCastle) << "4,6-7,5";
    }
    void thirdPartyRowsDoNotPickTheMatchIdentifier()
    {
        QFETCH(int, type);
        QFETCH(QString, payload);
        f->StartAsWhite(bob, true);
        gMyTurn = false; // our first move has gone out
        const QString theirs = CreateGUID();
        const QString forged = CreateGUID();
        auto relayed = [this](int command, const QString& text, const QString& matchID) {
            MatchFixture::Dispatch(
                MatchFixture::Command(command, text, nullptr, hv::CommandSource::Relay, bob->UniqueID, matchID));
        };
        const QString twoWriters =
            QStringLiteral("rows from two writers arrive in Bob's name; someone else can write in this match");

        relayed(type, payload, forged);
        QVERIFY(gGame);
        QCOMPARE(f->Lines().count(twoWriters), 0);
        relayed(gcMovePiece, QStringLiteral("12,28"), theirs);
        QCOMPARE(MatchFixture::PieceAt(28), QStringLiteral("Bp"));
        QVERIFY(gMyTurn);
        QCOMPARE(f->Lines().count(twoWriters), 1);
        QCOMPARE(f->ColourOf(twoWriters), kRed);
        // The third party's claim waited for a move; it does not follow the
        // opponent's and is not judged.
        QVERIFY(!f->surface.IndicatorVisible(I::picCheckMate));
        QVERIFY(!f->surface.IndicatorVisible(I::lblCheck));
        QVERIFY(!f->Lines().contains(QStringLiteral("The check announced by Bob does not stand on your board and "
                                                    "was ignored.")));

        // From now on the third party's rows are refused, also under our own
        // identifier (which this opponent does not write), the opponent's played.
        gMyTurn = false;
        for (const QString& id : {forged, gGame->GameID()}) {
            relayed(gcMovePiece, QStringLiteral("11,27"), id);
            QCOMPARE(MatchFixture::PieceAt(27), QString());
            QVERIFY(!gMyTurn);
        }
        relayed(gcMovePiece, QStringLiteral("11,27"), theirs);
        QCOMPARE(MatchFixture::PieceAt(27), QStringLiteral("Bp"));
        QVERIFY(gMyTurn);
        QCOMPARE(f->Lines().count(twoWriters), 1); // once a match
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The lines about what the current opponent sent are not counted with
    // other peers' lines: peers on ten networks cannot keep them from the
    // user.
    void opponentsLinesOutliveOtherPeers()
    {
        hv::InstallGameCommandDispatcher(); // the peer link learns the match's link from it
        const QString matchID = CreateGUID();
        MatchFixture::Dispatch(
            MatchFixture::Command(gcNewGame, bob->UniqueID, nullptr, hv::CommandSource::Relay, bob->UniqueID, matchID));
        QVERIFY(gGame);
        hv::ResetPeerReports();
        // The first is written; the others share its second and are folded.
        QVERIFY(hv::ReportPeerProblem(hv::PeerOf(QStringLiteral("10.0.1.1")), QStringLiteral("Line from network 1")));
        for (int network = 2; network <= 11; ++network)
            QVERIFY(!hv::ReportPeerProblem(hv::PeerOf(QStringLiteral("10.0.%1.1").arg(network)),
                                           QStringLiteral("Line from network %1").arg(network)));

        MatchFixture::Dispatch(MatchFixture::Command(gcMovePiece, QStringLiteral("52,20"), nullptr,
                                                     hv::CommandSource::Relay, bob->UniqueID, matchID));
        QCOMPARE(f->ColourOf(QStringLiteral("The move received from Bob is not a legal one and was ignored.")), kRed);
        QCOMPARE(f->LinesIn(kRed), 2);
        QTRY_VERIFY_WITH_TIMEOUT(
            f->Lines().contains(QStringLiteral("10 links or commands from 10 networks were closed or ignored")), 3000);
    }

    // Whatever a peer that is not the running match's makes us write (a
    // refused new game, for any reason, or a command it sent that was
    // ignored), 64 networks at once have one line at once and the rest told
    // in one folded line when the second is over: they cannot push the
    // opponent's lines out of the dialogue box.
    void strangersLinesShareOneFoldedLine_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("folded");
        const QString newGames = QStringLiteral("63 new games from 63 networks were refused");
        QTest::newRow("new games while a game is in progress") << "in progress" << newGames;
        QTest::newRow("new games that name no player") << "no player" << newGames;
        QTest::newRow("new games that name one of your own profiles") << "own" << newGames;
        QTest::newRow("malformed game commands")
            << "malformed" << "63 links or commands from 63 networks were closed or ignored";
        QTest::newRow("new games and malformed commands")
            << "mixed"
            << "48 new games were refused and 15 links or commands were closed or ignored, from 63 networks";
    }

    void strangersLinesShareOneFoldedLine()
    {
        QFETCH(QString, what);
        QFETCH(QString, folded);
        if (what == QLatin1String("in progress") || what == QLatin1String("mixed"))
            f->StartAsBlack(bob);
        const int red = f->LinesIn(kRed);
        for (int n = 0; n < 64; ++n) {
            const QString address = QStringLiteral("127.5.%1.9").arg(n);
            const bool malformed = what == QLatin1String("malformed") || (what == QLatin1String("mixed") && n % 4 == 0);
            if (malformed) {
                // As the peer link reports data it cannot read.
                hv::ReportPeerProblem(hv::PeerOf(address), QStringLiteral("Ignored a malformed game command from ") +
                                                               address + QStringLiteral(": |-MP-|x"));
                continue;
            }
            const QString payload = what == QLatin1String("no player") ? QStringLiteral("x")
                                    : what == QLatin1String("own")     ? f->me->UniqueID
                                                                       : CreateGUID();
            auto command = MatchFixture::Command(gcNewGame, payload, &f->otherLink);
            command.peerAddress = address;
            MatchFixture::Dispatch(command);
        }
        QCOMPARE(f->LinesIn(kRed), red + 1);
        QTRY_VERIFY_WITH_TIMEOUT(f->Lines().contains(folded), 3000);
        QCOMPARE(f->ColourOf(folded), kRed);
        QTest::qWait(1200);
        QCOMPARE(f->LinesIn(kRed), red + 2);
        if (what == QLatin1String("in progress") || what == QLatin1String("mixed"))
            QCOMPARE(gOpponentProfile->UniqueID, bob->UniqueID);
    }

    // A relayed match waits for the opponent's move: at each presence refresh
    // the opponent's row is read, and any status but "Playing In A Match"
    // is a lost opponent. The user may then concede on the opponent's turn.
    void relayedOpponentLostAtPresenceRefresh_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("lost");
        QTest::newRow("offline") << "Offline" << true;
        QTest::newRow("online") << "Online" << true;
        QTest::newRow("awaiting a challenge") << "Awaiting A Challenge" << true;
        QTest::newRow("playing") << "Playing In A Match" << false;
    }

    void relayedOpponentLostAtPresenceRefresh()
    {
        QFETCH(QString, status);
        QFETCH(bool, lost);
        MatchFixture::Dispatch(MatchFixture::Command(gcNewGame, bob->UniqueID, nullptr,
                                                     hv::CommandSource::Relay, bob->UniqueID, CreateGUID()));
        QVERIFY(gGame);
        QVERIFY(!gMyTurn);
        QVERIFY(!f->surface.IndicatorVisible(I::imgConcede));
        QCOMPARE(hvtest::OwnExec(QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = ? WHERE UniqueID = ?"),
                                 {status, bob->UniqueID}),
                 1);

        hv::MatchTurn::CheckOpponentPresence();
        hv::MatchTurn::CheckOpponentPresence(); // told once

        const QString line = QStringLiteral("The connection to Bob was lost.");
        QCOMPARE(f->Lines().count(line), lost ? 1 : 0);
        QCOMPARE(f->surface.IndicatorVisible(I::imgConcede), lost);
        const QString key = gGameResult->UniqueID();
        imgConcede_Click();
        QCOMPARE(!gGame, lost);
        if (lost) {
            QCOMPARE(MatchFixture::ResultCode(key), 4); // Black conceded
            QCOMPARE(MatchFixture::StatusRow(f->me->UniqueID), QStringLiteral("Online"));
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The server refuses the opponent's presence read (a right taken away):
    // that is no outage, so the user is told in its box, once a match,
    // however often the read is made; the next match tells again.
    void presenceReadRefusalToldOnceAMatch()
    {
#ifdef HV_TEST_ENGINE_POSTGRESQL
        const QString away = QStringLiteral("REVOKE SELECT ON T_HVUSERPROFILES FROM CURRENT_USER");
        const QString back = QStringLiteral("GRANT SELECT ON T_HVUSERPROFILES TO CURRENT_USER");
#else
        const QString away = QStringLiteral("ALTER TABLE T_HVUSERPROFILES RENAME TO T_HVUSERPROFILES_AWAY");
        const QString back = QStringLiteral("ALTER TABLE T_HVUSERPROFILES_AWAY RENAME TO T_HVUSERPROFILES");
#endif
        for (int match = 1; match <= 2; ++match) {
            MatchFixture::Dispatch(MatchFixture::Command(gcNewGame, bob->UniqueID, nullptr,
                                                         hv::CommandSource::Relay, bob->UniqueID, CreateGUID()));
            QVERIFY(gGame);
            QVERIFY(!gMyTurn);
            QVERIFY(hvtest::OwnExec(away) >= 0);
            const auto restore = qScopeGuard([&back] { hvtest::OwnExec(back); });
            for (int read = 0; read < 3; ++read)
                hv::MatchTurn::CheckOpponentPresence();
            QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), match);
            QVERIFY(gGame); // a refusal says nothing about the opponent
            QVERIFY(!f->surface.IndicatorVisible(I::imgConcede));
            hv::MatchTurn::MatchOver();
            hv::ReleaseGame();
        }
    }

    // A relayed opponent silent for the set time: one line, the concession
    // on the opponent's turn; a move that comes later is played as usual.
    void silentRelayedOpponent()
    {
        hv::SaveSetting(hv::setting::NetworkOpponentSilence, 1);
        const QString matchID = CreateGUID();
        MatchFixture::Dispatch(MatchFixture::Command(gcNewGame, bob->UniqueID, nullptr,
                                                     hv::CommandSource::Relay, bob->UniqueID, matchID));
        QVERIFY(gGame);
        const QString line = QStringLiteral("Bob has not answered for 1 second.  You can concede the match.");
        QTest::qWait(500);
        QVERIFY(!f->Lines().contains(line));
        QTRY_VERIFY_WITH_TIMEOUT(f->Lines().contains(line), 3000);
        QVERIFY(f->surface.IndicatorVisible(I::imgConcede));
        QVERIFY(!gMyTurn);

        MatchFixture::Dispatch(MatchFixture::Command(gcMovePiece, QStringLiteral("52,36"), nullptr,
                                                     hv::CommandSource::Relay, bob->UniqueID, matchID));
        QCOMPARE(MatchFixture::PieceAt(36), QStringLiteral("Wp"));
        QVERIFY(gMyTurn);
        QVERIFY(f->surface.IndicatorVisible(I::imgConcede));
        QCOMPARE(f->Lines().count(line), 1);
        hv::SaveSetting(hv::setting::NetworkOpponentSilence, 300);
    }

    // The silence is counted on both paths from the start of the opponent's
    // turn, and only a move starts it again: a direct opponent that sent its
    // new game and then nothing is caught, and so is one whose checks keep
    // coming. Nothing is counted while the main server fails or while a
    // statement waits for its answer (a stopped server is found failing only
    // when its time is up); once that ends, the count goes on.
    void silenceIsCountedUntilAMove_data()
    {
        QTest::addColumn<bool>("relayed");
        QTest::addColumn<Hold>("hold");
        QTest::newRow("direct link") << false << Hold::None;
        QTest::newRow("relay") << true << Hold::None;
        QTest::newRow("relay, main server failing") << true << Hold::ServerFails;
        QTest::newRow("relay, a statement waiting") << true << Hold::StatementWaits;
    }
    void silenceIsCountedUntilAMove()
    {
        QFETCH(bool, relayed);
        QFETCH(Hold, hold);
        hv::SaveSetting(hv::setting::NetworkOpponentSilence, 2);
        const auto restore = qScopeGuard([] {
            hv::SaveSetting(hv::setting::NetworkOpponentSilence, 300);
            MainServerFixture::UseEngine();
        });
        const QString matchID = CreateGUID();
        const auto source = relayed ? hv::CommandSource::Relay : hv::CommandSource::AcceptedLink;
        hv::SocketElement* element = relayed ? nullptr : &f->link;
        if (relayed)
            MatchFixture::Dispatch(MatchFixture::Command(gcNewGame, bob->UniqueID, nullptr, source, bob->UniqueID,
                                                         matchID));
        else
            f->StartAsBlack(bob);
        QVERIFY(gGame);
        QVERIFY(!gMyTurn);
        std::optional<hv::ServerWait> statement;
        if (hold == Hold::ServerFails) {
            // The periodic read finds the main server away.
            MainServerFixture::UseUnreachableServer();
            tmrCommandListener_Timer();
            QVERIFY(hv::MainServerFailing());
        } else if (hold == Hold::StatementWaits) {
            statement.emplace(); // as the statement runner holds it until the answer
        }
        const QString line = QStringLiteral("Bob has not answered for 2 seconds.  You can concede the match.");
        // A check every half second is not a move.
        for (int i = 0; i < 7; ++i) {
            QTest::qWait(500);
            if (hold == Hold::None)
                MatchFixture::Dispatch(MatchFixture::Command(gcCheck, {}, element, source, bob->UniqueID, matchID));
        }
        QCOMPARE(f->Lines().contains(line), hold == Hold::None);
        QCOMPARE(f->surface.IndicatorVisible(I::imgConcede), hold == Hold::None);
        if (hold != Hold::None) {
            // The server answers again, the statement ends: from then on the
            // silence counts.
            statement.reset();
            MainServerFixture::UseEngine();
            // The poll makes no statement until a probe of the server (on a
            // thread of its own) has got an answer.
            QTRY_VERIFY_WITH_TIMEOUT((tmrCommandListener_Timer(), !hv::MainServerFailing()), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(f->Lines().contains(line), 4000);
        }
        QVERIFY(!gMyTurn);
        QCOMPARE(f->Lines().count(line), 1);
    }

    void relayedNewGameMustNameItsSenderAndMatch_data()
    {
        QTest::addColumn<bool>("fromCarol");
        QTest::addColumn<QString>("matchID");
        QTest::newRow("another sender") << true << CreateGUID();
        QTest::newRow("no match") << false << QString();
        QTest::newRow("a match of no identifier form") << false << QStringLiteral("1' OR '1'='1");
    }
    void relayedNewGameMustNameItsSenderAndMatch()
    {
        QFETCH(bool, fromCarol);
        QFETCH(QString, matchID);
        const QString sender =
            fromCarol ? f->SeedPlayer(QStringLiteral("Carol"), QStringLiteral("Online"))->UniqueID : bob->UniqueID;
        MatchFixture::Dispatch(
            MatchFixture::Command(gcNewGame, bob->UniqueID, nullptr, hv::CommandSource::Relay, sender, matchID));
        QVERIFY(!gGame);
        QCOMPARE(f->LinesIn(kRed), 1);
    }
};

HV_TEST_MAIN(TestDispatcher)
#include "test_dispatcher.moc"
