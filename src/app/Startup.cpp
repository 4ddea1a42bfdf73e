#include "Startup.h"

#include "ContactFileName.h"
#include "ContactList.h"
#include "ErrorBox.h"
#include "frmIPAddresses.h"
#include "Game.h"
#include "GameCommand.h"
#include "GameEngine.h"
#include "MainSurface.h"
#include "MessageService.h"
#include "PeerSockets.h"
#include "QuitWrites.h"
#include "ProfileActivation.h"
#include "ReentryGuard.h"
#include "RelayOutbox.h"
#include "ProfileManager.h"
#include "RichTextBox.h"
#include "Settings.h"
#include "Sound.h"
#include "StartupLogon.h"
#include "Twips.h"
#include "Updater.h"
#include "UserProfiles.h"
#include "Challenge.h"
#include "frmEula.h"
#include "frmMain.h"
#include "Presence.h"
#include "frmSplash.h"
#include "modFunctions.h"
#include "modLookups.h"
#include "modMain.h"
#include "Wait.h"

#include <QAction>
#include <QDialog>
#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QTextCursor>
#include <QTreeView>
#include <exception>

namespace {

QPointer<frmSplash> sSplash;
QPointer<frmMain> sForm;
bool sUnloaded = false;
bool sEnding = false;
std::function<void(int)> sProgramEnd;
// How long Quit waits for relayed writes to be stored; 0: kQuitStoreMs.
int sQuitStoreMs = 0;
constexpr int kQuitStoreMs = 30000;
// A Quit is under way (it may wait): a second one does nothing.
bool sQuitting = false;
// Quit has written the log-off, or handed it to the outbox and the user chose
// to end without it: the unload step makes no log-off of its own.
bool sLogOffHandled = false;

// --- Steps of the load and the unload that the window's helpers carry out.

// One run of the contact-refresh timer's handler (presence and player counts).
void RefreshContactsOnce() { tmrRefreshContactList_Timer(); }
// The tray icon.
void AddTrayIcon(frmMain& form) { form.AddTrayIcon(); }
void RemoveTrayIcon(frmMain& form) { form.RemoveTrayIcon(); }
// The window's Tooltip: made with its 71 tools after the pause (the squares'
// texts need the board), released at unload.
void AddTooltips(frmMain& form) { form.CreateTooltips(); }
void ReleaseTooltip(frmMain& form) { form.ReleaseTooltips(); }

// ---

// The splash windows on screen.
QList<QWidget*> splashWindows()
{
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowFlags() & Qt::WindowType_Mask) == Qt::SplashScreen)
            found << w;
    return found;
}

// While it lives, a dialog or box that opens hides the splash first (the
// splash stays on top and would cover it; hidden, not closed, since a dialog
// may have been given it as parent), and the splash comes back once no dialog
// is open any more: something of the program is on screen for the whole load
// step. When the keeper ends, the splash closes.
class SplashKeeper : public QObject {
public:
    SplashKeeper() { qApp->installEventFilter(this); }
    ~SplashKeeper() override
    {
        qApp->removeEventFilter(this);
        if (sSplash)
            sSplash->close();
        for (QWidget* w : splashWindows())
            w->close();
        for (const QPointer<QWidget>& w : m_hidden)
            if (w)
                w->close();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || !dialog->isWindow())
            return false;
        if (event->type() == QEvent::Show) {
            for (QWidget* w : splashWindows()) {
                w->hide();
                if (!m_hidden.contains(w))
                    m_hidden << w;
            }
        } else if (event->type() == QEvent::Hide && !anotherDialogOpen(dialog)) {
            for (const QPointer<QWidget>& w : std::as_const(m_hidden))
                if (w)
                    w->show();
            m_hidden.clear();
        }
        return false;
    }

private:
    static bool anotherDialogOpen(const QWidget* closing)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != closing && w->isVisible() && qobject_cast<QDialog*>(w))
                return true;
        return false;
    }

    QList<QPointer<QWidget>> m_hidden;
};

void endProgram(int code)
{
    sEnding = true;
    if (sProgramEnd)
        sProgramEnd(code);
    else
        QCoreApplication::exit(code);
}

// A report-style list's one column: its header text and width.
void addColumnHeader(QTreeView* view, hv::ListViewModel* model, const QString& text, int widthTwips)
{
    model->SetColumnHeader(text);
    view->setHeaderHidden(false);
    view->setColumnWidth(0, hv::Px(widthTwips));
}

