/*
 * Declares a MainSurface whose overrides store what they are given in public members, or count the
 * calls, so tests can drive program code and then inspect those members. The getters read the same
 * members back, and an indicator or timer that was never set reads as false. The image lists, rich
 * text box and list models are owned members handed out by pointer, so they live as long as the
 * surface. The board always reports 64 squares and an empty screen area.
 */
#pragma once
// A recording stand-in for the main window's surface.
#include "ImageList.h"
#include "ListViewModel.h"
#include "MainSurface.h"
#include "RichTextBox.h"

#include <QMap>
#include <QStringList>
#include <array>

class FakeSurface : public hv::MainSurface {
public:
    FakeSurface();

    // Fills imgPieces with twelve distinct 32x32 pictures under the piece keys
    // (all but the keys listed in `except`).
    void FillPieceImages(const QStringList& except = {});

    bool SetSquarePicture(int index, const QPixmap& picture) override;
    QPixmap SquarePicture(int index) const override;
    bool SetSquareBackColor(int index, int colour) override;
    int SquareBackColor(int index) const override;
    bool SetSquareEnabled(int index, bool enabled) override;
    bool SquareEnabled(int index) const override;
    // Agrees with the 64-entry squares array and the 0..63 bounds checked in the .cpp.
    int SquareCount() const override { return 64; }
    QRect BoardScreenArea() const override { return {}; }

    hv::ImageList* imgPieces() override { return &pieces; }
    hv::ImageList* ImageList1() override { return &statusIcons; }
    hv::RichTextBox* RichTextBox1() override { return &dialogue; }
    hv::ListViewModel* lsvMoveList() override { return &moveList; }
    // A scroll request only bumps a counter and leaves the move list untouched.
    void ScrollMoveListToEnd() override { ++moveListScrolls; }

    void SetIndicatorVisible(Indicator which, bool visible) override { indicators[which] = visible; }
    bool IndicatorVisible(Indicator which) const override { return indicators.value(which, false); }
    void SetTimerEnabled(Timer which, bool enabled) override;
    bool TimerEnabled(Timer which) const override { return timers.value(which, false); }
    void SetGameClockText(const QString& text) override { gameClock = text; }
    void SetMoveClockText(const QString& text) override { moveClock = text; }

    void SetStatusText(const QString& text) override { status = text; }
    QString StatusText() const override { return status; }
    void SetCaption(const QString& text) override { caption = text; }

    hv::ListViewModel* ListView1() override { return &contacts; }
    void SetCurrentContact(const QString& userName) override { currentContact = userName; }
    QString CurrentContact() const override { return currentContact; }

    void SetOpponentPicture(const QString& filePath) override { opponentPicture = filePath; }
    void SetBusyCursor(bool busy) override { busyCursor = busy; }
    // These three flash calls and ShowPlayerSearch only count how often they were made.
    void FlashMoveIcon() override { ++flashes; }
    void FlashTrayIcon() override { ++trayFlashes; }
    void FlashWindow() override { ++windowFlashes; }
    void ShowPlayerSearch() override { ++playerSearches; }
    QString MessageText() const override { return messageText; }
    void SetMessageText(const QString& text) override { messageText = text; }
    void SetUserStatusesText(const QString& text) override { userStatuses = text; }
    QString UserStatusesText() const override { return userStatuses; }
    // Reads windowVisible, which no override sets; a test assigns it directly to make the window
    // count as hidden.
    bool IsWindowVisible() const override { return windowVisible; }
    void SetCloseAllowed(bool allowed) override { closeAllowed = allowed; }

    // Recorded state, open to the tests.
    struct Square {
        QPixmap picture;
        // A square starts with back colour 0 and enabled. SquareBackColor returns -1 only for an
        // index outside 0..63, never for an untouched square.
        int backColor = 0;
        bool enabled = true;
    };
    // Indexed 0..63 directly by the square accessors.
    std::array<Square, 64> squares;
    hv::ImageList pieces;
    hv::ImageList statusIcons;
    hv::RichTextBox dialogue;
    hv::ListViewModel moveList;
    hv::ListViewModel contacts;
    QMap<Indicator, bool> indicators;
    QMap<Timer, bool> timers;
    // Every SetTimerEnabled call in order, repeats included, beside the latest value per timer in
    // timers.
    QList<QPair<Timer, bool>> timerChanges;
    // Each string holds the latest text set through its matching setter, empty until one is
    // called.
    QString gameClock, moveClock, status, caption, currentContact, opponentPicture, messageText, userStatuses;
    int playerSearches = 0;
    bool busyCursor = false;
    int flashes = 0;
    int trayFlashes = 0;
    int windowFlashes = 0;
    int moveListScrolls = 0;
    bool windowVisible = true;
    bool closeAllowed = true;
};
