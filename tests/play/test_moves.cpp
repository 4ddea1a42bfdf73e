// Carrying out moves on the board on screen: the move-list line, the log
// records, captures, promotion, castling, and what follows a move: check,
// checkmate, stalemate and the end of the match.
#include "GameBoard.h"
#include "GameCommandQueue.h"
#include "Game.h"
#include "GameBoardMoves.h"
#include "GameMove.h"
#include "GamePiece.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "MainServerFixture.h"
#include "MatchEnd.h"
#include "PeerLink.h"
#include "RichTextBox.h"
#include "Settings.h"
#include "PlayFixture.h"
#include "Sound.h"
#include "TestSupport.h"
#include "UserProfile.h"
#include "modChess.h"
#include "modFunctions.h"
#include "Wait.h"

#include <QTextCursor>
#include <QTextDocument>

using hvtest::MainServerFixture;
using hvtest::PlayFixture;
using I = hv::MainSurface::Indicator;
using T = hv::MainSurface::Timer;
using Op = PlayFixture::Op;


namespace {
const QString kEntry = QStringLiteral("GameBoard.MovePiece\r\n\r\n");
const QString kClosing = QStringLiteral("GameBoard.MovePiece - Finished\r\n\r\n");

QList<int> types(const QList<hvtest::SentCommand>& sent)
{
    QList<int> t;
    for (const auto& c : sent)
        t << c.type;
    return t;
}

// The colour of the last character of the first place the text stands in the box.
QColor colourOf(hv::RichTextBox& box, const QString& text)
{
    const QTextCursor c = box.document()->find(text);
    return c.isNull() ? QColor() : c.charFormat().foreground().color();
}

} // namespace

class TestMoves : public QObject {
    Q_OBJECT

