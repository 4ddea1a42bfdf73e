#pragma once
// A board to drop pieces on, shared by the drop tests on the recording
// surface and the board-input tests on the real window: pieces by name,
// positions, a match of the user against a player or an engine account, and
// the commands the match sent. Window is the surface the board paints on.
#include "EngineAccounts.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameEngine.h"
#include "GamePiece.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "GameTimer.h"
#include "ImageList.h"
#include "MainSurface.h"
#include "MatchEnd.h"
#include "PeerLink.h"
#include "ServerRows.h"
#include "Sound.h"
#include "UserProfile.h"
#include "Wait.h"
#include "modChess.h"
#include "modFunctions.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>

namespace hvtest::dropboard {

inline const char* kNames[] = {"", "Pawn", "Knight", "Bishop", "Rook", "Queen", "King"};
inline const QString kLetters = QStringLiteral("pnbrqk");

inline int sq(const char* name) { return (8 - (name[1] - '0')) * 8 + (name[0] - 'a'); }

struct Sent {
    int type;
    QString parameter;
    QString atTarget; // the piece on the move's target square when the command left
};

// The wait of every played sound, so that a test can act inside it.
inline std::function<void()> sOnSoundWait;
// The seconds of each Pause (the flashes), and what happens during the next
// ones, as events would arrive during a real wait.
inline QVector<int> sPauses;
inline QList<std::function<void()>> sDuringPauses;

template <typename Window>
class DropBoard {
protected:
    using I = hv::MainSurface::Indicator;
    using T = hv::MainSurface::Timer;

    std::unique_ptr<Window> window;
    QList<Sent> sent;
    int targetOfInterest = -1;

    // Quiet sounds and instant pauses, both recorded (and able to act inside
    // them), a fixed engine seed, and the sent commands recorded. After the
    // program state has been reset, before the window is made.
    void InstallRecorders()
    {
        Sound::SetDeviceCheck([] { return false; });
        hv::SetWaitFunction(hv::WaitKind::Sound, [](int) {
            if (sOnSoundWait)
                sOnSoundWait();
        });
        hv::SetWaitFunction(hv::WaitKind::Pause, [](int seconds) {
            sPauses << seconds;
            if (!sDuringPauses.isEmpty())
                sDuringPauses.takeFirst()();
        });
        sOnSoundWait = nullptr;
        sPauses.clear();
        sDuringPauses.clear();
        hv::SetEngineRandomSeed(20261214);
        targetOfInterest = -1;
        hv::SetGameCommandSender([this](hv::SocketElement*, int type, bool, const QString&, const QString& parameter) {
            sent.append({type, parameter, targetOfInterest >= 0 ? pieceAt(targetOfInterest) : QString()});
            return hv::CommandSend::Sent;
        });
    }

    // The piece on a square as "Wp", "Bk", or "" when empty.
    QString pieceAt(int index) const
    {
        GamePiece& p = *gGameBoard->Squares()[index]->Piece();
        if (p.PieceType() == 0)
            return QString();
        return (p.PieceColor() == 1 ? QStringLiteral("W") : QStringLiteral("B")) + kLetters.at(p.PieceType() - 1);
    }

    QStringList position() const
    {
        QStringList cells;
        for (int i = 0; i < 64; ++i)
            cells << pieceAt(i);
        return cells;
    }

    bool allSquaresEnabled(bool enabled) const
    {
        for (int i = 0; i < 64; ++i)
            if (window->SquareEnabled(i) != enabled)
                return false;
        return true;
    }

    bool visible(I which) const { return window->IndicatorVisible(which); }

    // A match of the user (White, moving first) against a player, or against
    // an engine account in single-player.
    void startMatch(bool singlePlayer, const QString& opponentID = EngineAccountIDs::GameEngine)
    {
        auto me = std::make_shared<UserProfile>();
        me->UniqueID = CreateGUID();
        me->UniqueUserName = QStringLiteral("Board %1").arg(me->UniqueID.mid(1, 8));
        QCOMPARE(OwnExec(QStringLiteral("INSERT INTO T_HVUSERPROFILES (UniqueID, UniqueUserName) VALUES (?, ?)"),
                         {me->UniqueID, me->UniqueUserName}),
                 1);
        auto opponent = std::make_shared<UserProfile>();
        opponent->UniqueID = singlePlayer ? opponentID : CreateGUID();
        opponent->UniqueUserName = QStringLiteral("Opponent");
        gMyProfile = me;
        gOpponentProfile = opponent;

        gGame = std::make_shared<Game>();
        gSinglePlayer = singlePlayer;
        if (singlePlayer)
            gGame->InitSinglePlayer(opponent->UniqueUserName, me->UniqueUserName, {}, {}, nullptr, window.get(), 1);
        else
            gGame->Init(opponent->UniqueUserName, me->UniqueUserName, {}, {}, nullptr, window.get(), 1, false);
        QVERIFY(gGameBoard && gGameBoard->HasSquares());

        auto result = std::make_shared<GameResult>();
        result->SetUniqueID(CreateGUID());
        result->SetGameStartTime(QDateTime::currentDateTime().addSecs(-60));
        result->SetPlayer1UniqueID(me->UniqueID);
        result->SetPlayer1UniqueUserName(me->UniqueUserName);
        result->SetPlayer2UniqueID(opponent->UniqueID);
        result->SetPlayer2UniqueUserName(opponent->UniqueUserName);
        gGameResult = result;
        hv::SetMatchEnding(hv::MatchEnding::None, window.get());

        gInCheck = false;
        gMyTurn = true;
        gGameTimer = std::make_shared<GameTimer>();
        gMoveTimer = std::make_shared<MoveTimer>();
        window->SetTimerEnabled(T::tmrGame, true);
        window->SetTimerEnabled(T::tmrMove, true);
        window->SetIndicatorVisible(I::picYourMOve, true);
        window->SetIndicatorVisible(I::imgConcede, true);
        sent.clear();
    }

    // Empties the board, then puts pieces: "Wk e1", "Br h8".
    void setPosition(const QStringList& pieces)
    {
        const auto squares = gGameBoard->Squares();
        for (int i = 0; i < 64; ++i) {
            GamePiece& p = *squares[i]->Piece();
            p.SetPieceColor(2);
            p.SetPieceType(0);
            p.SetPieceName(QString());
            p.SetImage(QPixmap());
            p.SetIsFirstMove(false);
            window->SetSquarePicture(i, QPixmap());
        }
        for (const QString& entry : pieces) {
            const QStringList parts = entry.split(QLatin1Char(' '));
            const int index = sq(qPrintable(parts.at(1)));
            const int type = kLetters.indexOf(parts.at(0).at(1)) + 1;
            const bool white = parts.at(0).at(0) == QLatin1Char('W');
            GamePiece& p = *squares[index]->Piece();
            p.SetPieceColor(white ? 1 : 0);
            p.SetPieceType(type);
            p.SetPieceName(QLatin1String(kNames[type]));
            p.SetImage(*window->imgPieces()->Picture((white ? QStringLiteral("W") : QStringLiteral("B")) +
                                                     QLatin1String(kNames[type])));
            p.SetIsFirstMove(true);
            window->SetSquarePicture(index, p.Image());
        }
    }

    // The result code of the match's row on the main server (-1: no single row).
    static int resultCode() { return gGameResult ? ResultCodeOf(gGameResult->UniqueID()) : -1; }
};

} // namespace hvtest::dropboard
