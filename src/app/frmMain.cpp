/*
 * Builds the program's main window: a fixed client area holding 64 board squares with their file
 * and rank labels, status pictures, a move list, a contact list, the chat boxes and a menu tree,
 * plus five stopped timers. Most widgets and every menu entry get object names, and other code
 * reaches them by those names through Picture, MenuEntry and Menu. The constructor builds
 * pictures, board, controls and menus before handing the window to the helpers, because the tray
 * and the Start and Stop commands look up what those steps made. SetCloseAllowed decides whether
 * the window may close; CreateTooltips and ReleaseTooltips come as a pair.
 */
#include "frmMain.h"

#include "ChatPresenceLinks.h"

#include "BoardInput.h"
#include "ContactPane.h"
#include "ErrorBox.h"
#include "Fonts.h"
#include "GameBoard.h"
#include "MainWindowTools.h"
#include "MenuCommands.h"
#include "MessageLogging.h"
#include "PeerSockets.h"
#include "PictureBox.h"
#include "Pictures.h"
#include "RichTextBox.h"
#include "SelfPlay.h"
#include "Tooltip.h"
#include "Tray.h"
#include "Twips.h"
#include "modChess.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>
#include <climits>
#include <exception>

using hv::TwipsRect;

namespace {

// The menu tree in order; an entry is the child of the nearest entry above it
// with a smaller depth. Hidden entries are never shown; a hidden top-level
// entry is a pop-up menu that is not on the menu bar.
struct MenuEntryDef {
    // Object name of the action and, for an entry with children, of its menu too; the lookups by
    // name go by it.
    const char* name;
    const char* caption;
    // 0 is top-level. buildMenus keeps a parent menu for depths 0 to 2 only, so an entry with
    // children must not be deeper than 2.
    int depth;
    bool hidden;
    bool checkable;
};

// The hidden top-level mMenu is the pop-up handed to the tray; mStart and mStop sit under the
// hidden mSimulateGames and are connected by name in the constructor.
constexpr MenuEntryDef kMenuTree[] = {
    {"mFile", "File", 0, false, false},
    {"mOpen", "Open", 1, true, false},
    {"mMessageHistory", "Message History", 2, false, false},
    {"mSave", "Save", 1, false, false},
    {"mMoveList", "MoveList", 2, false, false},
    {"mSimulateGames", "Simulate Games", 1, true, false},
    {"mStart", "Start", 2, false, false},
    {"mStop", "Stop", 2, false, false},
    {"mQuitForm", "Quit", 1, false, false},
    {"mMenu", "Menu", 0, true, false},
    {"mQuit", "Quit", 1, false, false},
    {"mSettings", "Settings", 0, false, false},
    {"mSelectIPAddress", "Select IP Address", 1, true, false},
    {"mContactList", "Contact List...", 1, false, false},
    {"mUserProfiles", "User Profiles...", 1, false, false},
    {"mUploadPhoto", "Upload Photo", 1, false, false},
    {"mMessageLogging", "Message Logging", 1, true, true},
    {"mOptions", "Options", 0, false, false},
    {"mSounds", "Sounds", 1, false, true},
    {"mStatus", "Status", 0, false, false},
    {"mOnline", "Online", 1, false, false},
    {"mWaitForChallenge", "Wait For Challenge", 1, false, false},
    {"mHelp", "Help", 0, false, false},
    {"mAbout", "About Halvoren", 1, false, false},
    {"mRulesOfChess", "Rules Of Chess", 1, false, false},
    {"mFAQ", "Halvoren FAQ", 1, false, false},
    {"mEtiquette", "Halvoren Etiquette", 1, false, false},
    {"mWebsite", "Halvoren Website", 1, false, false},
    {"mCLPopup", "CLPopup", 0, true, false},
    {"mChallengeAtHalvoren", "Challenge at Halvoren", 1, false, false},
    {"mViewProfile", "View Profile", 1, false, false},
    {"mRefreshPhoto", "Refresh Photo", 1, false, false},
    {"mDeleteContact", "Delete Contact", 1, false, false},
    {"mContactsDClick", "Contact Form", 0, true, false},
    {"mContacts_ViewProfile", "View Profile", 1, false, false},
};

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QFont& font)
{
    auto* label = new QLabel(parent);
    // Names and other texts from outside are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(QLatin1String(name));
    label->setFont(font);
    return label;
}

