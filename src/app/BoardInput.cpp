#include "BoardInput.h"

#include "Challenge.h"
#include "ErrorBox.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameBoardMoves.h"
#include "GameCommandQueue.h"
#include "GameEngine.h"
#include "GameMove.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "GameStrategy.h"
#include "GameTimer.h"
#include "MainSurface.h"
#include "MatchEnd.h"
#include "PeerLink.h"
#include "PictureBox.h"
#include "Sound.h"
#include "UserProfile.h"
#include "Wait.h"
#include "frmMain.h"
#include "modChess.h"
#include "modMain.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <cmath>
#include <exception>
#include <memory>

namespace {

using I = hv::MainSurface::Indicator;
using T = hv::MainSurface::Timer;

const QString kSource = QStringLiteral("frmMain");

// A drag-over flash is running: no other one starts until it has ended.
bool sDragOverFlashing = false;

hv::SquareTooltipUpdater& tooltipUpdater()
{
    static hv::SquareTooltipUpdater updater;
    return updater;
}

// Runs a handler body and reports a failure with the standard error box
// naming the handler.
template <typename Body>
void trapped(const char* procedure, Body body)
{
    try {
        body();
    } catch (const hv::ProcedureError& error) {
        hv::ShowErrorBox(kSource, QLatin1String(procedure), error);
    } catch (const std::exception& error) {
        hv::ShowErrorBox(kSource, QLatin1String(procedure), hv::err::InvalidProcedureCall,
                         QString::fromLocal8Bit(error.what()));
    }
}

// The board's own square at an index; none outside 0..63 or on a board
// without squares.
std::shared_ptr<GameSquare> squareAt(const std::shared_ptr<GameBoard>& board, int index)
{
    if (!board || index < 0 || index >= GameBoard::kSquareCount)
        return nullptr;
    return board->Squares().value(index);
}

// The castling text of the flag that validation set, tested in this order;
// empty for a plain move.
QString castlingText()
{
    if (gCastleBlackQueenSide)
        return QStringLiteral("4,2-0,3");
    if (gCastleBlackKingSide)
        return QStringLiteral("4,6-7,5");
    if (gCastleWhiteQueenSide)
        return QStringLiteral("60,58-56,59");
    if (gCastleWhiteKingSide)
        return QStringLiteral("60,62-63,61");
    return QString();
}

// One drop, from the lock to the finish. Whatever way it ends (refused,
// illegal, a failure, or a wait in which another handler ended or replaced
// its match), it leaves the window as it belongs: a drop that has not
// reached its finish puts the concession image back and unlocks the board,
// but only while its own match is still the current one.
class Drop {
public:
    Drop(hv::MainSurface* form, std::shared_ptr<Game> game, std::shared_ptr<GameBoard> board)
        : m_form(form), m_game(std::move(game)), m_board(std::move(board))
    {
    }
    Drop(const Drop&) = delete;
    Drop& operator=(const Drop&) = delete;

    ~Drop()
    {
        if (!m_finished && current())
            giveBack();
    }

    void Run(int from, int to)
    {
        if (!m_board || !m_board->HasSquares())
            hv::ThrowNotSet();
        m_board->LockBoard();
        m_form->SetIndicatorVisible(I::imgConcede, false);

        // The gate: the player's turn, a piece of the player's, another square.
        const std::shared_ptr<GameSquare> origin = squareAt(m_board, from);
        const std::shared_ptr<GameSquare> target = squareAt(m_board, to);
        if (!gMyTurn || from == to || !origin || !target || origin->Piece()->PieceColor() != m_game->Team() ||
            origin->Piece()->PieceType() == hv::piece::None) {
            refuse();
            return;
        }

        GameMove move;
        move.Init(origin, target);
        if (!current())
            return;
        if (!move.IsValidMove()) {
            refuse();
            return;
        }

        {
            // Commands received while the move and the engine's reply are
            // carried out wait for them.
            hv::GameCommandQueue::Busy busy;
            if (!playMove(move, from, to))
                return;
            if (!m_released && gSinglePlayer && !engineMove())
                return;
        }
        if (!ours())
            return;
        if (m_engineMoved && !handBack())
            return;
        finish();
    }

private:
    // The match the drop began with is still the current one.
    bool current() const { return gGame == m_game; }
    // Still the drop's to finish: its match is current, or the drop itself
    // ended the match and nothing was set up since.
    bool ours() const { return current() || (m_released && !gGame); }

