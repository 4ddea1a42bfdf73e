/*
 * Builds a controllable match for the move tests. The constructor fills the piece pictures, resets
 * program state onto the fake surface and routes each game command into the sent list instead of a
 * socket. StartMatch then sets the profiles, gGame, gGameBoard and gGameResult. SetPosition,
 * PieceAt and IndexOf translate between the short piece notation and board indices 0..63, counted
 * from a8 to h1, and Move hands a move to one of three move routines. The destructor clears the
 * sender, the main-surface pointer, gGame and gGameBoard.
 */
#include "PlayFixture.h"

#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameBoardMoves.h"
#include "GameMove.h"
#include "GamePiece.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "MatchEnd.h"
#include "PeerLink.h"
#include "ServerRows.h"
#include "UserProfile.h"
#include "modChess.h"
#include "modFileStuff.h"
#include "modFunctions.h"

#include <QFile>
#include <algorithm>
#include <QtTest>

namespace hvtest {

namespace {
// Indexed by piece type, where type is a letter's position in kLetters plus one ('p' -> 1 "Pawn",
// 'k' -> 6 "King"); entry 0 is the empty square, and an unknown letter also lands there because
// indexOf gives -1.
const char* kNames[] = {"", "Pawn", "Knight", "Bishop", "Rook", "Queen", "King"};
const QString kLetters = QStringLiteral("pnbrqk");

// An empty optional means the query itself failed, which ResultRows reports as -1, unlike zero
// rows.
std::optional<QList<QVariantList>> resultRowsUnder(const QString& key)
{
    return OwnQuery(QStringLiteral("SELECT GameResult FROM T_HVGAMERESULTS WHERE UniqueID = ?"), {key});
}
} // namespace

PlayFixture::PlayFixture()
{
    surface.FillPieceImages();
    ResetProgramState(&surface);
    // The recorder answers Sent for every command, so code under test takes its success path while
    // nothing reaches a network.
    hv::SetGameCommandSender([this](hv::SocketElement*, int type, bool relayed, const QString& gameID, const QString&) {
        sent.append({type, relayed, gameID});
        return hv::CommandSend::Sent;
    });
}

PlayFixture::~PlayFixture()
{
    hv::SetGameCommandSender({});
    // Cleared only when it still points at this fixture's surface, so no dangling pointer outlives
    // the fixture.
    if (hv::mainSurface == &surface)
        hv::mainSurface = nullptr;
    gGame.reset();
    gGameBoard.reset();
}

void PlayFixture::StartMatch(int vTeam, bool singlePlayer)
{
    auto me = std::make_shared<UserProfile>();
    me->UniqueID = CreateGUID();
    // The counter lives across fixtures in one test process, so each inserted profile name
    // differs; the insert must add exactly one row. The name holds quotes and an apostrophe.
    static int matches = 0;
    me->UniqueUserName = QStringLiteral("D'Artagnan \"Dart\" %1").arg(++matches); // names are unique
    const int rows = OwnExec(QStringLiteral("INSERT INTO T_HVUSERPROFILES (UniqueID, UniqueUserName) VALUES (?, ?)"),
                             {me->UniqueID, me->UniqueUserName});
    QCOMPARE(rows, 1);
    auto opponent = std::make_shared<UserProfile>();
    opponent->UniqueID = CreateGUID();
    // The opponent gets no database row, only a name derived from its GUID.
    opponent->UniqueUserName = QStringLiteral("Opponent %1").arg(opponent->UniqueID.mid(1, 8));
    gMyProfile = me;
    gOpponentProfile = opponent;

    gGame = std::make_shared<Game>();
    gSinglePlayer = singlePlayer;
    if (singlePlayer)
        gGame->InitSinglePlayer(QStringLiteral("Engine"), me->UniqueUserName, {}, {}, nullptr, &surface, vTeam);
    else
        gGame->Init(vTeam == 1 ? opponent->UniqueUserName : me->UniqueUserName,
                    vTeam == 1 ? me->UniqueUserName : opponent->UniqueUserName, {}, {}, nullptr, &surface, vTeam,
                    false);
    QVERIFY(gGameBoard && gGameBoard->HasSquares());

    auto result = std::make_shared<GameResult>();
    result->SetUniqueID(CreateGUID());
    // The start is set ten minutes back, so an ended match has a non-zero duration.
    result->SetGameStartTime(QDateTime::currentDateTime().addSecs(-600));
    const auto white = vTeam == 1 ? me : opponent;
    const auto black = vTeam == 1 ? opponent : me;
    result->SetPlayer1UniqueID(white->UniqueID);
    result->SetPlayer1UniqueUserName(white->UniqueUserName);
    result->SetPlayer2UniqueID(black->UniqueID);
    result->SetPlayer2UniqueUserName(black->UniqueUserName);
    gGameResult = result;

    // Castling rights and check are cleared, and the local side is given the move, as for a match
    // in progress.
    gCastleBlackQueenSide = gCastleBlackKingSide = gCastleWhiteQueenSide = gCastleWhiteKingSide = false;
    gInCheck = false;
    gMyTurn = true;
    surface.SetIndicatorVisible(hv::MainSurface::Indicator::picYourMOve, true);
    surface.SetTimerEnabled(hv::MainSurface::Timer::tmrGame, true);
    surface.SetTimerEnabled(hv::MainSurface::Timer::tmrMove, true);
    surface.SetStatusText(QStringLiteral("Playing In A Match"));
    surface.moveList.Clear();
    surface.dialogue.clear();
    sent.clear();
}

// "e4": file 5, rank 4, so (8 - 4) * 8 + 4 = 36; "a8" is 0 and "h1" is 63. The text is not
// validated.
int PlayFixture::IndexOf(const QString& square)
{
    const int file = square.at(0).toLower().unicode() - 'a' + 1;
    const int rank = square.at(1).digitValue();
    return (8 - rank) * 8 + (file - 1);
}

QPixmap PlayFixture::PictureOf(const QString& colourAndPiece) const
{
    // "Wq": 'q' is at 4 in kLetters, so type 5 and key "WQueen"; a missing picture gives an empty
    // pixmap.
    const int type = kLetters.indexOf(colourAndPiece.at(1).toLower()) + 1;
    const QString key = colourAndPiece.left(1).toUpper() + QString::fromLatin1(kNames[type]);
    return surface.pieces.Picture(key).value_or(QPixmap());
}

void PlayFixture::SetPosition(const QStringList& pieces)
{
    const auto squares = gGameBoard->Squares();
    // Colour 2 with type 0 is the empty square the other helpers test for; the on-screen picture
    // is cleared as well.
    for (int i = 0; i < 64; ++i) {
        GamePiece& p = *squares[i]->Piece();
        p.SetPieceColor(2);
        p.SetPieceType(0);
        p.SetPieceName(QString());
        p.SetIsFirstMove(false);
        p.SetImage(QPixmap());
        surface.SetSquarePicture(i, QPixmap());
    }
    // Each entry is "<colour><letter> <square>". Any colour letter other than 'W' gives black (0),
    // and a later entry on the same square overwrites an earlier one.
    for (const QString& entry : pieces) {
        const QStringList parts = entry.split(QLatin1Char(' '));
        const int index = IndexOf(parts.at(1));
        const int type = kLetters.indexOf(parts.at(0).at(1).toLower()) + 1;
        GamePiece& p = *squares[index]->Piece();
        p.SetPieceColor(parts.at(0).at(0) == QLatin1Char('W') ? 1 : 0);
        p.SetPieceType(type);
        p.SetPieceName(QString::fromLatin1(kNames[type]));
        p.SetImage(PictureOf(parts.at(0)));
        surface.SetSquarePicture(index, p.Image());
    }
}

void PlayFixture::Shift(const std::shared_ptr<GameBoard>& board, int from, int to)
{
    // Only type, colour and name move; picture and first-move flag stay, which is enough for a
    // board that is not shown.
    const auto squares = board->Squares();
    GamePiece& a = *squares[from]->Piece();
    GamePiece& b = *squares[to]->Piece();
    b.SetPieceType(a.PieceType());
    b.SetPieceColor(a.PieceColor());
    b.SetPieceName(a.PieceName());
    a.SetPieceType(0);
    a.SetPieceColor(2);
    a.SetPieceName(QString());
}

QString PlayFixture::PieceAt(int index) const
{
    const GamePiece& p = *gGameBoard->Squares()[index]->Piece();
    if (p.PieceType() == 0)
        return QString();
    // The inverse of IndexOf: index 36 gives 'a' + 4 = 'e' and rank 8 - 4 = 4, so "e4".
    const QString square = QString(QChar('a' + index % 8)) + QString::number(8 - index / 8);
    return (p.PieceColor() == 1 ? QStringLiteral("W") : QStringLiteral("B")) + kLetters.at(p.PieceType() - 1) +
           QLatin1Char(' ') + square;
}

void PlayFixture::Move(Op op, const QString& from, const QString& to, int vTeam)
{
    // Holding a copy of the shared pointer keeps the board alive even if the move routine replaces
    // or resets gGameBoard.
    const auto board = gGameBoard;
    GameMove move;
    move.SetCurrentSquare(board->Squares()[IndexOf(from)]);
    move.SetProposedSquare(board->Squares()[IndexOf(to)]);
    switch (op) {
    case Op::Network: MovePiece(board, move, vTeam); break;
    case Op::Human: MovePiece_SinglePlayer(board, move, vTeam); break;
    case Op::Engine: MovePiece_GameEngine(board, move, vTeam); break;
    }
}

bool PlayFixture::AllSquaresEnabled(bool enabled) const
{
    // An empty square list counts as all enabled and all disabled.
    return std::all_of(surface.squares.cbegin(), surface.squares.cend(),
                       [enabled](const FakeSurface::Square& square) { return square.enabled == enabled; });
}

void PlayFixture::MarkLog() { m_logMark = QFile(hv::LogPath()).size(); }

// Returns an empty string when the log cannot be opened; otherwise reads from the offset MarkLog
// stored to the end.
QString PlayFixture::LogSinceMark() const
{
    QFile f(hv::LogPath());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    f.seek(m_logMark);
    return QString::fromUtf8(f.readAll());
}

int PlayFixture::ResultRowCount() { return RowCount(QStringLiteral("T_HVGAMERESULTS")); }

int PlayFixture::ResultRows(const QString& key)
{
    const auto rs = resultRowsUnder(key);
    // -1 when the query failed, otherwise the number of rows under the key.
    return rs ? int(rs->size()) : -1;
}

int PlayFixture::ResultCode(const QString& key) { return ResultCodeOf(key); }

} // namespace hvtest