// Without a picture the box gets an empty pixmap; picContact starts that way.
hv::PictureBox* MakePicture(QWidget* parent, const char* name, const QRect& geometry, const QPixmap& picture = {})
{
    auto* box = new hv::PictureBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->SetPicture(picture);
    return box;
}

// A picture box whose picture is drawn to the box's own size.
hv::PictureBox* MakeDrawnPicture(QWidget* parent, const char* name, const QRect& geometry,
                                 QPixmap (*draw)(const QSize&))
{
    // The drawing is made once, at creation: a later resize keeps the first picture.
    return MakePicture(parent, name, geometry, draw(geometry.size()));
}

// A list view in report style: one column, no tree decoration, the header
// hidden until a column is added.
QTreeView* MakeReportList(QWidget* parent)
{
    auto* view = new QTreeView(parent);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setHeaderHidden(true);
    view->header()->setStretchLastSection(false);
    return view;
}

} // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Halvoren"));
    setWindowIcon(QIcon(hv::Pictures::ProgramIcon(32)));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(ClientSize());
    setCentralWidget(client);

    // loadPictures runs before buildControls, so the contact model already has its icons when the
    // contact list view is given it.
    loadPictures();
    buildBoard(client);
    buildControls(client);
    buildMenus();
    // These lookups find the actions only because buildMenus has already made them; before it they
    // would return null.
    connect(MenuEntry(QStringLiteral("mStart")), &QAction::triggered, this, &frmMain::mStart_Click);
    connect(MenuEntry(QStringLiteral("mStop")), &QAction::triggered, this, &frmMain::mStop_Click);
    m_menuCommands = new hv::MenuCommands(*this);
    m_messageLogging = new hv::MessageLogging(*this);
    // The tray takes Picture1, Picture2 and the hidden mMenu, all made in the steps above.
    m_tray = new hv::Tray(this, Picture(QStringLiteral("Picture1")), Picture(QStringLiteral("Picture2")),
                          Menu(QStringLiteral("mMenu")), this);
    connect(Picture(QStringLiteral("Image1")), &hv::PictureBox::clicked, m_tray, &hv::Tray::Image1_Click);
    buildTimers();
    hv::ConnectChatAndPresence(this);
    hv::ConnectBoardInput(this);
    hv::ConnectContactPane(this);
    // Fixes the window at the client area plus the menu bar, so it cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

frmMain::~frmMain()
{
    // The square tooltip updater captures this window; clearing it here keeps later square updates
    // from reaching a destroyed window.
    if (m_tooltip)
        ReleaseTooltips();
    // While m_busy is set, one override cursor is taken back here.
    if (m_busy)
        QApplication::restoreOverrideCursor();
    // The shared surface pointer is cleared only when it still names this window.
    if (hv::mainSurface == this)
        hv::mainSurface = nullptr;
}

QSize frmMain::ClientSize() { return QSize(hv::Px(9675), hv::Px(8730)); }

void frmMain::loadPictures()
{
    // The contact model keeps the address of m_ImageList1, a member of this same window.
    hv::Pictures::FillPieceList(m_imgPieces);
    hv::Pictures::FillStatusIcons(m_ImageList1);
    m_contacts.SetSmallIcons(&m_ImageList1);
}

