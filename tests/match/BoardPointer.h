#pragma once
// The user's pointer on the real main window (offscreen), for tests and
// benchmarks of drags made soon after the turn arrives: it presses, moves and
// releases through the toolkit's routing of window events, as a mouse does,
// a set time after "Your Move!" shows or a new match's board is made. Like a
// mouse's, its input waits while a main-server wait holds the user's input.
#include "Game.h"
#include "GameBoard.h"
#include "ListViewModel.h"
#include "MainSurface.h"
#include "PictureBox.h"
#include "TestClient.h"
#include "Wait.h"
#include "frmMain.h"
#include "modChess.h"

#include <QTest>
#include <QTimer>
#include <QWindow>
#include <ctime>
#include <functional>
#include <memory>

namespace hvtest {

struct Move {
    int from;
    int to;
};

// What the drag waits for before its delay begins.
enum class After { YourMove, NewBoard };

// The user's pointer on the main window. Armed with a drag, it watches for
// the moment to start from; the press comes `delayMs` later, then the moves
// and the release, each at its own time, also while a handler waits.
class Pointer : public QObject {
public:
    explicit Pointer(frmMain& window) : m_window(window)
    {
        // "Your Move!" is seen as it shows, also when no event is handled
        // before it shows again; a new board on the watch's next turn.
        window.findChild<QWidget*>(QStringLiteral("picYourMOve"))->installEventFilter(this);
        m_watch.setTimerType(Qt::PreciseTimer);
        m_watch.setInterval(2);
        connect(&m_watch, &QTimer::timeout, this, [this] { watch(false); });
        m_watch.start();
    }

    // The move is chosen when the moment has come (the engine's reply
    // decides what is legal).
    void Arm(After after, int delayMs, std::function<Move()> choose)
    {
        m_after = after;
        m_delayMs = delayMs;
        m_choose = std::move(choose);
        m_armed = true;
        m_released = false;
        m_noMove = false;
        m_boardAtArm = gGameBoard;
    }
    bool Released() const { return m_released; }
    // The moment came and the chooser found no move: nothing was pressed.
    bool FoundNoMove() const { return m_noMove; }
    // When the release was given, on the monotonic clock (ns).
    qint64 ReleasedAtNs() const { return m_releasedAtNs; }
    Move Chosen() const { return m_move; }
    // The entries of the move list, and the piece on the drag's origin, when
    // its move was chosen.
    int MovesBefore() const { return m_movesBefore; }
    QChar Piece() const { return m_piece; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ShowToParent)
            watch(true);
        return false;
    }

private:
    void watch(bool turnCame)
    {
        if (!m_armed)
            return;
        const bool newBoard = gGame && gGameBoard && gGameBoard != m_boardAtArm.lock();
        if ((m_after == After::YourMove && turnCame) || (m_after == After::NewBoard && newBoard)) {
            m_armed = false;
            m_move = m_choose();
            if (!m_window.imgPiece(m_move.from) || !m_window.imgPiece(m_move.to)) {
                m_noMove = true;
                return;
            }
            m_movesBefore = m_window.lsvMoveList()->Count();
            m_piece = TestClient::BoardText().at(m_move.from);
            const QPoint from = at(m_move.from), to = at(m_move.to);
            later(m_delayMs, [this, from, to] {
                QTest::mousePress(m_window.windowHandle(), Qt::LeftButton, {}, from);
                later(30, [this, from, to] {
                    QTest::mouseMove(m_window.windowHandle(), (from + to) / 2);
                    later(30, [this, to] {
                        QTest::mouseMove(m_window.windowHandle(), to);
                        later(40, [this, to] {
                            timespec now{};
                            clock_gettime(CLOCK_MONOTONIC, &now);
                            m_releasedAtNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
                            QTest::mouseRelease(m_window.windowHandle(), Qt::LeftButton, {}, to);
                            m_released = true;
                        });
                    });
                });
            });
        }
    }

    QPoint at(int index) const
    {
        QWidget* square = m_window.imgPiece(index);
        return square->mapTo(&m_window, square->rect().center());
    }

    // Each step on a timer of its own, so that one step's handler that waits
    // (a flash, a sound) does not hold the next one up. A mouse's input waits
    // while a main-server wait holds the user's input.
    void later(int ms, std::function<void()> step)
    {
        QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, step] {
            if (hv::ServerWait::Active()) {
                later(2, step);
                return;
            }
            step();
        });
    }

    frmMain& m_window;
    QTimer m_watch;
    After m_after = After::YourMove;
    int m_delayMs = 0;
    std::function<Move()> m_choose;
    bool m_armed = false;
    bool m_released = false;
    bool m_noMove = false;
    std::weak_ptr<GameBoard> m_boardAtArm;
    Move m_move{-1, -1};
    int m_movesBefore = 0;
    qint64 m_releasedAtNs = 0;
    QChar m_piece;
};

} // namespace hvtest