    void giveBack()
    {
        m_form->SetIndicatorVisible(I::imgConcede, !hv::MatchEndedByCheckMate());
        if (gGameBoard)
            gGameBoard->UnLockBoard();
    }

    // A refused or illegal drop: nothing moves and nothing is said.
    void refuse()
    {
        giveBack();
        m_finished = true;
    }

    // The local move: sent first in a network match, then carried out.
    bool playMove(GameMove& move, int from, int to)
    {
        const QString castling = castlingText();
        if (!gSinglePlayer) {
            const bool relayed = (gMyProfile && gMyProfile->BehindFirewall) ||
                                 (gOpponentProfile && gOpponentProfile->BehindFirewall);
            if (castling.isEmpty())
                SendCommand(m_game->Connection(), gcMovePiece, relayed, m_game->GameID(), hv::MoveText(from, to));
            else
                SendCommand(m_game->Connection(), gcCastle, relayed, m_game->GameID(), castling);
            if (!current())
                return false;
            MovePiece(m_board, move, m_game->Team());
        } else {
            MovePiece_SinglePlayer(m_board, move, m_game->Team());
        }
        if (!current())
            return false;
        nextMoveClock();
        gMyTurn = false;
        m_form->SetIndicatorVisible(I::lblCheck, false);
        gInCheck = false;
        return true;
    }

    // A new move clock while the match goes on; otherwise the match is over
    // and released (the board stays locked with the final position).
    void nextMoveClock()
    {
        m_form->SetTimerEnabled(T::tmrMove, false);
        if (!hv::MatchHasEnded()) {
            gMoveTimer = std::make_shared<MoveTimer>();
            m_form->SetTimerEnabled(T::tmrMove, true);
            return;
        }
        m_form->SetIndicatorVisible(I::imgConcede, false);
        hv::ReleaseGame();
        m_released = true;
    }

    // The engine's reply, chosen among the legal moves of its side and
    // carried out. A reply that is not one of them is never played: the match
    // then ends as when the engine has no move.
    bool engineMove()
    {
        m_form->SetIndicatorVisible(I::picYourMOve, false);
        const int engineTeam = m_game->OpponentsTeam();
        const QStringList candidates = hv::CalculateCandidateMoves(engineTeam);
        if (!current())
            return false;
        QString reply;
        if (const hv::UserProfilePtr engine = gOpponentProfile; engine && hv::IsPlayingEngineAccount(engine->UniqueID))
            reply = GetHighestRatedGameMove(candidates, engine->UniqueID, engineTeam);
        if (!current())
            return false;

        const auto squares = hv::SquaresOfMoveText(reply);
        if (!squares || !candidates.contains(reply)) {
            hv::EndMatchWithoutEngineMove(candidates, engineTeam);
            m_released = !gGame;
            return m_released || current();
        }
        GameMove answer;
        answer.SetCurrentSquare(squareAt(m_board, squares->first));
        answer.SetProposedSquare(squareAt(m_board, squares->second));
        MovePiece_GameEngine(m_board, answer, engineTeam);
        if (!current())
            return false;
        nextMoveClock();
        gMyTurn = true;
        m_engineMoved = true;
        return true;
    }