void frmMain::buildBoard(QWidget* client)
{
    // Element i shows square i: a8 at the top left, h1 at the bottom right.
    for (int i = 0; i < 64; ++i) {
        auto* square = new hv::PictureBox(client);
        square->setObjectName(QStringLiteral("imgPiece_%1").arg(i));
        // Squares sit on a 600-twip pitch and are 495 twips wide: i = 9 is column 1, row 1, with
        // its top left at 1080 x 960 twips, which is b7.
        square->setGeometry(TwipsRect(480 + 600 * (i % 8), 360 + 600 * (i / 8), 495, 495));
        square->SetBackColor(16777215);
        m_imgPiece[i] = square;
    }
    // Label4: the files under the board and the ranks left of it.
    const QFont font = hv::Fonts::Sans(9.75, true);
    for (int i = 0; i < 16; ++i) {
        const bool file = i < 8;
        // i 0 to 7 give the letters A to H below the board; i 8 to 15 give 8 down to 1 on the
        // left, so i = 10 is "6" at a top of 1680 twips, 120 below the top of board row 2.
        auto* label = new QLabel(file ? QString(QChar('A' + i)) : QString::number(8 - (i - 8)), client);
        label->setObjectName(QStringLiteral("Label4_%1").arg(i));
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(file ? TwipsRect(600 + 600 * i, 5040, 375, 255) : TwipsRect(120, 480 + 600 * (i - 8), 375, 255));
    }
}