void writeWelcomeText(hv::RichTextBox* box)
{
    QTextCursor cursor(box->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat purple = box->currentCharFormat();
    purple.setForeground(QColor(128, 0, 128));
    cursor.insertText(QStringLiteral("\n"), purple);
    cursor.insertText(QStringLiteral("Welcome to Halvoren! Prepare for battle... - Please ensure that you have correctly "
                                     "configured your 'Behind Firewall/Router' option in your Player Profile.  Thanks."),
                      purple);
    cursor.insertText(QStringLiteral("\n"), purple);
    cursor.movePosition(QTextCursor::End);
    box->setTextCursor(cursor);
    QTextCharFormat black = box->currentCharFormat();
    black.setForeground(QColor(0, 0, 0));
    box->setCurrentCharFormat(black);
}

// The active profile: the one the settings name (exact match), else the first.
hv::UserProfilePtr chooseActiveProfile()
{
    const QVector<hv::UserProfilePtr> profiles = gUserProfiles->Profiles();
    if (profiles.isEmpty())
        return nullptr;
    const QString last = hv::GetSettingText(hv::setting::StartupLastActiveUserProfile);
    if (!last.isEmpty())
        for (const hv::UserProfilePtr& p : profiles)
            if (p && p->UniqueID == last)
                return p;
    return profiles.first();
}

// Gives a new user the engine account as first contact.
void addEngineContact(frmMain& form)
{
    if (!gContactList || gContactList->Count() != 0)
        return;
    hv::UserProfilePtr engine = GetUserProfileFromMainServerFromUniqueID(EngineAccountIDs::GameEngine);
    if (!engine)
        return;
    form.SetTimerEnabled(hv::MainSurface::Timer::tmrRefreshContactList, false);
    gContactList->AddContact(engine, false);
    form.SetTimerEnabled(hv::MainSurface::Timer::tmrRefreshContactList, true);
}

// A load step that cannot go on: the standard box, the profile logged off
// again when it was logged on, the links closed.
bool failLoad(int number, const QString& description, bool loggedOn)
{
    hv::ShowErrorBox(QStringLiteral("frmMain"), QStringLiteral("Form_Load"), number, description);
    if (loggedOn && gMyProfile)
        gMyProfile->LogOff_FromMainServer();
    hv::CloseAllSockets();
    return false;
}

void quit(bool rememberProfile);

// The update offer of the entry procedure. A started updater replaces the
// program: it ends as the tray's Quit would, the active profile remembered.
void offerUpdate()
{
    if (sEnding || sUnloaded)
        return;
    if (hv::CheckForUpdate() == hv::UpdateOutcome::UpdaterStarted && !sEnding)
        quit(true);
}

// Turns a close request of the main window into File > Quit, run once the
// request's own event and any main-server wait are over: the request itself
// is refused.
class CloseRequestWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Close || watched != parent())
            return false;
        event->ignore();
        // As the menu's Quit, which the user cannot choose while a main-server
        // wait holds the input: a Quit that waits never runs inside another.
        hv::ServerWait::WhenDone([] {
            if (!sEnding && !sUnloaded)
                mQuitForm_Click();
        });
        return true;
    }
};

void watchCloseRequests(frmMain& form)
{
    const QString name = QStringLiteral("CloseRequestWatch");
    if (form.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return; // a second load step of the same window
    auto* watch = new CloseRequestWatch(&form);
    watch->setObjectName(name);
    form.installEventFilter(watch);
}

} // namespace

namespace hv {

void SetProgramEnd(std::function<void(int)> end) { sProgramEnd = std::move(end); }
void SetQuitStoreTime(int ms) { sQuitStoreMs = std::max(0, ms); }
bool ProgramEnding() { return sEnding; }

void ResetStartupState()
{
    sUnloaded = false;
    sEnding = false;
    sQuitting = false;
    sLogOffHandled = false;
    sQuitStoreMs = 0;
    sForm = nullptr;
    if (sSplash)
        delete sSplash.data();
}

} // namespace hv

hv::EntryResult Main()
{
    // The main server is described before any statement runs (no password in it).
    hv::StoreConnectionString();
    // A termination signal (a system shutdown sends one) unloads as a logout does.
    hv::WatchTerminationSignals();
    hv::InstallGameCommandSender();
    hv::InstallAddressPicker();
    // The program ends only through its Quit commands, not when a window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    sSplash = new frmSplash;
    sSplash->setAttribute(Qt::WA_DeleteOnClose);
    sSplash->show();
    Pause(3);

    auto form = std::make_unique<frmMain>();
    hv::mainSurface = form.get();
    if (!Form_Load(*form) || sEnding) {
        const int code = sEnding ? 0 : 1;
        form.reset();
        return {nullptr, code};
    }
    form->show();
    form->activateWindow();
    form->Text1()->setFocus();
    // The version check comes once the window is up: its fetch lets events
    // run, so however slow the web host, the user can play meanwhile.
    QTimer::singleShot(0, form.get(), [] { offerUpdate(); });
    return {std::move(form), 0};
}