    // The turn back to the player after the engine's reply: the picture, the
    // sound, the tray flash. Each wait may have let another handler end or
    // replace the match.
    bool handBack()
    {
        if (!hv::MatchHasEnded()) {
            m_form->SetIndicatorVisible(I::picYourMOve, true);
            if (gSoundsOn) {
                gSound().PlaySound(hv::sound::YourMove);
                if (!ours())
                    return false;
            }
        }
        if (!m_form->IsWindowVisible()) {
            m_form->FlashMoveIcon();
            if (!ours())
                return false;
        }
        m_form->SetIndicatorVisible(I::lblOpponentInCheck, false);
        return true;
    }

    void finish()
    {
        m_form->SetIndicatorVisible(I::imgConcede,
                                    !hv::MatchEndedByCheckMate() && m_form->IndicatorVisible(I::picYourMOve));
        if (current() && gGameBoard)
            gGameBoard->UnLockBoard();
        m_finished = true;
    }

    hv::MainSurface* m_form;
    std::shared_ptr<Game> m_game;
    std::shared_ptr<GameBoard> m_board;
    bool m_finished = false;
    bool m_released = false;
    bool m_engineMoved = false;
};

// The squares of a piece's legal targets (its last calculation).
QVector<int> targetIndices(const GamePiece& piece, const std::shared_ptr<GameBoard>& board)
{
    QVector<int> indices;
    for (const QString& text : piece.AllValidMoves()) {
        if (text.size() < 3)
            continue;
        const std::shared_ptr<GameSquare> square =
            GetGameSquare(text.front().digitValue(), text.back().digitValue(), board);
        if (square)
            indices.append(square->Index());
    }
    return indices;
}

// The mouse on the board: a press on a square that takes input starts a drag
// of it; moving on shows the piece under the pointer and passes over the
// squares; the release on a square that takes input drops it there. A press
// and release that never moved far enough to be a drag is a click.
class BoardMouse : public QObject {
public:
    explicit BoardMouse(frmMain* form) : QObject(form), m_form(form)
    {
        for (int i = 0; i < 64; ++i) {
            hv::PictureBox* square = form->imgPiece(i);
            square->setMouseTracking(true);
            square->installEventFilter(this);
        }
        m_picture = new QLabel(form->imgPiece(0)->parentWidget());
        m_picture->setObjectName(QStringLiteral("DragPicture"));
        m_picture->setTextFormat(Qt::PlainText);
        m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_picture->hide();
        // A new match starts with no drag under way.
        hv::SetMatchStartedHandler([self = QPointer<BoardMouse>(this)] {
            if (self)
                self->cancelDrag();
        });
    }

    void cancelDrag()
    {
        m_source = -1;
        m_dragging = false;
        m_picture->hide();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: break;
        default: return false;
        }
        const int index = indexOf(watched);
        if (index < 0)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->globalPosition().toPoint();
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (mouse->button() != Qt::LeftButton || !takesInput(index))
                return false;
            m_source = index;
            m_pressedAt = at;
            m_dragging = false;
            return false; // the square sees its press as well
        case QEvent::MouseMove:
            if (m_source >= 0 && !(mouse->buttons() & Qt::LeftButton)) {
                // The release went elsewhere (a box that came up during the
                // drag took it): the drag ends where it began, in sight.
                cancelDrag();
            }
            if (m_source < 0) {
                if (mouse->buttons() == Qt::NoButton && takesInput(index))
                    imgPiece_MouseMove(index);
                return false;
            }
            if (!m_dragging && (at - m_pressedAt).manhattanLength() >= QApplication::startDragDistance())
                startDrag();
            if (m_dragging) {
                movePicture(at);
                const int over = squareAt(at);
                if (over >= 0 && takesInput(over))
                    imgPiece_DragOver(m_source, over);
            }
            return false;
        case QEvent::MouseButtonRelease: {
            if (m_source < 0 || mouse->button() != Qt::LeftButton)
                return false;
            const int source = m_source;
            const bool dragged = m_dragging;
            cancelDrag();
            const int target = squareAt(at);
            if (!dragged) {
                if (target == source)
                    imgPiece_Click(source);
            } else if (target >= 0 && takesInput(target)) {
                drop(source, target);
            }
            return false;
        }
        default: return false;
        }
    }