void frmMain::buildControls(QWidget* client)
{
    m_lblGameTimer = MakeLabel(client, "lblGameTimer", QString(), hv::Fonts::Wide(9.75, true));
    m_lblGameTimer->move(hv::Px(480), hv::Px(120));
    m_lblMoveTimer = MakeLabel(client, "lblMoveTimer", QString(), hv::Fonts::Wide(9.75, true));
    m_lblMoveTimer->move(hv::Px(2880), hv::Px(120));
    m_Label3 = MakeLabel(client, "Label3", QString(), hv::Fonts::Wide(8.25, true));
    m_Label3->move(hv::Px(9240), hv::Px(120));

    MakeDrawnPicture(client, "picOpponent", TwipsRect(5280, 360, 1935, 2055), hv::Pictures::Opponent);
    m_imgConcede = MakeDrawnPicture(client, "imgConcede", TwipsRect(5760, 2520, 1050, 375), hv::Pictures::Concede);
    m_imgConcede->setCursor(Qt::PointingHandCursor);
    m_picYourMOve = MakeDrawnPicture(client, "picYourMOve", TwipsRect(5280, 3000, 1950, 495), hv::Pictures::YourMove);
    m_picCheckMate =
        MakeDrawnPicture(client, "picCheckMate", TwipsRect(5280, 3480, 1695, 495), hv::Pictures::CheckMate);
    m_picStaleMate =
        MakeDrawnPicture(client, "picStaleMate", TwipsRect(5280, 3960, 1695, 495), hv::Pictures::StaleMate);

    m_lblCheck = MakeLabel(client, "lblCheck", QStringLiteral("Check"), hv::Fonts::Wide(9.75, true));
    m_lblCheck->setGeometry(TwipsRect(5880, 4440, 660, 240));
    m_lblOpponentInCheck =
        MakeLabel(client, "lblOpponentInCheck", QStringLiteral("Opponent In Check"), hv::Fonts::Wide(9, true));
    m_lblOpponentInCheck->setGeometry(TwipsRect(5280, 4800, 1890, 210));
    // Run after setGeometry, since fitText measures each caption against the label's width.
    fitText(m_lblCheck);
    fitText(m_lblOpponentInCheck);

    MakeDrawnPicture(client, "picDclick", TwipsRect(6120, 5040, 1155, 405), hv::Pictures::DoubleClickHint);
    MakePicture(client, "picContact", TwipsRect(5280, 5520, 1935, 2055));

    m_lsvMoveList = MakeReportList(client);
    m_lsvMoveList->setObjectName(QStringLiteral("lsvMoveList"));
    m_lsvMoveList->setGeometry(TwipsRect(7320, 360, 2295, 4095));
    m_lsvMoveList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Each list keeps its single selected row in step with its model, in both directions.
    syncSelection(m_lsvMoveList, &m_moveList);

    m_ListView1 = MakeReportList(client);
    m_ListView1->setObjectName(QStringLiteral("ListView1"));
    m_ListView1->setGeometry(TwipsRect(7320, 4680, 2295, 2895));
    m_ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ListView1->setIconSize(QSize(18, 18));
    syncSelection(m_ListView1, &m_contacts);

    m_RichTextBox1 = new hv::RichTextBox(client);
    m_RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    m_RichTextBox1->setGeometry(TwipsRect(120, 5400, 5055, 2175));
    m_RichTextBox1->SetMaxLength(1000);

    m_Text1 = new QLineEdit(client);
    m_Text1->setObjectName(QStringLiteral("Text1"));
    m_Text1->setGeometry(TwipsRect(120, 7680, 3615, 375));
    // No more than a receiver takes as one text (a longer one would close the
    // chat link at the other end, or arrive cut through the relay).
    m_Text1->setMaxLength(hv::kMaxChatTextLength);
    m_RichTextBox1->SetFocusTarget(m_Text1);

    auto* send = MakeDrawnPicture(client, "imgSendTo", TwipsRect(3840, 7680, 1050, 375), hv::Pictures::SendTo);
    send->setCursor(Qt::PointingHandCursor);

    m_lblCurrentContact = MakeLabel(client, "lblCurrentContact", QString(), hv::Fonts::Wide(6.75, true));
    m_lblCurrentContact->move(hv::Px(5040), hv::Px(7800));

    auto* hide = MakePicture(client, "Image1", TwipsRect(120, 8160, 480, 480), hv::Pictures::HideIcon(32));
    hide->setCursor(Qt::PointingHandCursor);
    auto* clear = MakePicture(client, "Image2", TwipsRect(720, 8160, 480, 480), hv::Pictures::ClearIcon(32));
    clear->setCursor(Qt::PointingHandCursor);

    m_lblUserStatuses = MakeLabel(client, "lblUserStatuses", QString(), hv::Fonts::Wide(6.75, false));
    m_lblUserStatuses->move(hv::Px(1320), hv::Px(8400));

    // Twins of the image buttons, right of the client area where they cannot be clicked.
    auto* concede = new QPushButton(QStringLiteral("Concede"), client);
    concede->setObjectName(QStringLiteral("cmdConcede"));
    concede->setGeometry(TwipsRect(9960, 7920, 1095, 375));
    auto* sendTo = new QPushButton(QStringLiteral("Send To:"), client);
    sendTo->setObjectName(QStringLiteral("cmdSendTo"));
    sendTo->setGeometry(TwipsRect(9960, 8280, 1095, 375));

    // Below the client area: the tray icons (normal, alternate) and two unused icons.
    MakePicture(client, "Picture1", TwipsRect(3960, 8760, 480, 480), hv::Pictures::ProgramIcon(32));
    MakePicture(client, "Picture2", TwipsRect(2760, 8760, 480, 480), hv::Pictures::AlternateIcon(32));
    MakePicture(client, "Picture3", TwipsRect(1560, 8760, 480, 480), hv::Pictures::ProgramIcon(32));
    MakePicture(client, "Picture4", TwipsRect(4560, 8760, 480, 480), hv::Pictures::AlternateIcon(32));

    // Shown only while a match needs them.
    for (QWidget* w : std::initializer_list<QWidget*>{m_lblCheck, m_lblOpponentInCheck, m_picCheckMate, m_picStaleMate,
                                                     m_picYourMOve, m_imgConcede})
        w->hide();
}