bool Form_Load(frmMain& form)
{
    sForm = &form;
    sUnloaded = false;
    bool loggedOn = false;
    // The splash stays on screen until the load step ends (the window comes
    // only then, and a log-on can wait for the main server and the echo
    // service for several seconds), but never over a box or dialog.
    const SplashKeeper splash;
    try {
        gSoundsOn = true;
        form.MenuEntry(QStringLiteral("mSounds"))->setChecked(true);
        // The window's Close command is taken away; a close request that
        // reaches it all the same (a window manager's button, a key) is File
        // > Quit.
        form.SetCloseAllowed(false);
        watchCloseRequests(form);
        QObject::connect(form.MenuEntry(QStringLiteral("mQuit")), &QAction::triggered, &form, &mQuit_Click);
        QObject::connect(form.MenuEntry(QStringLiteral("mQuitForm")), &QAction::triggered, &form, &mQuitForm_Click);
        // A session logout ends the program as a Quit would.
        QObject::connect(qApp, &QGuiApplication::commitDataRequest, &form, [] { Form_Unload(); });

        // Consent comes first: a user who declines is never logged on and no
        // link is ever opened.
        if (!LoadRegSettings())
            return false;

        gUserProfiles = std::make_shared<UserProfiles>();
        // Loading reads each profile's rank from the main server.
        if (hv::SayIfServerFull([] { gUserProfiles->Load(UserProfiles::ProfilesFilePath()); }))
            return false;
        gMyProfile = chooseActiveProfile();
        // With no profile the profile manager opens in add mode; the first
        // profile saved there becomes the active one. Closed without saving,
        // it has told the user, and nothing is logged on.
        if (!gMyProfile && !hv::ShowProfileManagerModal(&form))
            return false;
        if (!gMyProfile)
            return failLoad(hv::err::ObjectVariableNotSet, hv::ObjectVariableNotSetText(), false);

        hv::UserProfilePtr me = gMyProfile;
        hv::LogonResult logon = hv::LogOnAtStartup(me);
        if (logon == hv::LogonResult::NotOnServer) {
            // A profile made on another main server (the embedded one of a
            // first start, say): the user can make one on this server now.
            hv::MessageService::information(hv::ProfileNotOnServerText(me->UniqueUserName));
            gMyProfile = nullptr;
            if (!hv::ShowProfileManagerModal(&form))
                return false;
            me = gMyProfile;
            logon = hv::LogOnAtStartup(me);
        }
        if (logon == hv::LogonResult::ServerFull)
            return false;
        if (logon != hv::LogonResult::LoggedOn) {
            hv::MessageService::information(
                QStringLiteral("Halvoren could not log you on to the main server at this time.  Please ensure that you "
                               "are connected to the internet and try again."));
            return false;
        }
        loggedOn = true;

        // Work that follows a profile's log-on (the relay commands still
        // addressed to it are deleted), before its contacts load.
        hv::NotifyProfileActivated();
        gContactList = std::make_shared<ContactList>();
        gContactList->Load(hv::ContactFilePath(me->UniqueUserName), form.ListView1());
        RefreshContactsOnce();

        hv::InstallGameCommandDispatcher();
        ListenerSetUp();
        for (auto which : {hv::MainSurface::Indicator::lblCheck, hv::MainSurface::Indicator::lblOpponentInCheck,
                           hv::MainSurface::Indicator::picCheckMate, hv::MainSurface::Indicator::picStaleMate,
                           hv::MainSurface::Indicator::imgConcede})
            form.SetIndicatorVisible(which, false);

        form.SetCaption(QStringLiteral("Halvoren - ") + me->UniqueUserName);
        form.SetStatusText(me->OnOffLineStatus);
        AddTrayIcon(form);
        writeWelcomeText(form.RichTextBox1());
        addColumnHeader(form.lsvMoveListView(), form.lsvMoveList(), QStringLiteral("Move"), 2200);
        addColumnHeader(form.ListView1View(), form.ListView1(), QStringLiteral("Contacts"), 2200);
        form.InitializeGameBoard();
        form.SetTimerEnabled(hv::MainSurface::Timer::tmrRefreshContactList, true);
        form.SetTimerEnabled(hv::MainSurface::Timer::tmrCommandListener, true);
        form.SetTimerEnabled(hv::MainSurface::Timer::tmrMessageListener, true);
        Pause(2);
        if (sEnding)
            return false;
        AddTooltips(form);
        addEngineContact(form);
        // The welcome sound (the sound device, the thirteen sounds loaded, and
        // its two seconds' wait) is nothing the window needs: it plays once
        // the window is on screen and events run.
        QTimer::singleShot(0, &form, [] {
            if (gSoundsOn && !sEnding && !sUnloaded)
                gSound().PlaySound(hv::sound::Welcome);
        });
        return !sEnding;
    } catch (const std::exception& e) {
        return failLoad(hv::err::ObjectVariableNotSet, QString::fromLocal8Bit(e.what()), loggedOn);
    }
}