private:
    int indexOf(QObject* watched) const
    {
        for (int i = 0; i < 64; ++i)
            if (m_form->imgPiece(i) == watched)
                return i;
        return -1;
    }
    bool takesInput(int index) const { return m_form->imgPiece(index)->InputEnabled(); }
    // A drop that reaches the board inside a main-server wait (through an
    // event loop that takes input, such as a box's) is made when the wait
    // ends, as input that waited for it is: never inside a statement, and
    // never lost. The board is asked again then: a drop under way keeps it.
    void drop(int source, int target)
    {
        if (!hv::ServerWait::Active()) {
            imgPiece_DragDrop(source, target);
            return;
        }
        hv::ServerWait::WhenDone([self = QPointer<BoardMouse>(this), source, target] {
            if (self && self->takesInput(target))
                imgPiece_DragDrop(source, target);
        });
    }
    int squareAt(const QPoint& global) const
    {
        for (int i = 0; i < 64; ++i) {
            const hv::PictureBox* square = m_form->imgPiece(i);
            if (square->rect().contains(square->mapFromGlobal(global)))
                return i;
        }
        return -1;
    }
    void startDrag()
    {
        m_dragging = true;
        const QPixmap picture = m_form->SquarePicture(m_source);
        m_picture->setPixmap(picture);
        m_picture->resize(picture.isNull() ? QSize(1, 1) : picture.deviceIndependentSize().toSize());
    }
    void movePicture(const QPoint& global)
    {
        QWidget* parent = m_picture->parentWidget();
        m_picture->move(parent->mapFromGlobal(global) - QPoint(m_picture->width() / 2, m_picture->height() / 2));
        m_picture->raise();
        m_picture->show();
    }

    frmMain* m_form;
    QLabel* m_picture;
    int m_source = -1;
    QPoint m_pressedAt;
    bool m_dragging = false;
};

} // namespace

int hv::SquareOwnColor(int index) { return ((index / 8) + (index % 8)) % 2 == 0 ? 16777215 : 0; }

void hv::SetSquareTooltipUpdater(SquareTooltipUpdater updater) { tooltipUpdater() = std::move(updater); }

void imgPiece_DragDrop(int DragSourceIndex, int Index)
{
    hv::MainSurface* form = hv::mainSurface;
    const std::shared_ptr<Game> game = gGame;
    // Between matches the board is locked and nothing is dropped.
    if (!form || !game)
        return;
    Drop drop(form, game, gGameBoard);
    trapped("imgPiece_DragDrop", [&] { drop.Run(DragSourceIndex, Index); });
}

void imgPiece_Click(int Index)
{
    trapped("imgPiece_Click", [Index] {
        hv::MainSurface* form = hv::mainSurface;
        const std::shared_ptr<Game> game = gGame;
        const std::shared_ptr<GameBoard> board = gGameBoard;
        const std::shared_ptr<GameSquare> square = squareAt(board, Index);
        if (!form || !game || !square)
            return;
        const std::shared_ptr<GamePiece> piece = square->Piece();
        if (piece->PieceColor() != game->Team())
            return;
        piece->CalculateAllValidMoves(square, board);
        const QVector<int> targets = targetIndices(*piece, board);
        for (int target : targets)
            form->SetSquareBackColor(target, hv::kFlashBlue);
        Pause(1);
        // Each square gets its own colour back, also when another flash ran
        // meanwhile and left one of them coloured.
        for (int target : targets)
            form->SetSquareBackColor(target, hv::SquareOwnColor(target));
    });
}

