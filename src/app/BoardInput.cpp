#include "BoardInput.h"

#include "Challenge.h"
#include "ErrorBox.h"
#include "ErrorTrap.h"
#include "Game.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "GameTimer.h"
#include "LocalMove.h"
#include "MainSurface.h"
#include "MatchEnd.h"
#include "PictureBox.h"
#include "Tooltip.h"
#include "Wait.h"
#include "frmMain.h"
#include "modChess.h"
#include "modMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <cmath>
#include <memory>
#include <optional>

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

// The board's own square at an index; none outside 0..63 or on a board
// without squares.
std::shared_ptr<GameSquare> squareAt(const std::shared_ptr<GameBoard>& board, int index)
{
    if (!board || index < 0 || index >= GameBoard::kSquareCount)
        return nullptr;
    return board->Squares().value(index);
}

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

// The mouse on the board: a press on a square that takes input (or on one of
// the user's own pieces while the program holds the board) starts a drag of
// it; moving on shows the piece under the pointer and passes over the
// squares; the release on a square that takes input drops it there. A press
// and release that never moved far enough to be a drag is a click.
class BoardMouse : public QObject {
    struct Waiting {
        int source;
        int target;
    };
    // A drop being made: the piece that was dropped, as it stood on its square.
    struct Dropping {
        int source;
        int target;
        std::shared_ptr<GamePiece> piece;
        int type;
        bool serverWaited = false; // the main server has kept it waiting
    };
    // How long a drop waits for the main server before a line says so.
    static constexpr int kWaitLineMs = 2000;
    static constexpr int kWatchMs = 50;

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
        m_watch = new QTimer(this);
        m_watch->setInterval(kWatchMs);
        connect(m_watch, &QTimer::timeout, this, [this] { watchDrop(); });
        // A drag, and a drop that waits, belong to the board they began on:
        // when a new match starts on another board, they are forgotten. A
        // drag on the new match's own board (the board shows before the
        // set-up has ended) goes on.
        hv::SetMatchStartedHandler([self = QPointer<BoardMouse>(this)] {
            if (self && self->m_board.lock() != gGameBoard) {
                if (const std::optional<Waiting> drop = self->m_waiting) {
                    self->forgetWaitingDrop();
                    refuseWaitingDrop(*drop, QStringLiteral("a new match has begun"));
                }
                self->cancelDrag();
            }
        });
    }

    void cancelDrag()
    {
        m_source = -1;
        m_dragging = false;
        if (!m_waiting && !m_dropping)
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
        case QEvent::MouseButtonDblClick: {
            // One drop at a time: while one waits, the board takes no new drag.
            const bool held = !takesInput(index) && heldPieceOfUser(index);
            if (mouse->button() != Qt::LeftButton || (!takesInput(index) && !held) || m_waiting)
                return false;
            hideSquareTip(); // the tip would cover the squares the drag passes
            m_source = index;
            m_board = gGameBoard;
            m_pressedAt = at;
            m_dragging = false;
            m_held = held;
            return false; // the square sees its press as well
        }
        case QEvent::MouseMove:
            if (m_source >= 0 && !(mouse->buttons() & Qt::LeftButton)) {
                // The release went elsewhere (a box that came up during the
                // drag took it): the drag ends where it began, in sight.
                cancelDrag();
            }
            if (m_source < 0) {
                // Also on a locked board: the tip describes the position shown.
                if (mouse->buttons() == Qt::NoButton)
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
            const bool held = m_held;
            const bool sameBoard = m_board.lock() == gGameBoard;
            const int target = squareAt(at);
            // A piece put back on its own square is no move. A drag begun
            // on a held board waits also when the hold has ended meanwhile:
            // its drop is judged from the event loop.
            const bool move = dragged && sameBoard && target >= 0 && target != source;
            if (move && (mustWait() || (held && !takesInput(target)))) {
                m_waiting = Waiting{source, target};
                startWatch();
            }
            cancelDrag();
            hideSquareTip();
            if (!sameBoard)
                return false; // the board it began on has been replaced
            if (m_waiting)
                waitForDrop();
            else if (!dragged && target == source && !held)
                imgPiece_Click(source);
            else if (move && takesInput(target))
                dropMade(source, target);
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
    // A square's tip that is up goes away (a drop changes what it describes).
    void hideSquareTip() const
    {
        Tooltip* tooltip = m_form->MainTooltip();
        if (!tooltip)
            return;
        QWidget* shown = tooltip->ShownTool();
        if (shown && indexOf(shown) >= 0)
            tooltip->Hide(shown);
    }
    // A drop cannot be made now while the program holds the board for a
    // wait of its own: a main-server wait (the drop reaches the board through
    // an event loop that takes input, such as a box's: nothing runs inside a
    // statement), a match's set-up that has shown the board but not yet given
    // the turn, a relay tick, or a drop with the engine's reply.
    static bool mustWait()
    {
        return hv::ServerWait::Active() || hv::MatchSetUpUnderWay() || hv::BoardHold::Active();
    }
    // A square that takes no input while such a wait holds the board still
    // starts the drag of one of the user's own pieces on the current match's
    // own board while "Your Move!" shows during the wait, or while a new
    // match's set-up has shown its board; the drop waits. Otherwise (the hold
    // of the user's own move) the press starts nothing, as it does once the
    // hold is over.
    bool heldPieceOfUser(int index) const
    {
        const std::shared_ptr<Game> game = gGame;
        const std::shared_ptr<GameBoard> board = gGameBoard;
        if (!mustWait() || !game || hv::MatchHasEnded() || !board || game->Board() != board ||
            !(m_form->IndicatorVisible(I::picYourMOve) || hv::MatchSetUpUnderWay()))
            return false;
        const std::shared_ptr<GameSquare> square = ::squareAt(board, index);
        const std::shared_ptr<GamePiece> piece = square ? square->Piece() : nullptr;
        return piece && piece->PieceType() != hv::piece::None && piece->PieceColor() == game->Team();
    }
    // Such a drop waits, its piece shown where it was dropped, and is made
    // when the wait is over; no sound's wait holds it up meanwhile.
    void waitForDrop()
    {
        hv::SetDropWaiting(true);
        const auto retry = [self = QPointer<BoardMouse>(this)] {
            if (self)
                self->dropWhenReady();
        };
        if (hv::ServerWait::Active())
            hv::ServerWait::WhenDone(retry);
        else if (hv::MatchSetUpUnderWay())
            hv::WhenMatchSetUpDone(retry);
        else
            hv::BoardHold::WhenDone(retry);
    }
    // The waiting drop is made, if the board takes it then; one that is not
    // made puts its piece back on its own square, and a line says why.
    void dropWhenReady()
    {
        if (!m_waiting)
            return;
        if (mustWait()) {
            waitForDrop();
            return;
        }
        const Waiting drop = *m_waiting;
        forgetWaitingDrop();
        if (!gGame || hv::MatchHasEnded()) {
            refuseWaitingDrop(drop, QStringLiteral("the match is over"));
            return;
        }
        if (m_board.lock() != gGameBoard) {
            refuseWaitingDrop(drop, QStringLiteral("a new match has begun"));
            return;
        }
        if (!takesInput(drop.target)) {
            refuseWaitingDrop(drop, QStringLiteral("the board does not take moves now"));
            return;
        }
        switch (dropMade(drop.source, drop.target, false)) {
        case hv::DropOutcome::NotYourTurn: refuseWaitingDrop(drop, QStringLiteral("it is not your turn")); break;
        case hv::DropOutcome::NotYourPiece:
            refuseWaitingDrop(drop, QStringLiteral("no piece of yours stands on ") + squareName(drop.source));
            break;
        case hv::DropOutcome::Illegal: refuseWaitingDrop(drop, QStringLiteral("it is not a legal move")); break;
        case hv::DropOutcome::NoMatch: refuseWaitingDrop(drop, QStringLiteral("the match is over")); break;
        case hv::DropOutcome::Made:
        case hv::DropOutcome::Stopped: break; // made, or its own line or box has told why not
        }
    }
    void forgetWaitingDrop()
    {
        m_waiting.reset();
        hv::SetDropWaiting(false);
        m_picture->hide();
    }
    static QString squareName(int index) { return QChar(u'A' + index % 8) + QString::number(8 - index / 8); }
    static void refuseWaitingDrop(const Waiting& drop, const QString& why)
    {
        hv::WriteDialogueLine(QStringLiteral("Your move ") + squareName(drop.source) + QLatin1Char('-') +
                                  squareName(drop.target) + QStringLiteral(" was not made: ") + why +
                                  QLatin1Char('.'),
                              hv::colour::Red);
    }
    // A drop made now. While the main server keeps it waiting (its move's
    // write) before the move is carried out, its picture stays where it was
    // dropped; the picture goes once the piece stands on its new square, or
    // back on its own. A drop that waited keeps its clock and its line.
    hv::DropOutcome dropMade(int source, int target, bool fresh = true)
    {
        const std::shared_ptr<GameSquare> square = ::squareAt(gGameBoard, source);
        const std::shared_ptr<GamePiece> piece = square ? square->Piece() : nullptr;
        m_dropping = Dropping{source, target, piece, piece ? piece->PieceType() : hv::piece::None};
        if (fresh)
            startWatch();
        else
            m_watch->start();
        const auto done = qScopeGuard([self = QPointer<BoardMouse>(this)] {
            if (!self)
                return;
            self->m_dropping.reset();
            if (!self->m_waiting && self->m_source < 0)
                self->m_picture->hide();
        });
        return dropNow(source, target);
    }
    // The dropped piece still stands on its own square: the move has not
    // been carried out.
    bool stillOnItsSquare(const Dropping& drop) const
    {
        const std::shared_ptr<GameSquare> square = ::squareAt(gGameBoard, drop.source);
        return drop.piece && square && square->Piece() == drop.piece && drop.piece->PieceType() == drop.type &&
               drop.type != hv::piece::None;
    }
    void startWatch()
    {
        m_waitLineWritten = false;
        m_dropClock.start();
        m_watch->start();
    }
    // While a drop waits, or is being made, and the main server keeps it so:
    // the picture of a drop being made shows where it was dropped, and after
    // about two seconds a line says that the move waits for the main server.
    void watchDrop()
    {
        if (!m_waiting && !m_dropping) {
            m_watch->stop();
            return;
        }
        const bool server = hv::ServerWait::Active();
        std::optional<Waiting> drop = m_waiting;
        if (m_dropping) {
            // Shown from the wait's start until the move is carried out (or
            // the drop ends), also between two statements of the wait.
            m_dropping->serverWaited = m_dropping->serverWaited || server;
            const bool waiting = m_dropping->serverWaited && stillOnItsSquare(*m_dropping);
            if (m_source < 0 && !m_waiting) // the picture is no other drag's
                m_picture->setVisible(waiting);
            drop = waiting ? std::optional<Waiting>(Waiting{m_dropping->source, m_dropping->target}) : std::nullopt;
        }
        if (!drop || !(server || m_dropping) || m_waitLineWritten || m_dropClock.elapsed() < kWaitLineMs)
            return;
        m_waitLineWritten = true;
        hv::WriteDialogueLine(QStringLiteral("Your move ") + squareName(drop->source) + QLatin1Char('-') +
                                  squareName(drop->target) + QStringLiteral(" waits for the main server."),
                              hv::colour::Blue);
    }
    // The drop; then the two squares' tips describe the board as it is now
    // (the pointer rests on the target, whose tip may show next).
    static hv::DropOutcome dropNow(int source, int target)
    {
        const hv::DropOutcome outcome = hv::PlayLocalMove(source, target);
        imgPiece_MouseMove(target);
        imgPiece_MouseMove(source);
        return outcome;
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
    std::weak_ptr<GameBoard> m_board; // the board the drag began on
    std::optional<Waiting> m_waiting; // a drop that waits to be made
    std::optional<Dropping> m_dropping; // a drop being made
    QTimer* m_watch;                  // while a drop waits or is being made
    QElapsedTimer m_dropClock;        // since the drop
    bool m_waitLineWritten = false;
    int m_source = -1;
    QPoint m_pressedAt;
    bool m_dragging = false;
    bool m_held = false; // the drag began while the program held the board
};

} // namespace

int hv::SquareOwnColor(int index) { return ((index / 8) + (index % 8)) % 2 == 0 ? 16777215 : 0; }

void hv::SetSquareTooltipUpdater(SquareTooltipUpdater updater) { tooltipUpdater() = std::move(updater); }

void imgPiece_DragDrop(int DragSourceIndex, int Index)
{
    // The move itself is the match's: gate, validation, send, carry-out and
    // the engine's reply.
    hv::PlayLocalMove(DragSourceIndex, Index);
}

void imgPiece_Click(int Index)
{
    hv::RunTrapped(kSource, "imgPiece_Click", [Index] {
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
    hv::RunTrapped(kSource, "imgPiece_DragOver", [DragSourceIndex, Index] {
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