    std::unique_ptr<PlayFixture> f;

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
    }

    void cleanupTestCase()
    {
        MainServerFixture::Stop();
    }

    void init()
    {
        hvtest::Boxes::Clear();
        MainServerFixture::UseEngine();
        gSoundsOn = false;
        f = std::make_unique<PlayFixture>();
    }

    void cleanup() { f.reset(); }

    // The common body of a move: plain move, capture, castlings, promotions.
    void bodyOfAMove_data()
    {
        QTest::addColumn<int>("team");
        QTest::addColumn<QStringList>("position"); // empty: the starting position
        QTest::addColumn<int>("castleFlag");       // 0 none, 1 BQ, 2 BK, 3 WQ, 4 WK
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("after"); // pieces that must stand there afterwards
        QTest::addColumn<QStringList>("emptied");
        QTest::addColumn<QList<double>>("stats"); // P1 kills, P1 sacs, P2 kills, P2 sacs

        QTest::newRow("white pawn e2-e4") << 1 << QStringList() << 0 << "e2" << "e4" << "W-Pa (E,2) to  (E,4)"
                                          << QStringList{"Wp e4"} << QStringList{"e2"}
                                          << QList<double>{0, 0, 0, 0};
        QTest::newRow("black knight takes") << 0 << QStringList{"Bk e8", "Bn g8", "Wp f6", "Wk e1"} << 0 << "g8"
                                            << "f6" << "B-Kn (G,8) tk Pa (F,6)" << QStringList{"Bn f6"}
                                            << QStringList{"g8"} << QList<double>{0, 1, 1, 0};
        QTest::newRow("white castles king side") << 1 << QStringList{"Wk e1", "Wr h1", "Bk e8"} << 4 << "e1" << "g1"
                                                 << "W- Castle" << QStringList{"Wk g1", "Wr f1"}
                                                 << QStringList{"e1", "h1"} << QList<double>{0, 0, 0, 0};
        QTest::newRow("black castles queen side") << 0 << QStringList{"Bk e8", "Br a8", "Wk e1"} << 1 << "e8" << "c8"
                                                  << "B- Castle" << QStringList{"Bk c8", "Br d8"}
                                                  << QStringList{"e8", "a8", "b8"} << QList<double>{0, 0, 0, 0};
        QTest::newRow("white pawn promotes") << 1 << QStringList{"Wk e1", "Wp a7", "Bk h5"} << 0 << "a7" << "a8"
                                             << "W-Pa (A,7) to  (A,8)" << QStringList{"Wq a8"} << QStringList{"a7"}
                                             << QList<double>{0, 0, 0, 0};
        QTest::newRow("white pawn takes and promotes")
            << 1 << QStringList{"Wk e1", "Wp a7", "Bn b8", "Bk h5"} << 0 << "a7" << "b8" << "W-Pa (A,7) tk Kn (B,8)"
            << QStringList{"Wq b8"} << QStringList{"a7"} << QList<double>{1, 0, 0, 1};
        QTest::newRow("black pawn promotes") << 0 << QStringList{"Bk e8", "Bp h2", "Wk a4"} << 0 << "h2" << "h1"
                                             << "B-Pa (H,2) to  (H,1)" << QStringList{"Bq h1"} << QStringList{"h2"}
                                             << QList<double>{0, 0, 0, 0};
    }

    void bodyOfAMove()
    {
        QFETCH(int, team);
        QFETCH(QStringList, position);
        QFETCH(int, castleFlag);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, line);
        QFETCH(QStringList, after);
        QFETCH(QStringList, emptied);
        QFETCH(QList<double>, stats);

        f->StartMatch(team);
        if (!position.isEmpty())
            f->SetPosition(position);
        bool* flags[] = {nullptr, &gCastleBlackQueenSide, &gCastleBlackKingSide, &gCastleWhiteQueenSide,
                         &gCastleWhiteKingSide};
        if (castleFlag)
            *flags[castleFlag] = true;
        // The destination's piece object is kept and shows the new values.
        const std::shared_ptr<GamePiece> landing = gGameBoard->Squares()[PlayFixture::IndexOf(to)]->Piece();
        f->MarkLog();
        QString dumpBefore = PrintGameBoard(gGameBoard);
        dumpBefore = dumpBefore.mid(dumpBefore.indexOf(QStringLiteral("\r\n"))); // without its time stamp

        f->Move(Op::Network, from, to, team);

        QCOMPARE(f->surface.moveList.Lines(), QStringList{line});
        QCOMPARE(f->surface.moveListScrolls, 1);
        for (const QString& piece : after) {
            const int index = PlayFixture::IndexOf(piece.mid(3));
            QCOMPARE(f->PieceAt(index), piece);
            QVERIFY(!gGameBoard->Squares()[index]->Piece()->IsFirstMove());
            QCOMPARE(f->surface.SquarePicture(index).toImage(), f->PictureOf(piece.left(2)).toImage());
        }
        QCOMPARE(landing.get(), gGameBoard->Squares()[PlayFixture::IndexOf(to)]->Piece().get());
        for (const QString& square : emptied) {
            const int index = PlayFixture::IndexOf(square);
            const GamePiece& p = *gGameBoard->Squares()[index]->Piece();
            QCOMPARE(p.PieceColor(), 2);
            QCOMPARE(p.PieceType(), 0);
            QCOMPARE(p.PieceName(), QString());
            QVERIFY(!p.IsFirstMove());
            QVERIFY(p.Image().isNull());
            QVERIFY(f->surface.SquarePicture(index).isNull());
        }
        QCOMPARE((QList<double>{gGameResult->Player1PieceKills(), gGameResult->Player1PieceSacs(),
                                gGameResult->Player2PieceKills(), gGameResult->Player2PieceSacs()}),
                 stats);
        QCOMPARE(team == 1 ? gGameResult->Player1GameMoves() : gGameResult->Player2GameMoves(), 1.0);
        QCOMPARE(team == 1 ? gGameResult->Player2GameMoves() : gGameResult->Player1GameMoves(), 0.0);
        QVERIFY(!gCastleBlackQueenSide && !gCastleBlackKingSide && !gCastleWhiteQueenSide && !gCastleWhiteKingSide);

        // Log: the entry record with the position before, the move record
        // (none for a castling), and the closing record with the position after.
        const QString log = f->LogSinceMark();
        QVERIFY(log.startsWith(kEntry));
        const bool castling = line.endsWith(QLatin1String("Castle"));
        QCOMPARE(log.count(kEntry + line + QStringLiteral("\r\n")), castling ? 0 : 1);
        QCOMPARE(log.count(kEntry), castling ? 1 : 2);
        const int closing = log.lastIndexOf(kClosing);
        QVERIFY(closing > 0);
        QString dumpAfter = PrintGameBoard(gGameBoard);
        dumpAfter = dumpAfter.mid(dumpAfter.indexOf(QStringLiteral("\r\n"))); // without its time stamp
        QVERIFY(log.mid(closing).endsWith(dumpAfter + QStringLiteral("\r\n")));
        // The entry record ends with the position before; the move record
        // follows it directly and comes before the closing record.
        const int entryStamp = log.indexOf(QStringLiteral("\r\n"), kEntry.size());
        QVERIFY(log.mid(entryStamp).startsWith(dumpBefore + QStringLiteral("\r\n")));
        if (!castling) {
            const int moveRecord = log.indexOf(kEntry + line + QStringLiteral("\r\n"));
            QCOMPARE(moveRecord, entryStamp + dumpBefore.size() + 2);
            QVERIFY(moveRecord < closing);
        }
        QVERIFY(!f->surface.busyCursor);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A castling flag left set from an earlier validation must not move a
    // rook for a move that is not that castling.
    void staleCastlingFlag_data()
    {
        QTest::addColumn<QStringList>("position");
        QTest::addColumn<int>("flag"); // 2 BK, 4 WK
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("rookStays");

        QTest::newRow("black flag, white pawn move")
            << QStringList() << 2 << "e2" << "e4" << "W-Pa (E,2) to  (E,4)" << "Br h8";
        QTest::newRow("own flag, king steps aside")
            << QStringList{"Wk e1", "Wr h1", "Bk e8", "Bp a7"} << 4 << "e1" << "e2" << "W-Ki (E,1) to  (E,2)" << "Wr h1";
    }

    void staleCastlingFlag()
    {
        QFETCH(QStringList, position);
        QFETCH(int, flag);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, line);
        QFETCH(QString, rookStays);

        f->StartMatch(1);
        if (!position.isEmpty())
            f->SetPosition(position);
        (flag == 2 ? gCastleBlackKingSide : gCastleWhiteKingSide) = true;
        const int rookSquare = PlayFixture::IndexOf(rookStays.mid(3));
        const int besideRook = rookSquare - 2; // where a castling would put it
        const QString besideBefore = f->PieceAt(besideRook);

        f->Move(Op::Network, from, to, 1);

        QCOMPARE(f->surface.moveList.Lines(), QStringList{line});
        QCOMPARE(f->PieceAt(rookSquare), rookStays);
        QCOMPARE(f->PieceAt(besideRook), besideBefore);
        QCOMPARE(f->PieceAt(PlayFixture::IndexOf(to)).left(2), from == QLatin1String("e1") ? QStringLiteral("Wk")
                                                                                             : QStringLiteral("Wp"));
    }

    // The opponent's castling is replayed as two plain moves, king first; a
    // flag of the opponent's colour must not make the king's move castle too
    // (the rook's own move would then lose the rook).
    void replayedCastlingIsTwoPlainMoves()
    {
        f->StartMatch(1);
        f->SetPosition({"Wk e1", "Wp a2", "Bk e8", "Br h8"});
        gCastleBlackKingSide = true;

        f->Move(Op::Network, "e8", "g8", 0);
        f->Move(Op::Network, "h8", "f8", 0);

        QCOMPARE(f->surface.moveList.Lines(), (QStringList{"B-Ki (E,8) to  (G,8)", "B-Ro (H,8) to  (F,8)"}));
        QCOMPARE(f->PieceAt(PlayFixture::IndexOf("g8")), QStringLiteral("Bk g8"));
        QCOMPARE(f->PieceAt(PlayFixture::IndexOf("f8")), QStringLiteral("Br f8"));
        QCOMPARE(f->PieceAt(PlayFixture::IndexOf("h8")), QString());
        QCOMPARE(f->PieceAt(PlayFixture::IndexOf("e8")), QString());
        QCOMPARE(gGameResult->Player2GameMoves(), 0.0); // the receiver counts it
        QVERIFY(f->sent.isEmpty());
    }

    // A move of no side (a colour other than 0 and 1) writes no line, no move
    // record and no statistics, yet the piece moves and the list scrolls.
    void moveOfNoSide()
    {
        f->StartMatch(1);
        f->SetPosition({"Wk e1", "Wn g1", "Bk e8", "Bp f3"});
        f->MarkLog();

        f->Move(Op::Network, "g1", "f3", 2);

        QVERIFY(f->surface.moveList.Lines().isEmpty());
        QCOMPARE(f->surface.moveListScrolls, 1);
        QCOMPARE(f->PieceAt(PlayFixture::IndexOf("f3")), QStringLiteral("Wn f3"));
        QCOMPARE(f->PieceAt(PlayFixture::IndexOf("g1")), QString());
        QCOMPARE(f->LogSinceMark().count(kEntry), 1); // the entry record only
        QVERIFY(f->LogSinceMark().contains(kClosing));
        QCOMPARE((QList<double>{gGameResult->Player1PieceKills(), gGameResult->Player1PieceSacs(),
                                gGameResult->Player2PieceKills(), gGameResult->Player2PieceSacs(),
                                gGameResult->Player1GameMoves(), gGameResult->Player2GameMoves()}),
                 (QList<double>{0, 0, 0, 0, 0, 0}));
    }

    // Back-rank mate by the local player of a network match.
    void checkmateByLocalMove()
    {
        f->StartMatch(1);
        f->SetPosition({"Wk g1", "Wr a1", "Bk g8", "Bp f7", "Bp g7", "Bp h7"});
        const QString key = gGameResult->UniqueID();
        const auto game = gGame;

        f->Move(Op::Network, "a1", "a8", 1);

        QCOMPARE(types(f->sent), QList<int>{4});
        QCOMPARE(hvtest::FirstOf(f->sent).gameID, game->GameID());
        QVERIFY(!hvtest::FirstOf(f->sent).relayed);
        QVERIFY(hv::MatchEndedByCheckMate());
        QVERIFY(f->surface.IndicatorVisible(I::picCheckMate));
        QVERIFY(!f->surface.IndicatorVisible(I::picStaleMate));
        QVERIFY(!f->surface.IndicatorVisible(I::lblOpponentInCheck));
        QCOMPARE(PlayFixture::ResultRows(key), 1);
        QCOMPARE(PlayFixture::ResultCode(key), 0);
        QCOMPARE(gGameResult->GetGameResult(), 0);
        QVERIFY(gGameResult->GameEndTime().isValid());
        QCOMPARE(gGameResult->Player1GameMoves(), 1.0);
        QCOMPARE(gGameResult->Player2GameMoves(), 1.0); // none counted: 0 becomes 1
        QVERIFY(f->AllSquaresEnabled(false));
        QVERIFY(!f->surface.TimerEnabled(T::tmrGame));
        QVERIFY(!f->surface.TimerEnabled(T::tmrMove));
        QCOMPARE(f->surface.StatusText(), QStringLiteral("Online"));
        QVERIFY(hv::LastMoveGaveCheck());
        QCOMPARE(gGame, game); // the caller ends the turn and releases the match

        const QString text = f->surface.dialogue.Text();
        const QString names = gOpponentProfile->UniqueUserName + QStringLiteral(" vs. ") + gMyProfile->UniqueUserName;
        const int sending = text.indexOf(QStringLiteral("Sending Game Results to Main Server... [") + names + "]");
        const int sentOk = text.indexOf(QStringLiteral("Game Results sent successfully."));
        const int status = text.indexOf(QStringLiteral("Updated ") + gMyProfile->UniqueUserName +
                                        QStringLiteral("'s status to Online."));
        QVERIFY(sending >= 0);
        QVERIFY(sentOk > sending);
        QVERIFY(status > sentOk);
        QCOMPARE(colourOf(f->surface.dialogue, QStringLiteral("Sending Game Results")), QColor(0, 0, 0));
        QCOMPARE(colourOf(f->surface.dialogue, QStringLiteral("Game Results sent successfully.")), QColor(0, 0, 255));
        QCOMPARE(colourOf(f->surface.dialogue, QStringLiteral("'s status to Online.")), QColor(0, 0, 255));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A check that is not mate. Network: the command once, the opponent's
    // label, sound 8, the turn given up. Human: the same without a command.
    // Engine: the local label, sound 6, the turn comes back. A discovered check
    // (the moved piece does not give it) is found by the scan all the same.
    void checkByLocalMove_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QStringList>("position");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("vTeam");
        QTest::addColumn<bool>("sounds");
        QTest::addColumn<QList<int>>("commands");
        QTest::addColumn<int>("label"); // the indicator shown
        QTest::addColumn<QList<int>>("heard");
        QTest::addColumn<bool>("turnAfter");

        const QStringList rookCheck{"Wk e1", "Wr a1", "Bk e8"};
        QTest::newRow("network, sounds off") << int(Op::Network) << rookCheck << "a1" << "a8" << 1 << false
                                             << QList<int>{3} << int(I::lblOpponentInCheck) << QList<int>{} << false;
        QTest::newRow("network, sounds on") << int(Op::Network) << rookCheck << "a1" << "a8" << 1 << true
                                            << QList<int>{3} << int(I::lblOpponentInCheck) << QList<int>{8} << false;
        QTest::newRow("network, discovered check")
            << int(Op::Network) << QStringList{"Wk a1", "Wr e1", "Wb e4", "Bk e8"} << "e4" << "b7" << 1 << true
            << QList<int>{3} << int(I::lblOpponentInCheck) << QList<int>{8} << false;
        QTest::newRow("human") << int(Op::Human) << rookCheck << "a1" << "a8" << 1 << true << QList<int>{}
                               << int(I::lblOpponentInCheck) << QList<int>{8} << false;
        QTest::newRow("engine") << int(Op::Engine) << QStringList{"Wk e1", "Wp a2", "Bk e8", "Br h8"} << "h8" << "h1"
                                << 0 << true << QList<int>{} << int(I::lblCheck) << QList<int>{6} << true;
    }

    void checkByLocalMove()
    {
        QFETCH(int, op);
        QFETCH(QStringList, position);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, vTeam);
        QFETCH(bool, sounds);
        QFETCH(QList<int>, commands);
        QFETCH(int, label);
        f->StartMatch(1, Op(op) != Op::Network);
        f->SetPosition(position);
        gMyTurn = Op(op) != Op::Engine; // the engine replies after the human's move
        f->surface.SetIndicatorVisible(I::picYourMOve, gMyTurn);
        QList<int> heard;
        Sound::SetDeviceCheck([] { return true; });
        hv::SetWaitFunction(hv::WaitKind::Sound, [&heard](int) { heard << gSound().LastStarted(); });
        gSoundsOn = sounds;

        f->Move(Op(op), from, to, vTeam);

        gSoundsOn = false;
        QCOMPARE(types(f->sent), commands);
        QVERIFY(f->surface.IndicatorVisible(I(label)));
        const I otherLabel = I(label) == I::lblCheck ? I::lblOpponentInCheck : I::lblCheck;
        QVERIFY(!f->surface.IndicatorVisible(otherLabel));
        QVERIFY(!hv::MatchHasEnded());
        QVERIFY(!f->surface.IndicatorVisible(I::picCheckMate));
        // The move operation leaves the turn to its caller (the match's turn).
        QCOMPARE(gMyTurn, Op(op) != Op::Engine);
        QCOMPARE(f->surface.IndicatorVisible(I::picYourMOve), Op(op) != Op::Engine);
        QVERIFY(!gInCheck); // the caller's to set from the finding
        QVERIFY(hv::LastMoveGaveCheck());
        QVERIFY(f->AllSquaresEnabled(true));
        QVERIFY(f->surface.TimerEnabled(T::tmrGame));
        QCOMPARE(PlayFixture::ResultRows(gGameResult->UniqueID()), 0);
        QTEST(heard, "heard");
    }

    // Checkmate and stalemate in each variant: the command (network only),
    // the end picture, the result code, and where the ending sound falls: the
    // network variant sounds before the upload, the other two once the board
    // is locked; the clocks stop after it, then the status sound.
    void matchEndings_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("team");
        QTest::addColumn<QStringList>("position");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("vTeam");
        QTest::addColumn<bool>("checkMate");
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<int>>("commands");
        QTest::addColumn<bool>("lockedAtEndSound");

        const QStringList whiteMates{"Wk g1", "Wr a1", "Bk g8", "Bp f7", "Bp g7", "Bp h7"};
        const QStringList blackMates{"Bk g8", "Br a8", "Wk g1", "Wp f2", "Wp g2", "Wp h2"};
        const QStringList whiteStalemates{"Wk f7", "Wq g5", "Bk h8"};
        const QStringList blackStalemates{"Wk h1", "Bk f2", "Bq g4"};
        QTest::newRow("network, white mates") << int(Op::Network) << 1 << whiteMates << "a1" << "a8" << 1 << true << 0
                                              << QList<int>{4} << false;
        QTest::newRow("network, black mates") << int(Op::Network) << 0 << blackMates << "a8" << "a1" << 0 << true << 1
                                              << QList<int>{4} << false;
        QTest::newRow("network, stalemate") << int(Op::Network) << 1 << whiteStalemates << "g5" << "g6" << 1 << false
                                            << 2 << QList<int>{6} << false;
        QTest::newRow("human mates") << int(Op::Human) << 1 << whiteMates << "a1" << "a8" << 1 << true << 0
                                     << QList<int>{} << true;
        QTest::newRow("human stalemates") << int(Op::Human) << 1 << whiteStalemates << "g5" << "g6" << 1 << false << 2
                                          << QList<int>{} << true;
        QTest::newRow("engine mates") << int(Op::Engine) << 1 << QStringList{"Wk h1", "Wp g2", "Wp h2", "Bk e8", "Br a8"}
                                      << "a8" << "a1" << 0 << true << 1 << QList<int>{} << true;
        QTest::newRow("engine stalemates") << int(Op::Engine) << 1 << blackStalemates << "g4" << "g3" << 0 << false
                                           << 2 << QList<int>{} << true;
    }

    void matchEndings()
    {
        QFETCH(int, op);
        QFETCH(int, team);
        QFETCH(QStringList, position);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, vTeam);
        QFETCH(bool, checkMate);
        QFETCH(QList<int>, commands);
        QFETCH(bool, lockedAtEndSound);
        f->StartMatch(team, Op(op) != Op::Network);
        f->SetPosition(position);
        gMyTurn = Op(op) != Op::Engine; // the engine replies after the human's move
        f->surface.SetIndicatorVisible(I::picYourMOve, gMyTurn);
        const QString key = gGameResult->UniqueID();
        struct Heard {
            int sound;
            bool locked;
            bool rowWritten;
            bool clocksRunning;
        };
        QList<Heard> heard;
        Sound::SetDeviceCheck([] { return true; });
        hv::SetWaitFunction(hv::WaitKind::Sound, [&](int) {
            heard << Heard{gSound().LastStarted(), f->AllSquaresEnabled(false),
                           PlayFixture::ResultRows(key) == 1, f->surface.TimerEnabled(T::tmrGame)};
        });
        gSoundsOn = true;

        f->Move(Op(op), from, to, vTeam);

        gSoundsOn = false;
        QCOMPARE(types(f->sent), commands);
        QCOMPARE(hv::MatchEndedByCheckMate(), checkMate);
        QCOMPARE(hv::MatchEndedByStaleMate(), !checkMate);
        QCOMPARE(f->surface.IndicatorVisible(I::picCheckMate), checkMate);
        QCOMPARE(f->surface.IndicatorVisible(I::picStaleMate), !checkMate);
        QVERIFY(!f->surface.IndicatorVisible(I::lblOpponentInCheck));
        QVERIFY(!f->surface.IndicatorVisible(I::lblCheck));
        QTEST(PlayFixture::ResultCode(key), "code");
        QCOMPARE(gMyTurn, Op(op) != Op::Engine); // the caller ends the turn
        QVERIFY(f->AllSquaresEnabled(false));
        QVERIFY(!f->surface.TimerEnabled(T::tmrGame));
        QVERIFY(!f->surface.TimerEnabled(T::tmrMove));
        QCOMPARE(f->surface.StatusText(), QStringLiteral("Online"));

        QCOMPARE(heard.size(), 2);
        QCOMPARE(heard.at(0).sound, checkMate ? 7 : 9);
        QCOMPARE(heard.at(0).locked, lockedAtEndSound);
        QCOMPARE(heard.at(0).rowWritten, lockedAtEndSound);
        QVERIFY(heard.at(0).clocksRunning);
        QCOMPARE(heard.at(1).sound, 2); // the status sound, clocks stopped
        QVERIFY(!heard.at(1).clocksRunning);

        // The announcement of the upload is made for a checkmate only.
        const QString text = f->surface.dialogue.Text();
        QCOMPARE(text.contains(QStringLiteral("Sending Game Results to Main Server... [")), checkMate);
        QVERIFY(text.contains(QStringLiteral("Game Results sent successfully.")));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A new match set up while the end of the last one waits (during the
    // checkmate command, which may go through the relay and retry, or during
    // the checkmate sound) keeps its board, clocks and status and has not
    // ended; the old match's row is still written.
    void newMatchDuringTheEndIsLeftAlone_data()
    {
        QTest::addColumn<bool>("duringCommand");
        QTest::newRow("during the command") << true;
        QTest::newRow("during the sound") << false;
    }

    void newMatchDuringTheEndIsLeftAlone()
    {
        QFETCH(bool, duringCommand);
        f->StartMatch(1);
        f->SetPosition({"Wk g1", "Wr a1", "Bk g8", "Bp f7", "Bp g7", "Bp h7"});
        const QString key = gGameResult->UniqueID();
        Sound::SetDeviceCheck([] { return false; });
        std::shared_ptr<Game> next;
        const auto setUpNext = [&] {
            if (next)
                return;
            next = std::make_shared<Game>();
            gGame = next;
            gGameBoard->UnLockBoard();
            f->surface.SetTimerEnabled(T::tmrGame, true);
            f->surface.SetTimerEnabled(T::tmrMove, true);
        };
        // The sounds' waits are instant in both rows.
        if (duringCommand)
            hv::SetGameCommandSender(
                [&](hv::SocketElement*, int, bool, const QString&, const QString&) {
                    setUpNext();
                    return hv::CommandSend::Sent;
                });
        hv::SetWaitFunction(hv::WaitKind::Sound, [&](int) {
            if (!duringCommand)
                setUpNext();
        });
        gSoundsOn = true;
        f->Move(Op::Network, "a1", "a8", 1);
        gSoundsOn = false;

        QVERIFY(next);
        QCOMPARE(PlayFixture::ResultCode(key), 0);
        QCOMPARE(hv::CurrentMatchEnding(), hv::MatchEnding::None); // the new match has not ended
        if (duringCommand)
            QVERIFY(!f->surface.IndicatorVisible(I::picCheckMate));
        QVERIFY(f->AllSquaresEnabled(true));
        QVERIFY(f->surface.TimerEnabled(T::tmrGame));
        QVERIFY(f->surface.TimerEnabled(T::tmrMove));
        QCOMPARE(f->surface.StatusText(), QStringLiteral("Playing In A Match"));
    }

    // A command that arrives while a move waits (here: during its sound) is
    // handled only once the move is complete.
    void commandDuringAMoveWaitsForIt()
    {
        f->StartMatch(1);
        f->SetPosition({"Wk e1", "Wr a1", "Bk e8"});
        Sound::SetDeviceCheck([] { return false; });
        int handled = 0;
        bool closedFirst = false;
        hv::SetWaitFunction(hv::WaitKind::Sound, [&](int) {
            hv::GameCommandQueue::Submit([&] {
                ++handled;
                closedFirst = f->LogSinceMark().contains(kClosing);
            });
        });
        gSoundsOn = true;
        f->MarkLog();
        f->Move(Op::Network, "a1", "a8", 1);
        gSoundsOn = false;
        QCOMPARE(handled, 1);
        QVERIFY(closedFirst);
        QVERIFY(!hv::GameCommandQueue::IsBusy());
    }

    // A quiet move: the tidy-up hides the end pictures left from an earlier
    // match and, in the network and human variants, the local check label
    // (the local player has just moved out of check); then the turn changes
    // hands: given up after the local move, given back after the engine's.
    void quietMoveHidesCheckLabel_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("vTeam");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("checkLabelAfter");
        QTest::addColumn<bool>("turnAfter");
        QTest::newRow("network") << int(Op::Network) << "g1" << "f3" << 1 << "W-Kn (G,1) to  (F,3)" << false << false;
        QTest::newRow("human") << int(Op::Human) << "g1" << "f3" << 1 << "W-Kn (G,1) to  (F,3)" << false << false;
        QTest::newRow("engine") << int(Op::Engine) << "b8" << "c6" << 0 << "B-Kn (B,8) to  (C,6)" << true << true;
    }

    void quietMoveHidesCheckLabel()
    {
        QFETCH(int, op);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, vTeam);
        QFETCH(QString, line);
        f->StartMatch(1, Op(op) != Op::Network);
        f->surface.SetIndicatorVisible(I::lblCheck, true);
        f->surface.SetIndicatorVisible(I::picCheckMate, true);
        f->surface.SetIndicatorVisible(I::picStaleMate, true);
        gMyTurn = Op(op) != Op::Engine;
        f->surface.SetIndicatorVisible(I::picYourMOve, gMyTurn);

        f->Move(Op(op), from, to, vTeam);

        QTEST(f->surface.IndicatorVisible(I::lblCheck), "checkLabelAfter");
        QVERIFY(!f->surface.IndicatorVisible(I::picCheckMate));
        QVERIFY(!f->surface.IndicatorVisible(I::picStaleMate));
        QVERIFY(!hv::MatchHasEnded());
        // The move operation leaves the turn to its caller (the match's turn).
        QCOMPARE(gMyTurn, Op(op) != Op::Engine);
        QCOMPARE(f->surface.IndicatorVisible(I::picYourMOve), Op(op) != Op::Engine);
        QVERIFY(f->sent.isEmpty());
        QCOMPARE(f->surface.moveList.Lines(), QStringList{line});
        QCOMPARE(PlayFixture::ResultRows(gGameResult->UniqueID()), 0);
    }

    // The engine's reply mates the human: code 1, the turn stays with nobody.
    void checkmateByEngine()
    {
        f->StartMatch(1, true);
        f->SetPosition({"Wk h1", "Wp g2", "Wp h2", "Bk e8", "Br a8"});
        const QString key = gGameResult->UniqueID();
        gMyTurn = false; // the human has just moved
        f->surface.SetIndicatorVisible(I::picYourMOve, false);

        f->Move(Op::Engine, "a8", "a1", 0);

        QVERIFY(f->sent.isEmpty());
        QVERIFY(hv::MatchEndedByCheckMate());
        QVERIFY(f->surface.IndicatorVisible(I::picCheckMate));
        QCOMPARE(PlayFixture::ResultCode(key), 1);
        QCOMPARE(gGameResult->Player2GameMoves(), 1.0);
        QVERIFY(!gMyTurn);
        QVERIFY(!f->surface.IndicatorVisible(I::picYourMOve));
        QVERIFY(f->AllSquaresEnabled(false));
        QVERIFY(!f->surface.TimerEnabled(T::tmrGame));
        QCOMPARE(f->surface.StatusText(), QStringLiteral("Online"));
    }

    // The engine gives check: the move reports it (the match's turn then
    // marks the local king in check, so that castling generation refuses to
    // castle out of it) and shows the label; the turn is the caller's.
    void checkByEngineIsReported()
    {
        f->StartMatch(1, true);
        f->SetPosition({"Wk h1", "Wp g2", "Bk e8", "Br a8"});
        gMyTurn = false;
        f->surface.SetIndicatorVisible(I::picYourMOve, false);

        f->Move(Op::Engine, "a8", "a1", 0);

        QVERIFY(hv::LastMoveGaveCheck());
        QVERIFY(!gInCheck);
        QVERIFY(f->surface.IndicatorVisible(I::lblCheck));
        QVERIFY(!hv::MatchHasEnded());
        QVERIFY(!gMyTurn);
        QVERIFY(!f->surface.IndicatorVisible(I::picYourMOve));
        QVERIFY(f->sent.isEmpty());
        QCOMPARE(PlayFixture::ResultRows(gGameResult->UniqueID()), 0);
    }

    // Only the two kings left. The client whose move it was ends the match as a
    // stalemate, tells the opponent and writes the row; the client replaying
    // that move decides nothing (it learns of the end from the command).
    void bareKings_data()
    {
        QTest::addColumn<int>("team");
        QTest::addColumn<bool>("ends");
        QTest::newRow("mover's client") << 1 << true;
        QTest::newRow("replaying client") << 0 << false;
    }

    void bareKings()
    {
        QFETCH(int, team);
        QFETCH(bool, ends);
        f->StartMatch(team);
        f->SetPosition({"Wk e1", "Bk e8", "Bp d2"});
        const QString key = gGameResult->UniqueID();
        const int rowsBefore = PlayFixture::ResultRowCount();

        f->Move(Op::Network, "e1", "d2", 1);

        QCOMPARE(f->surface.moveList.Lines(), QStringList{"W-Ki (E,1) tk Pa (D,2)"});
        QCOMPARE(gGameResult->Player1PieceKills(), 1.0);
        QCOMPARE(gGameResult->Player2PieceSacs(), 1.0);
        QCOMPARE(types(f->sent), ends ? QList<int>{6} : QList<int>{});
        QCOMPARE(hv::MatchEndedByStaleMate(), ends);
        QCOMPARE(f->surface.IndicatorVisible(I::picStaleMate), ends);
        QCOMPARE(PlayFixture::ResultRowCount(), rowsBefore + (ends ? 1 : 0));
        QCOMPARE(PlayFixture::ResultRows(key), ends ? 1 : 0);
        if (ends)
            QCOMPARE(PlayFixture::ResultCode(key), 2);
        // A replayed move is counted by its receiver, not here.
        QCOMPARE(gGameResult->Player1GameMoves(), ends ? 1.0 : 0.0);
        QCOMPARE(f->AllSquaresEnabled(false), ends);
    }

    // The upload fails: the failure text, and the match still ends cleanly.
    void failedUpload()
    {
        f->StartMatch(1);
        f->SetPosition({"Wk g1", "Wr a1", "Bk g8", "Bp f7", "Bp g7", "Bp h7"});
        // A row under the same key is there already: the insert is refused.
        QVERIFY(hvtest::OwnExec(QStringLiteral("INSERT INTO T_HVGAMERESULTS (UniqueID) VALUES (?)"),
                                {gGameResult->UniqueID()}) == 1);
        // The address that ends the text is configuration.
        const QString mailbox = hv::SupportMailbox();
        QVERIFY(!mailbox.isEmpty()); // there is a default
        hv::SaveSetting(hv::setting::MainServerSupportEmail, QStringLiteral("results@club.test"));

        f->Move(Op::Network, "a1", "a8", 1);

        hv::SaveSetting(hv::setting::MainServerSupportEmail, mailbox);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        const QString text = f->surface.dialogue.Text();
        const QString failure = QStringLiteral(
            "Could not send Game Results to Main Server.  Please email your move list to results@club.test");
        QVERIFY(text.contains(failure + QStringLiteral("\r\n")));
        QCOMPARE(colourOf(f->surface.dialogue, failure), QColor(255, 0, 0));
        QVERIFY(!text.contains(QStringLiteral("Game Results sent successfully.")));
        QVERIFY(hv::MatchEndedByCheckMate());
        QVERIFY(f->AllSquaresEnabled(false));
        QVERIFY(!f->surface.TimerEnabled(T::tmrGame));
        QVERIFY(!f->surface.TimerEnabled(T::tmrMove));
        QCOMPARE(f->surface.StatusText(), QStringLiteral("Online"));
        QVERIFY(text.indexOf(QStringLiteral("'s status to Online.")) > text.indexOf(failure));
        QVERIFY(!f->surface.busyCursor);
    }

    // The status cannot be set back (the user's row is gone): the red text,
    // the status label keeps its caption, and the match has ended all the same.
    void failedStatusUpdate()
    {
        f->StartMatch(1);
        f->SetPosition({"Wk g1", "Wr a1", "Bk g8", "Bp f7", "Bp g7", "Bp h7"});
        QCOMPARE(
            hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVUSERPROFILES WHERE UniqueID = ?"), {gMyProfile->UniqueID}),
            1);

        f->Move(Op::Network, "a1", "a8", 1);

        const QString failure =
            QStringLiteral("Could not update ") + gMyProfile->UniqueUserName + QStringLiteral("'s status to Online.");
        QVERIFY(f->surface.dialogue.Text().contains(failure));
        QCOMPARE(colourOf(f->surface.dialogue, failure), QColor(255, 0, 0));
        QVERIFY(!f->surface.dialogue.Text().contains(QStringLiteral("Updated ")));
        QCOMPARE(f->surface.StatusText(), QStringLiteral("Playing In A Match"));
        QCOMPARE(PlayFixture::ResultCode(gGameResult->UniqueID()), 0);
        QVERIFY(hv::MatchEndedByCheckMate());
        QVERIFY(f->AllSquaresEnabled(false));
        QVERIFY(!f->surface.TimerEnabled(T::tmrGame));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The ending belongs to its match: a new match starts with none, and the
    // pictures follow the state.
    void endingBelongsToItsMatch()
    {
        f->StartMatch(1);
        hv::SetMatchEnding(hv::MatchEnding::StaleMate, &f->surface);
        QVERIFY(hv::MatchEndedByStaleMate());
        QVERIFY(f->surface.IndicatorVisible(I::picStaleMate));
        hv::ReleaseGame();
        QVERIFY(hv::MatchEndedByStaleMate()); // still so after the match is released
        f->StartMatch(1);
        QCOMPARE(hv::CurrentMatchEnding(), hv::MatchEnding::None);
        hv::SetMatchEnding(hv::MatchEnding::None, &f->surface);
        QVERIFY(!f->surface.IndicatorVisible(I::picStaleMate));
        QVERIFY(!f->surface.IndicatorVisible(I::picCheckMate));
    }

    // Without a current match nothing is moved; the standard box names the
    // operation.
    void noMatchIsReported()
    {
        f->StartMatch(1);
        gGame.reset();
        f->Move(Op::Human, "e2", "e4", 1);
        QCOMPARE(f->PieceAt(PlayFixture::IndexOf("e2")), QStringLiteral("Wp e2"));
        QVERIFY(f->surface.moveList.Lines().isEmpty());
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().startsWith(QStringLiteral("There was an error in GameBoard - MovePiece_SinglePlayer: 91")));
        QVERIFY(!f->surface.busyCursor);
    }
};

HV_TEST_MAIN(TestMoves)
#include "test_moves.moc"
