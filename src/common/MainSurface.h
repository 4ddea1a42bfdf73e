#pragma once
// The surface of the main window that the lower layers (board, match, moves,
// profiles, contacts) draw on. frmMain implements it; tests use a recording
// fake. Nothing below src/app includes a window header. Every member is pure
// virtual: a member that the window does not implement does not compile.
#include <QPixmap>
#include <QRect>
#include <QString>

namespace hv {
class ImageList;
class ListViewModel;
class RichTextBox;

class MainSurface {
public:
    virtual ~MainSurface() = default;

    // --- imgPiece: the 64 square pictures, element k shows board index k.
    // Every member returns false / does nothing for an element outside 0..63.
    virtual bool SetSquarePicture(int index, const QPixmap& picture) = 0; // a null pixmap: no picture
    virtual QPixmap SquarePicture(int index) const = 0;
    virtual bool SetSquareBackColor(int index, int colour) = 0; // 16777215 white, 0 black
    virtual int SquareBackColor(int index) const = 0;
    virtual bool SetSquareEnabled(int index, bool enabled) = 0; // locking: input refused, looks the same
    virtual bool SquareEnabled(int index) const = 0;
    virtual int SquareCount() const = 0; // 64 on the main window
    // The board's area on the screen, in screen coordinates: the squares with
    // the file letters and rank numbers around them, what a window the
    // program raises by itself keeps clear of. Empty when not shown.
    virtual QRect BoardScreenArea() const = 0;

    // --- image lists: imgPieces (piece pictures by key), ImageList1 (status icons by number)
    virtual hv::ImageList* imgPieces() = 0;
    virtual hv::ImageList* ImageList1() = 0;

    // --- RichTextBox1: the dialogue box
    virtual hv::RichTextBox* RichTextBox1() = 0;

    // --- lsvMoveList: the move list; AddMoveListLine adds a last line and scrolls to it
    virtual hv::ListViewModel* lsvMoveList() = 0;
    virtual void ScrollMoveListToEnd() = 0;

    // --- indicators (Visible property)
    enum class Indicator { lblCheck, lblOpponentInCheck, picCheckMate, picStaleMate, picYourMOve, imgConcede };
    virtual void SetIndicatorVisible(Indicator which, bool visible) = 0;
    virtual bool IndicatorVisible(Indicator which) const = 0;

    // --- timers (Enabled property)
    enum class Timer { tmrGame, tmrMove, tmrRefreshContactList, tmrCommandListener, tmrMessageListener };
    virtual void SetTimerEnabled(Timer which, bool enabled) = 0;
    virtual bool TimerEnabled(Timer which) const = 0;
    // The clock labels' texts ("Game: hh:mm:ss", "Move: hh:mm:ss")
    virtual void SetGameClockText(const QString& text) = 0;
    virtual void SetMoveClockText(const QString& text) = 0;

    // --- Label3: the user's status text; the window caption
    virtual void SetStatusText(const QString& text) = 0;
    virtual QString StatusText() const = 0;
    virtual void SetCaption(const QString& text) = 0;

    // --- contact pane ListView1 (rows = gContactList.Contacts, row k is contact k) and lblCurrentContact
    virtual hv::ListViewModel* ListView1() = 0;
    virtual void SetCurrentContact(const QString& userName) = 0;
    virtual QString CurrentContact() const = 0;

    // --- Text1: the message box the user types chat texts into
    virtual QString MessageText() const = 0;
    virtual void SetMessageText(const QString& text) = 0;

    // --- lblUserStatuses: the player counts line
    virtual void SetUserStatusesText(const QString& text) = 0;
    virtual QString UserStatusesText() const = 0;

    // --- the window's caption flash (one inversion) and the tray icon's flash
    virtual void FlashWindow() = 0;
    virtual void FlashTrayIcon() = 0;

    // --- the player search dialog, shown without waiting
    virtual void ShowPlayerSearch() = 0;

    // --- picOpponent: shows the picture file at that path and makes the box visible
    virtual void SetOpponentPicture(const QString& filePath) = 0;

    // --- the window: hourglass pointer, tray flashing, visibility
    virtual void SetBusyCursor(bool busy) = 0;
    virtual void FlashMoveIcon() = 0;  // the tray icon flashes for the opponent's move
    virtual bool IsWindowVisible() const = 0;
    // false: the window's Close command does nothing (closeEvent ignored); the
    // program ends only through its own Quit.
    virtual void SetCloseAllowed(bool allowed) = 0;
};

// The main window, once it exists; none in tests that do not make one.
extern MainSurface* mainSurface;

// Writes a paragraph in the main window's dialogue box RichTextBox1 through
// WriteMessageToRichTextBox (colour codes: hv::colour), so that it processes
// pending events once; nothing when there is no window.
void WriteDialogueLine(const QString& text, int colour);
} // namespace hv
