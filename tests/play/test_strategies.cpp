// Recorded moves on the main server (the embedded SQLite file and PostgreSQL)
// and the hint page written from them.
#include "FakeSurface.h"
#include "Folders.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "GameStrategies.h"
#include "GameStrategy.h"
#include "HintPage.h"
#include "MainServerFixture.h"
#include "PlayFixture.h"
#include "ServerRows.h"
#include "Settings.h"
#include "Sound.h"
#include "TestSupport.h"
#include "Wait.h"
#include "modChess.h"
#include "modFunctions.h"

#include <QDir>
#include <QFile>

using hvtest::MainServerFixture;
using hvtest::PlayFixture;

namespace {

// Fixed ids that save writes on every row, so insertWritesTheCellsOfEachSquare can read them back.
const QString kMatch = QStringLiteral("{0B8C3F0E-5B7A-4C36-9E0C-2D1A7F6B9A01}");
const QString kPlayer = QStringLiteral("{DFCE7041-1A90-48CE-9211-5E781CBC1D29}");

// An empty result from OwnValue becomes an invalid QVariant, whose toString is empty and toInt is
// 0.
QVariant singleValue(const QString& sql, const QVariantList& values)
{
    return hvtest::OwnValue(sql, values).value_or(QVariant());
}

// A file that cannot be opened reads as an empty array, so a missing page fails at the comparison
// and not here.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The tests share one FakeSurface and one starting board built in initTestCase; init resets
// program state and the server connection and empties T_HVSTRATEGIES before each test.
class TestStrategies : public QObject {
    Q_OBJECT

    FakeSurface surface;
    // The starting position is never shifted; tests that need another position clone it first.
    std::shared_ptr<GameBoard> start;

    // Init's result is not checked here; initTestCase checks the first board it builds with
    // HasSquares.
    std::shared_ptr<GameBoard> newStartingBoard()
    {
        auto board = std::make_shared<GameBoard>();
        board->Init(&surface, surface.imgPieces());
        return board;
    }

    // Saves under kMatch and kPlayer; the description defaults to empty.
    static bool save(const std::shared_ptr<GameBoard>& board, const QString& move, const QString& description = {})
    {
        return GameStrategy().SaveGameStrategyToMainServer(board, kMatch, kPlayer, description, move);
    }

    // Moves are listed in the order Strategies holds them, which the lookup tests compare against.
    static QStringList movesOf(const GameStrategies& found)
    {
        QStringList moves;
        for (const auto& s : found.Strategies)
            moves << s->TheMove();
        return moves;
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
        surface.FillPieceImages();
        // The surface becomes the program's main surface for every test and is unset in
        // cleanupTestCase.
        hv::mainSurface = &surface;
        start = newStartingBoard();
        QVERIFY(start->HasSquares());
    }

    void cleanupTestCase()
    {
        hv::mainSurface = nullptr;
        gGameBoard.reset();
        MainServerFixture::Stop();
    }

