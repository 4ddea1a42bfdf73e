#pragma once
// The main window: the board of 64 square pictures, the clocks, indicators,
// move list, contact pane, dialogue box, message box, the menu tree and the
// timers. It is the surface that the lower layers draw on (MainSurface).
// Every control carries its name as objectName, so it can be found by name.
#include "ImageList.h"
#include "ListViewModel.h"
#include "MainSurface.h"

#include <QMainWindow>
#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class QTreeView;
class QMenu;
class QAction;
class QTimer;
class Tooltip;

namespace hv {
class PictureBox;
class MenuCommands;
class MessageLogging;
class RichTextBox;
class Tray;
}

class frmMain : public QMainWindow, public hv::MainSurface {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The client area, 9675 x 8730 twips.
    static QSize ClientSize();

    // --- MainSurface
    bool SetSquarePicture(int index, const QPixmap& picture) override;
    QPixmap SquarePicture(int index) const override;
    bool SetSquareBackColor(int index, int colour) override;
    int SquareBackColor(int index) const override;
    bool SetSquareEnabled(int index, bool enabled) override;
    bool SquareEnabled(int index) const override;
    int SquareCount() const override { return 64; }
    QRect BoardScreenArea() const override;

    hv::ImageList* imgPieces() override { return &m_imgPieces; }
    hv::ImageList* ImageList1() override { return &m_ImageList1; }
    hv::RichTextBox* RichTextBox1() override { return m_RichTextBox1; }
    hv::ListViewModel* lsvMoveList() override { return &m_moveList; }
    void ScrollMoveListToEnd() override;

    void SetIndicatorVisible(Indicator which, bool visible) override;
    bool IndicatorVisible(Indicator which) const override;
    void SetTimerEnabled(Timer which, bool enabled) override;
    bool TimerEnabled(Timer which) const override;
    void SetGameClockText(const QString& text) override;
    void SetMoveClockText(const QString& text) override;

    void SetStatusText(const QString& text) override;
    QString StatusText() const override;
    void SetCaption(const QString& text) override;

    hv::ListViewModel* ListView1() override { return &m_contacts; }
    void SetCurrentContact(const QString& userName) override;
    QString CurrentContact() const override;

    void SetOpponentPicture(const QString& filePath) override;

    QString MessageText() const override;
    void SetMessageText(const QString& text) override;
    void SetUserStatusesText(const QString& text) override;
    QString UserStatusesText() const override;
    void FlashWindow() override;
    void ShowPlayerSearch() override;

    void SetBusyCursor(bool busy) override;
    void FlashMoveIcon() override;
    void FlashTrayIcon() override;
    bool IsWindowVisible() const override { return isVisible(); }
    // Off: the title bar shows no close button and a close request is ignored.
    void SetCloseAllowed(bool allowed) override;

    // A fresh board in the starting position on this window (gGameBoard),
    // locked until a match starts.
    void InitializeGameBoard();

    // The tray icon: added by the load step, removed by the unload step.
    void AddTrayIcon();
    void RemoveTrayIcon();
    hv::Tray* TrayIcon() const { return m_tray; }
    // The window's Tooltip with its 71 tools: created by the load step,
    // released by the unload step; none before and after.
    void CreateTooltips();
    void ReleaseTooltips();
    Tooltip* MainTooltip() const { return m_tooltip.get(); }
    hv::MenuCommands* MenuCommandHandlers() const { return m_menuCommands; }
    hv::MessageLogging* MessageLoggingHandlers() const { return m_messageLogging; }

    // The hidden "Simulate Games" entries: Start plays engine matches until Stop.
    void mStart_Click();
    void mStop_Click();

    // --- controls, for the handlers that later parts of the window add
    hv::PictureBox* imgPiece(int index) const; // nullptr outside 0..63
    QLineEdit* Text1() const { return m_Text1; }
    // Report-style lists of one column; its header shows once the load step adds it.
    QTreeView* lsvMoveListView() const { return m_lsvMoveList; }
    QTreeView* ListView1View() const { return m_ListView1; }
    hv::ImageList* ImageList2() { return &m_ImageList2; }
    QTimer* TimerControl(Timer which) const;
    // A picture box or image button by name ("imgConcede", "Picture1", ...).
    hv::PictureBox* Picture(const QString& name) const;
    // A menu entry by name ("mQuitForm", "mCLPopup", ...): for an entry with
    // sub-entries, the entry's action of its menu.
    QAction* MenuEntry(const QString& name) const;
    // A menu with sub-entries by name; the hidden top-level ones ("mMenu",
    // "mCLPopup", "mContactsDClick") are pop-up menus that are not on the bar.
    QMenu* Menu(const QString& name) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildBoard(QWidget* client);
    void buildControls(QWidget* client);
    void buildMenus();
    void buildTimers();
    void loadPictures();
    void syncSelection(QTreeView* view, hv::ListViewModel* model);
    static void autoSize(QLabel* label);
    static void fitText(QLabel* label);
    void placeStatusLabel();
    QWidget* indicatorWidget(Indicator which) const;

    hv::ImageList m_imgPieces;
    hv::ImageList m_ImageList1;
    hv::ImageList m_ImageList2;
    hv::ListViewModel m_moveList;
    hv::ListViewModel m_contacts;

    std::array<hv::PictureBox*, 64> m_imgPiece{};
    QLabel* m_lblGameTimer = nullptr;
    QLabel* m_lblMoveTimer = nullptr;
    QLabel* m_Label3 = nullptr;
    QLabel* m_lblCheck = nullptr;
    QLabel* m_lblOpponentInCheck = nullptr;
    QLabel* m_lblCurrentContact = nullptr;
    QLabel* m_lblUserStatuses = nullptr;
    hv::PictureBox* m_imgConcede = nullptr;
    hv::PictureBox* m_picYourMOve = nullptr;
    hv::PictureBox* m_picCheckMate = nullptr;
    hv::PictureBox* m_picStaleMate = nullptr;
    hv::RichTextBox* m_RichTextBox1 = nullptr;
    QLineEdit* m_Text1 = nullptr;
    QTreeView* m_lsvMoveList = nullptr;
    QTreeView* m_ListView1 = nullptr;

    QTimer* m_tmrCommandListener = nullptr;
    QTimer* m_tmrMessageListener = nullptr;
    QTimer* m_tmrRefreshContactList = nullptr;
    QTimer* m_tmrGame = nullptr;
    QTimer* m_tmrMove = nullptr;

    hv::Tray* m_tray = nullptr;
    hv::MenuCommands* m_menuCommands = nullptr;
    hv::MessageLogging* m_messageLogging = nullptr;
    std::unique_ptr<Tooltip> m_tooltip;

    bool m_busy = false;
    bool m_closeAllowed = true;
};