// Walks the table once. An entry followed by a deeper one becomes a QMenu and is remembered in
// parents at its depth; any other entry becomes an action of the menu one level up. Example: mFile
// (0) goes on the bar, mOpen (1) becomes its submenu because mMessageHistory (2) follows, and
// mMessageHistory becomes an action in mOpen.
void frmMain::buildMenus()
{
    QMenu* parents[3] = {nullptr, nullptr, nullptr};
    const int count = int(std::size(kMenuTree));
    for (int i = 0; i < count; ++i) {
        const MenuEntryDef& e = kMenuTree[i];
        const QString name = QLatin1String(e.name);
        const QString caption = QLatin1String(e.caption);
        const bool hasChildren = i + 1 < count && kMenuTree[i + 1].depth > e.depth;
        QAction* action = nullptr;
        if (hasChildren) {
            // Top-level menus are children of the window, so Menu also finds the pop-ups left off
            // the bar, such as mMenu, mCLPopup and mContactsDClick.
            auto* menu = new QMenu(caption, e.depth == 0 ? static_cast<QWidget*>(this) : parents[e.depth - 1]);
            menu->setObjectName(name);
            action = menu->menuAction();
            if (e.depth == 0) {
                if (!e.hidden)
                    menuBar()->addMenu(menu);
            } else {
                parents[e.depth - 1]->addMenu(menu);
            }
            parents[e.depth] = menu;
        } else {
            // A leaf needs a menu one level up; no entry in the table is a top-level leaf.
            action = parents[e.depth - 1]->addAction(caption);
        }
        // A submenu's action gets the same name as its menu, so MenuEntry and Menu both answer to
        // it.
        action->setObjectName(name);
        action->setCheckable(e.checkable);
        // Hiding a submenu's action hides the whole submenu from its parent, yet its entries stay
        // reachable by name.
        if (e.hidden)
            action->setVisible(false);
    }
}

void frmMain::buildTimers()
{
    // Each timer is made stopped, with only its interval in milliseconds set.
    auto make = [this](const char* name, int interval) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QLatin1String(name));
        timer->setInterval(interval);
        return timer;
    };
    m_tmrCommandListener = make("tmrCommandListener", 5000);
    m_tmrMessageListener = make("tmrMessageListener", 5000);
    m_tmrRefreshContactList = make("tmrRefreshContactList", 30000);
    m_tmrGame = make("tmrGame", 1000);
    m_tmrMove = make("tmrMove", 1000);
}

void frmMain::fitText(QLabel* label)
{
    // Our stand-in fonts run a little wider than the ones the window was laid
    // out with: a caption that would be cut off is set a little smaller.
    QFont font = label->font();
    // Steps down by 0.25 point: a 9.75-point caption that fits at 9.25 ends there after two steps;
    // at 6 points the loop stops even if the text is still too wide.
    while (font.pointSizeF() > 6 && QFontMetrics(font).horizontalAdvance(label->text()) > label->width())
        font.setPointSizeF(font.pointSizeF() - 0.25);
    label->setFont(font);
}

// Model positions count from 1 with 0 for none, view rows from 0: selecting view row 2 calls
// Select(3), and position 3 from the model selects row 2.
void frmMain::syncSelection(QTreeView* view, hv::ListViewModel* model)
{
    view->setModel(model);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    QItemSelectionModel* selection = view->selectionModel();
    connect(selection, &QItemSelectionModel::selectionChanged, this, [selection, model] {
        const QModelIndexList rows = selection->selectedRows();
        model->Select(rows.isEmpty() ? 0 : rows.first().row() + 1);
    });
    connect(model, &hv::ListViewModel::selectionChanged, view, [view, selection, model](int position) {
        const QModelIndexList rows = selection->selectedRows();
        const int shown = rows.isEmpty() ? 0 : rows.first().row() + 1;
        // A position the view already shows is not applied again, which keeps the two connections
        // from echoing each other.
        if (shown == position)
            return;
        if (position == 0) {
            selection->clearSelection();
        } else {
            const QModelIndex index = model->index(position - 1);
            selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            // NoUpdate moves the current row without undoing the selection just made.
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            view->scrollTo(index);
        }
    });
}

void frmMain::InitializeGameBoard()
{
    try {
        auto board = std::make_shared<GameBoard>();
        // The global takes the board before Init runs, so it stays set even when Init throws.
        gGameBoard = board;
        // A failed set-up has shown its own error box; the board is locked either way.
        board->Init(this, &m_imgPieces);
        board->LockBoard();
    } catch (const std::exception& e) {
        hv::ShowErrorBox(QStringLiteral("frmMain"), QStringLiteral("InitializeGameBoard"), hv::err::ObjectVariableNotSet,
                         QString::fromLocal8Bit(e.what()));
    }
}