bool LoadRegSettings()
{
    const QString accepted = QStringLiteral("Accepted");
    try {
        if (hv::GetSettingText(hv::setting::StartupEula) != accepted) {
            frmEula eula;
            eula.exec();
            if (hv::GetSettingText(hv::setting::StartupEula) != accepted) {
                hv::MessageService::information(
                    QStringLiteral("You must accept the license agreement in order to use Halvoren."));
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        hv::ShowErrorBox(QStringLiteral("frmMain"), QStringLiteral("LoadRegSettings"), hv::err::ObjectVariableNotSet,
                         QString::fromLocal8Bit(e.what()));
        return false;
    }
}

namespace {
void quit(bool rememberProfile)
{
    const hv::ReentryGuard guard(sQuitting);
    if (!guard.Entered())
        return;
    // From the click on, every statement makes one attempt: what could not
    // reach the main server waits in the outbox, and the question names it.
    const hv::SingleAttemptStatements singleAttempts;
    if (gGame) {
        // No trap: the user may concede on either turn and leave, or stay.
        if (!hv::MessageService::question(
                QStringLiteral("There is a Game in progress.  Do you want to concede the game and exit?")))
            return;
        if (!hv::ConcedeToQuit())
            return; // another match has begun while the concession waited
        if (sEnding || sUnloaded)
            return; // the program has been ended meanwhile
    }
    if (!hv::StoreWritesBeforeQuit(sQuitStoreMs > 0 ? sQuitStoreMs : kQuitStoreMs, sLogOffHandled) || sEnding ||
        sUnloaded)
        return; // the user stays, or the program has been ended meanwhile
    if (rememberProfile && gMyProfile)
        hv::SaveSetting(hv::setting::StartupLastActiveUserProfile, gMyProfile->UniqueID);
    Form_Unload();
    if (sForm)
        sForm->hide();
    endProgram(0);
}
} // namespace

namespace {
// The write end of the pipe that carries a termination signal to the event loop.
int sSignalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    // Only what is safe in a signal handler: one write, its outcome ignored.
    [[maybe_unused]] const ssize_t written = ::write(sSignalPipe[1], &byte, 1);
}
} // namespace

void hv::WatchTerminationSignals()
{
    static bool watching = false;
    if (watching)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sSignalPipe) != 0)
        return;
    ::fcntl(sSignalPipe[1], F_SETFL, ::fcntl(sSignalPipe[1], F_GETFL) | O_NONBLOCK);
    watching = true;
    auto* notifier = new QSocketNotifier(sSignalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier] {
        unsigned char byte = 0;
        if (::read(sSignalPipe[0], &byte, 1) != 1)
            return;
        notifier->setEnabled(false); // the first signal ends the program; later ones wait for it
        // As a session logout: the user is logged off ("Offline"), the links
        // close. A running match is left without a result: the user chose no loss.
        Form_Unload();
        if (sForm)
            sForm->hide();
        endProgram(0);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(number, &action, nullptr);
}

void mQuit_Click() { quit(true); }
void mQuitForm_Click() { quit(false); }

void Form_Unload()
{
    if (sUnloaded)
        return;
    sUnloaded = true;
    try {
        if (gMyProfile && !std::exchange(sLogOffHandled, false))
            gMyProfile->LogOff_FromMainServer();
        if (gSoundsOn)
            gSound().PlaySound(hv::sound::Goodbye);
        if (sForm) {
            RemoveTrayIcon(*sForm);
            ReleaseTooltip(*sForm);
        }
        hv::CloseAllSockets();
    } catch (const std::exception& e) {
        hv::ShowErrorBox(QStringLiteral("frmMain"), QStringLiteral("Form_Unload"), hv::err::ObjectVariableNotSet,
                         QString::fromLocal8Bit(e.what()));
    }
}
