#pragma once
// What the user does on the board: a drop of a dragged piece (the local move,
// and in a match against the engine the engine's reply), the click and
// drag-over flashes, the squares' tooltip texts, and the two clock labels.
//
// The handlers act on the current match (gGame), the board on screen
// (gGameBoard) and the main window (hv::mainSurface). The board's squares start
// their own drags: ConnectBoardInput turns presses, moves and releases on the
// window's 64 square pictures into these events.
//
// While the program holds the board for a wait of its own (a main-server wait,
// a match's set-up, a relay tick with its dispatch and sound, a drop with the
// engine's reply) a press on one of the user's own pieces of the current
// match's board starts a drag all the same. Its drop, as any drop made during
// such a wait, waits with its picture where it was dropped (no sound's wait
// holds it up) and is made once the wait is over; one that is not made then
// puts its piece back and writes a red line that says why.
#include <QString>
#include <functional>

class GameSquare;
class frmMain;

// A drag that started on square DragSourceIndex ended on square Index (both
// 0..63): the local move. Refused drops (not the player's turn, the origin
// itself, no piece of the player's) and illegal moves change nothing, send
// nothing and show nothing. Waits (sounds, dialogue lines) run other
// handlers; when one of them ends or replaces the match, the drop stops and
// leaves the window to them.
void imgPiece_DragDrop(int DragSourceIndex, int Index);

// A click on square Index: the legal targets of the local player's piece
// there flash blue for about a second.
void imgPiece_Click(int Index);

// A drag from square DragSourceIndex is over square Index: in a network
// match that square flashes red for about a second.
void imgPiece_DragOver(int DragSourceIndex, int Index);

// The mouse is over square Index: its tooltip gets the square's name as the
// title and what stands on it as the text (through the updater below).
void imgPiece_MouseMove(int Index);

// The ticks of tmrGame and tmrMove: "Game: hh:mm:ss", "Move: hh:mm:ss".
void tmrGame_Timer();
void tmrMove_Timer();

// The tooltip title of a square: "GAMESQUARE: E4"; empty outside files 1..8.
QString GetSquareDescription(const GameSquare& square);
// The tooltip text of a square: "COLOR: Black" CR LF "PIECETYPE: Rook" CR LF,
// or "UNOCCUPIED".
QString GetSquarePieceDescription(GameSquare& square);

namespace hv {

// The colour numbers of the flashes and of the square tooltip.
constexpr int kFlashBlue = 16711680; // (0, 0, 255)
constexpr int kFlashRed = 255;       // (255, 0, 0)
constexpr int kTooltipWhite = 16777215;

// The back colour a square of the board has when nothing flashes on it.
int SquareOwnColor(int index);

// Where the square tooltips go: the window's tooltip object installs its
// update here (square index, title, text, fore colour, back colour). Without
// one, mouse moves over the board change nothing.
using SquareTooltipUpdater =
    std::function<void(int index, const QString& title, const QString& text, int foreColor, int backColor)>;
void SetSquareTooltipUpdater(SquareTooltipUpdater updater);

// Connects the window's square pictures (press, move, release), and the clock
// timers, to the handlers above.
void ConnectBoardInput(frmMain* form);

} // namespace hv