// Null for any index outside 0 to 63.
hv::PictureBox* frmMain::imgPiece(int index) const { return (index >= 0 && index < 64) ? m_imgPiece[index] : nullptr; }

QRect frmMain::BoardScreenArea() const
{
    // Empty while the window is hidden or before the board is built.
    if (!isVisible() || !m_imgPiece[0] || !m_imgPiece[63])
        return {};
    const auto onScreen = [](const QWidget* square) {
        return QRect(square->mapToGlobal(QPoint(0, 0)), square->size());
    };
    // The squares and the file letters and rank numbers around them.
    QRect area = onScreen(m_imgPiece[0]).united(onScreen(m_imgPiece[63]));
    // Only names like Label4_12 match: the 16 labels from buildBoard.
    for (const QLabel* label : findChildren<QLabel*>(QRegularExpression(QStringLiteral("^Label4_\\d+$"))))
        area |= onScreen(label);
    return area;
}

// Null when no descendant of that type has the name.
hv::PictureBox* frmMain::Picture(const QString& name) const { return findChild<hv::PictureBox*>(name); }

QAction* frmMain::MenuEntry(const QString& name) const { return findChild<QAction*>(name); }

QMenu* frmMain::Menu(const QString& name) const { return findChild<QMenu*>(name); }

QTimer* frmMain::TimerControl(Timer which) const
{
    switch (which) {
    case Timer::tmrGame: return m_tmrGame;
    case Timer::tmrMove: return m_tmrMove;
    case Timer::tmrRefreshContactList: return m_tmrRefreshContactList;
    case Timer::tmrCommandListener: return m_tmrCommandListener;
    case Timer::tmrMessageListener: return m_tmrMessageListener;
    }
    // Reached only for a value outside the enum's members.
    return nullptr;
}

void frmMain::SetCloseAllowed(bool allowed)
{
    m_closeAllowed = allowed;
    // The close button goes with the Close command, rather than staying there
    // and doing nothing. Changing the flags hides a shown window: shown again.
    const Qt::WindowFlags closable = Qt::Window;
    const Qt::WindowFlags fixed =
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
    const Qt::WindowFlags wanted = allowed ? closable : fixed;
    // Unchanged flags return early, sparing a hide and show of the window.
    if (windowFlags() == wanted)
        return;
    const bool shown = isVisible();
    setWindowFlags(wanted);
    if (shown)
        show();
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // A refused close is ignored, so the window stays open whether the close came from the title
    // bar or a close() call.
    if (m_closeAllowed)
        QMainWindow::closeEvent(event);
    else
        event->ignore();
}

void frmMain::AddTrayIcon() { m_tray->Add(); }

void frmMain::RemoveTrayIcon() { m_tray->Remove(); }

void frmMain::CreateTooltips()
{
    // A second call replaces the previous tooltip.
    m_tooltip = std::make_unique<Tooltip>();
    hv::AddMainWindowTools(*m_tooltip, *this);
    // The mouse over a square brings its tip up to date.
    hv::SetSquareTooltipUpdater([this](int index, const QString& title, const QString& text, int fore, int back) {
        // Checked again, since the tooltip can be gone while this updater is still registered.
        if (m_tooltip)
            m_tooltip->UpdateTool(imgPiece(index), text, quint32(fore), quint32(back), false, title, 0);
    });
}

void frmMain::ReleaseTooltips()
{
    // The updater is cleared before the tooltip is destroyed, so no square update reaches a freed
    // tooltip.
    hv::SetSquareTooltipUpdater({});
    m_tooltip.reset();
}

void frmMain::mStart_Click()
{
    // A second Start while matches run would clear a pending Stop.
    if (hv::SimulationRunning())
        return;
    // The stop flag is cleared before the run starts, so an earlier Stop does not end it.
    gStopSimulation = false;
    SimulateGames();
}

// Only sets the flag; nothing is stopped directly here.
void frmMain::mStop_Click() { gStopSimulation = true; }