void imgPiece_DragOver(int DragSourceIndex, int Index)
{
    if (gSinglePlayer)
        return;
    trapped("imgPiece_DragOver", [DragSourceIndex, Index] {
        hv::MainSurface* form = hv::mainSurface;
        const std::shared_ptr<Game> game = gGame;
        const std::shared_ptr<GameSquare> origin = squareAt(gGameBoard, DragSourceIndex);
        if (!form || !game || !origin || Index < 0 || Index >= GameBoard::kSquareCount)
            return;
        const std::shared_ptr<GamePiece> piece = origin->Piece();
        if (piece->PieceType() == hv::piece::None || piece->PieceColor() != game->Team() || Index == DragSourceIndex ||
            sDragOverFlashing)
            return;
        sDragOverFlashing = true;
        // The square gets its own colour back when the flash's second is over,
        // also when a handler that runs during the pause holds it up (a
        // statement waiting for the main server), and on every way out; once.
        const auto pending = std::make_shared<bool>(true);
        const auto restore = [Index, pending] {
            if (*pending && hv::mainSurface)
                hv::mainSurface->SetSquareBackColor(Index, hv::SquareOwnColor(Index));
            *pending = false;
        };
        const auto done = qScopeGuard([restore] {
            restore();
            sDragOverFlashing = false;
        });
        form->SetSquareBackColor(Index, hv::kFlashRed);
        QTimer::singleShot(int(std::lround(hv::WaitDuration(hv::ClockNow(), 1) * 1000.0)), qApp, restore);
        Pause(1);
    });
}

void imgPiece_MouseMove(int Index)
{
    const std::shared_ptr<GameSquare> square = squareAt(gGameBoard, Index);
    if (!square || !tooltipUpdater())
        return;
    tooltipUpdater()(Index, GetSquareDescription(*square), GetSquarePieceDescription(*square), hv::kTooltipWhite,
                     hv::kFlashBlue);
}

void tmrGame_Timer()
{
    if (const std::shared_ptr<GameTimer> clock = gGameTimer)
        clock->DisplayTime(hv::mainSurface);
}

void tmrMove_Timer()
{
    if (const std::shared_ptr<MoveTimer> clock = gMoveTimer)
        clock->DisplayTime(hv::mainSurface);
}

QString GetSquareDescription(const GameSquare& square)
{
    const int file = square.HorizontalIndex();
    if (file < 1 || file > 8)
        return QString();
    return QStringLiteral("GAMESQUARE: ") + QChar(u'A' + file - 1) + QString::number(square.VerticalIndex());
}

QString GetSquarePieceDescription(GameSquare& square)
{
    static const char* const kTypes[] = {"Pawn", "Knight", "Bishop", "Rook", "Queen", "King"};
    const std::shared_ptr<GamePiece> piece = square.Piece();
    QString text;
    switch (piece->PieceColor()) {
    case 0: text = QStringLiteral("COLOR: Black\r\n"); break;
    case 1: text = QStringLiteral("COLOR: White\r\n"); break;
    case 2: text = QStringLiteral("UNOCCUPIED"); break;
    default: break;
    }
    const int type = piece->PieceType();
    if (type >= hv::piece::Pawn && type <= hv::piece::King)
        text += QStringLiteral("PIECETYPE: ") + QLatin1String(kTypes[type - 1]) + QStringLiteral("\r\n");
    return text;
}

void hv::ConnectBoardInput(frmMain* form)
{
    new BoardMouse(form);
    QObject::connect(form->TimerControl(T::tmrGame), &QTimer::timeout, form, [] { tmrGame_Timer(); });
    QObject::connect(form->TimerControl(T::tmrMove), &QTimer::timeout, form, [] { tmrMove_Timer(); });
    // The concession image and its button twin.
    QObject::connect(form->Picture(QStringLiteral("imgConcede")), &hv::PictureBox::clicked, form,
                     [] { imgConcede_Click(); });
    if (auto* button = form->findChild<QPushButton*>(QStringLiteral("cmdConcede")))
        QObject::connect(button, &QPushButton::clicked, form, [] { cmdConcede_Click(); });
}