    void init()
    {
        hvtest::ResetProgramState(&surface);
        // Chosen again before each test, so the switch lookupOnUnreachableServerReports makes does
        // not carry into later tests.
        MainServerFixture::UseEngine();
        // OwnExec gives a negative count on failure; any count of zero or more is accepted.
        QVERIFY(hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVSTRATEGIES")) >= 0);
    }

    void insertWritesTheCellsOfEachSquare_data()
    {
        // Each row gives a square index and the text expected in its OBC_I column after one save
        // from the starting position.
        QTest::addColumn<int>("square");
        QTest::addColumn<QString>("cell");
        QTest::newRow("a8 black rook") << 0 << "0,4,0";
        QTest::newRow("e8 black king") << 4 << "4,6,0";
        QTest::newRow("e7 black pawn") << 12 << "12,1,0";
        QTest::newRow("e4 empty") << 36 << "36,0,2";
        QTest::newRow("e1 white king") << 60 << "60,6,1";
        QTest::newRow("h1 white rook") << 63 << "63,4,1";
    }

    void insertWritesTheCellsOfEachSquare()
    {
        QFETCH(int, square);
        QFETCH(QString, cell);
        // The cells are those of the board passed in, the starting one, so square 36 is written as
        // empty although the move goes there.
        QVERIFY(save(start, QStringLiteral("52,36")));
        // The column is named from the index: square 12 is read from OBC_I12.
        QCOMPARE(singleValue(QStringLiteral("SELECT OBC_I%1 FROM T_HVSTRATEGIES").arg(square), {}).toString(), cell);
        const auto rs = RunSQL(QStringLiteral("SELECT MatchUniqueID, PlayerThatMovedUniqueID, Description, "
                                              "FutureUse1, FutureUse2, FutureUse3, TheMove, PositionKey "
                                              "FROM T_HVSTRATEGIES"));
        QVERIFY(rs && rs->RecordCount() == 1);
        rs->MoveFirst();
        QCOMPARE(rs->Fields(QStringLiteral("MatchUniqueID")).toString(), kMatch);
        QCOMPARE(rs->Fields(QStringLiteral("PlayerThatMovedUniqueID")).toString(), kPlayer);
        QCOMPARE(rs->Fields(QStringLiteral("TheMove")).toString(), QStringLiteral("52,36"));
        // Columns that save has no value for are stored as empty text.
        for (const char* empty : {"Description", "FutureUse1", "FutureUse2", "FutureUse3"})
            QCOMPARE(rs->Fields(QLatin1String(empty)).toString(), QString());
        QCOMPARE(rs->Fields(QStringLiteral("PositionKey")).toString(), hv::PositionKey(start));
    }

    void positionKeyTellsPositionsApart()
    {
        auto moved = start->CloneGameBoard();
        // A clone has the same key as its source, and the starting board's key is 128 characters
        // long.
        QCOMPARE(hv::PositionKey(moved), hv::PositionKey(start));
        QCOMPARE(hv::PositionKey(start).size(), 128);
        PlayFixture::Shift(moved, 52, 36);
        QVERIFY(hv::PositionKey(moved) != hv::PositionKey(start));
        // A board never set up by Init gives an empty key.
        QVERIFY(hv::PositionKey(std::make_shared<GameBoard>()).isEmpty());
    }

    void insertKeepsQuotesAndMarkupAsData()
    {
        // Quotes, a statement end, a comment marker and markup must come back exactly as saved,
        // showing they were stored as a value.
        const QString hostile = QStringLiteral("it's '); DROP TABLE T_HVSTRATEGIES; -- <b>");
        QVERIFY(save(start, QStringLiteral("52,36"), hostile));
        GameStrategies found;
        QVERIFY(found.GetGameStrategiesFromMainServer(start, 1));
        QCOMPARE(found.Strategies.size(), 1);
        QCOMPARE(found.Strategies.at(0)->Description(), hostile);
    }

    void insertWithoutPositionFails()
    {
        // A board without squares cannot be saved: one critical box from the save, and no row
        // written.
        QVERIFY(!save(std::make_shared<GameBoard>(), QStringLiteral("52,36")));
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().contains(QLatin1String("GameStrategy - SaveGameStrategyToMainServer")));
        QCOMPARE(singleValue(QStringLiteral("SELECT COUNT(*) FROM T_HVSTRATEGIES"), {}).toInt(), 0);
    }

