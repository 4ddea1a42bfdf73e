#pragma once
// The challenge of the selected contact clicked in the contact pane's pop-up
// menu, and a first drag on the new board begun as soon as it takes input,
// while the match's set-up is still under way: every event goes through the
// toolkit's own routing of window events, as a pointer gives them (the
// menu's window, then the main window's squares).
#include "Challenge.h"
#include "Game.h"
#include "frmMain.h"
#include "modChess.h"
#include "PictureBox.h"

#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace hvtest {

// What became of the drag: pressedBeforeTurn when the press came before the
// turn was the user's; released once the release has been given.
struct FirstDrag {
    bool pressed = false;
    bool pressedBeforeTurn = false;
    bool released = false;
};

// Drags from square `from` to `to` (0..63); the release comes during the
// set-up (releaseDuringSetUp) or once it has ended. Returns when the release
// has been given, or after `ms`.
inline FirstDrag ChallengeWithFirstDrag(frmMain& window, int from, int to, bool releaseDuringSetUp, int ms = 15000)
{
    FirstDrag drag;
    QWindow* main = window.windowHandle();
    const auto at = [&window](int index) {
        QWidget* square = window.imgPiece(index);
        return square->mapTo(&window, square->rect().center());
    };
    QTimer pointer;
    pointer.setInterval(10);
    QObject::connect(&pointer, &QTimer::timeout, [&] {
        if (!drag.pressed && gGame && window.imgPiece(from)->InputEnabled() && hv::MatchSetUpUnderWay()) {
            drag.pressed = true;
            drag.pressedBeforeTurn = !gMyTurn;
            QTest::mousePress(main, Qt::LeftButton, {}, at(from));
            QTest::mouseMove(main, (at(from) + at(to)) / 2);
            QTest::mouseMove(main, at(to));
        }
        if (drag.pressed && !drag.released && (releaseDuringSetUp || !hv::MatchSetUpUnderWay())) {
            drag.released = true;
            QTest::mouseRelease(main, Qt::LeftButton, {}, at(to));
        }
    });
    pointer.start();

    QMenu* menu = window.Menu(QStringLiteral("mCLPopup"));
    menu->popup(window.mapToGlobal(QPoint(20, 20)));
    if (!QTest::qWaitFor([menu] { return menu->isVisible() && menu->windowHandle(); }))
        return drag;
    const QPoint entry = menu->actionGeometry(window.MenuEntry(QStringLiteral("mChallengeAtHalvoren"))).center();
    QTest::mouseMove(menu->windowHandle(), entry);
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, entry);
    [[maybe_unused]] const bool released = QTest::qWaitFor([&drag] { return drag.released; }, ms);
    return drag;
}

} // namespace hvtest