    void lookupKeepsOneRecordPerMoveInRowOrder()
    {
        QVERIFY(save(start, QStringLiteral("52,36")));
        // With its spaces trimmed this is the first move again; only the row saved first is kept,
        // which is why the first record's description is empty and not "second".
        QVERIFY(save(start, QStringLiteral(" 52,36 "), QStringLiteral("  second  ")));
        // Descriptions come back trimmed: "Queen's pawn" without the spaces.
        QVERIFY(save(start, QStringLiteral("51,35"), QStringLiteral("  Queen's pawn  ")));
        auto other = start->CloneGameBoard();
        PlayFixture::Shift(other, 52, 36);
        QVERIFY(save(other, QStringLiteral("12,28")));

        GameStrategies found;
        QVERIFY(found.GetGameStrategiesFromMainServer(start, 0)); // the colour is not consulted
        QCOMPARE(movesOf(found), (QStringList{QStringLiteral("52,36"), QStringLiteral("51,35")}));
        QCOMPARE(found.Strategies.at(0)->Description(), QString());
        QCOMPARE(found.Strategies.at(1)->Description(), QStringLiteral("Queen's pawn"));
        // The lookup does not fill MatchUniqueID.
        QVERIFY(found.Strategies.at(0)->MatchUniqueID().isEmpty());

        GameStrategies afterE4;
        QVERIFY(afterE4.GetGameStrategiesFromMainServer(other, 1));
        QCOMPARE(movesOf(afterE4), QStringList{QStringLiteral("12,28")});
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void lookupOfUnknownPositionFindsNothing()
    {
        QVERIFY(save(start, QStringLiteral("52,36")));
        auto unknown = start->CloneGameBoard();
        // Moving 57 to 42 gives a position nothing was saved from; finding nothing returns false
        // but shows no box.
        PlayFixture::Shift(unknown, 57, 42);
        GameStrategies found;
        QVERIFY(!found.GetGameStrategiesFromMainServer(unknown, 1));
        QVERIFY(found.Strategies.isEmpty());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A row whose key does not agree with its cells (written by some other
    // client) is not taken for the position its key names.
    void lookupChecksTheCellsAsWellAsTheKey()
    {
        QVERIFY(save(start, QStringLiteral("52,36")));
        // Only cell 36 changes and the key stays; the lookup must still reject the row.
        QCOMPARE(hvtest::OwnExec(QStringLiteral("UPDATE T_HVSTRATEGIES SET OBC_I36 = '36,1,1'")), 1);
        GameStrategies found;
        QVERIFY(!found.GetGameStrategiesFromMainServer(start, 1));
    }

    void lookupOnUnreachableServerReports()
    {
        MainServerFixture::UseUnreachableServer();
        GameStrategies found;
        QVERIFY(!found.GetGameStrategiesFromMainServer(start, 1));
        QVERIFY(found.Strategies.isEmpty());
        // One failure, one box: the statement runner's.
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QVERIFY(hvtest::Boxes::Last().contains(QLatin1String("RunSQL")));
    }

    void setterKeepsTheTextOfAnyValue()
    {
        GameStrategy s;
        // A new strategy's move is empty text.
        QCOMPARE(s.TheMove(), QString());
        // Any value is kept as its text: the integer 52 reads back as "52", the double 3.5 as
        // "3.5".
        s.SetTheMove(52);
        s.SetDescription(QStringLiteral("x"));
        s.SetMatchUniqueID(kMatch);
        s.SetMatchDateTimeStamp(3.5);
        QCOMPARE(s.TheMove(), QStringLiteral("52"));
        QCOMPARE(s.Description(), QStringLiteral("x"));
        QCOMPARE(s.MatchUniqueID(), kMatch);
        QCOMPARE(s.MatchDateTimeStamp(), QStringLiteral("3.5"));
    }

    // --- the hint page, against the pages kept in golden/
    void hintPages_data()
    {
        QTest::addColumn<QStringList>("moves");        // "move|description"
        QTest::addColumn<QString>("golden");
        QTest::newRow("none") << QStringList() << "strategies_none.htm";
        // Good moves are mixed with entries the page must skip; each one's description says what
        // is wrong with it.
        QTest::newRow("moves, capture, commentary, bad moves skipped")
            << QStringList{QStringLiteral("52,36|"),
                           QStringLiteral("6,21|<script>alert(\"owned\")</script> & more"),
                           QStringLiteral("64,1|off the board"),
                           QStringLiteral("52;36|no comma"),
                           QStringLiteral("-1,5|negative"),
                           QStringLiteral("52,36,44|three parts"),
                           QStringLiteral("e2,e4|letters"),
                           QStringLiteral("48,8|a pawn takes"),
                           QStringLiteral("36,28|from an empty square")}
            << "strategies_list.htm";
    }

    void hintPages()
    {
        QFETCH(QStringList, moves);
        QFETCH(QString, golden);
        // The same value on every run, so the page is never written under a setting that differs
        // between machines.
        hv::SaveSetting(hv::setting::MainServerHost, QStringLiteral("main.halvoren.example"));
        // The page names pieces from gGameBoard, so it must hold the starting position for "a pawn
        // takes" and "from an empty square" to be told apart.
        gGameBoard = newStartingBoard();

        GameStrategies strategies;
        for (const QString& entry : moves) {
            auto s = std::make_shared<GameStrategy>();
            s->SetTheMove(entry.section(QLatin1Char('|'), 0, 0));
            // section with only a start index runs to the end, so a description that contains "|"
            // is kept whole.
            s->SetDescription(entry.section(QLatin1Char('|'), 1));
            strategies.Strategies.append(s);
        }
        // An empty list writes the page for no strategies; anything else writes the list page.
        if (moves.isEmpty())
            DisplayNoGameStrategiesInBrowser(strategies);
        else
            DisplayGameStrategiesInBrowser(strategies);

        // QFINDTESTDATA returns an empty path when the golden file is not found, which QVERIFY2
        // reports by its name.
        const QString goldenPath = QFINDTESTDATA(QStringLiteral("golden/") + golden);
        QVERIFY2(!goldenPath.isEmpty(), qPrintable(golden));
        const QByteArray written = readFile(hv::HintPagePath());
        if (qEnvironmentVariableIsSet("HALVOREN_WRITE_GOLDEN")) {
            // Comparing a page with the file just written from it would prove
            // nothing: the run says so instead of passing.
            QFile out(goldenPath);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(written), written.size());
            QSKIP("golden page rewritten, not compared");
        }
        // Compared byte for byte, so any change in markup, spacing or line endings fails.
        QCOMPARE(written, readFile(goldenPath));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void secondPageReplacesTheFirst()
    {
        gGameBoard = newStartingBoard();
        GameStrategies strategies;
        auto s = std::make_shared<GameStrategy>();
        s->SetTheMove(QStringLiteral("52,36"));
        strategies.Strategies.append(s);
        DisplayGameStrategiesInBrowser(strategies);
        // The first page must really be written, so the next check shows it being replaced.
        QVERIFY(readFile(hv::HintPagePath()).contains("Strategy 1: Move=W-Pa (E,2) to  (E,4)</P> "));
        DisplayNoGameStrategiesInBrowser(strategies);
        const QByteArray page = readFile(hv::HintPagePath());
        // The second page is exactly the no-strategies page plus CRLF with one <HTML>, so the file
        // is overwritten, not appended to.
        QCOMPARE(page, (hv::NoGameStrategiesPage() + QStringLiteral("\r\n")).toUtf8());
        QCOMPARE(page.count("<HTML>"), 1);
    }

    void unwritablePageReportsAndKeepsNothingHalfWritten()
    {
        // A folder where the page should be: the page cannot be written.
        QFile::remove(hv::HintPagePath());
        // mkpath leaves a directory where the page goes, so opening it as a file for writing
        // fails.
        QVERIFY(QDir().mkpath(hv::HintPagePath()));
        DisplayNoGameStrategiesInBrowser(GameStrategies());
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().contains(QLatin1String("modFunctions - DisplayNoGameStrategiesInBrowser")));
        // The failed write leaves the directory in place and no partly written page.
        QVERIFY(QFileInfo(hv::HintPagePath()).isDir());
        // Removed so later tests can write the page again.
        QDir(hv::HintPagePath()).removeRecursively();
    }
};

HV_TEST_MAIN(TestStrategies)
#include "test_strategies.moc"
