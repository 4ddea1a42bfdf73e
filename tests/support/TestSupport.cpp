/*
 * Keeps the fixtures' shared state in function-local statics: the recorded boxes and prompts,
 * their queued answers, and the standing hooks. Boxes::Install hands the message service two
 * responders that record each request and answer it from a queue, and Clear empties all five
 * lists. ResetProgramState puts globals and library hooks back to their start values, clears the
 * boxes, then reruns the standing hooks, so a kept hook outlives each reset. TestApplication
 * builds its first base, which prepares the environment, before QApplication, then installs the
 * responders.
 */
#include "TestSupport.h"

#include "ChatLinks.h"
#include "ContactList.h"
#include "GUID.h"
#include "Game.h"
#include "GameResult.h"
#include "IPEcho.h"
#include "MainSurface.h"
#include "PasswordVerifier.h"
#include "PeerLink.h"
#include "ProfileActivation.h"
#include "RichTextBox.h"
#include "SelfPlay.h"
#include "ServerOutage.h"
#include "StatusSettle.h"
#include "Sound.h"
#include "UrlOpener.h"
#include "UserProfile.h"
#include "UserProfiles.h"
#include "Wait.h"
#include "modChess.h"
#include "modFileStuff.h"
#include "modPictures.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstdlib>

namespace hvtest {

namespace {
// Each queue is made on first use, so none depends on the order in which other files' statics
// start.
QQueue<hv::BoxAnswer>& answers()
{
    static QQueue<hv::BoxAnswer> q;
    return q;
}
QQueue<hv::BoxAnswer>& questionAnswers()
{
    static QQueue<hv::BoxAnswer> q;
    return q;
}
QQueue<std::optional<QString>>& promptAnswers()
{
    static QQueue<std::optional<QString>> q;
    return q;
}
// The fixtures' standing hooks, in the order they were kept.
QList<std::pair<QString, std::function<void()>>>& standingHooks()
{
    static QList<std::pair<QString, std::function<void()>>> hooks;
    return hooks;
}
} // namespace

QVector<hv::BoxRequest>& Boxes::shown()
{
    static QVector<hv::BoxRequest> v;
    return v;
}

QStringList& Boxes::prompts()
{
    static QStringList p;
    return p;
}

void Boxes::Clear()
{
    shown().clear();
    prompts().clear();
    answers().clear();
    questionAnswers().clear();
    promptAnswers().clear();
}

void Boxes::QueueAnswer(hv::BoxAnswer answer) { answers().enqueue(answer); }
void Boxes::QueueQuestionAnswer(hv::BoxAnswer answer) { questionAnswers().enqueue(answer); }
void Boxes::QueuePromptAnswer(const std::optional<QString>& answer) { promptAnswers().enqueue(answer); }

int Boxes::Count(hv::BoxKind kind)
{
    int n = 0;
    for (const auto& b : shown())
        if (b.kind == kind)
            ++n;
    return n;
}

QString Boxes::Last() { return shown().isEmpty() ? QString() : shown().last().text; }

void Boxes::Install()
{
    hv::MessageService::setResponder([](const hv::BoxRequest& r) {
        shown().push_back(r);
        // A question takes the question queue first: with questionAnswers [Yes] and answers [Ok],
        // an error box takes Ok and a later question still gets Yes.
        if (r.kind == hv::BoxKind::Question && !questionAnswers().isEmpty())
            return questionAnswers().dequeue();
        if (!answers().isEmpty())
            return answers().dequeue();
        // With both queues empty, a question is refused (No) and every other box acknowledged
        // (Ok).
        return r.kind == hv::BoxKind::Question ? hv::BoxAnswer::No : hv::BoxAnswer::Ok;
    });
    // The second argument is not used; with no queued answer the prompt counts as cancelled.
    hv::MessageService::setPromptResponder([](const QString& text, const QString&) -> std::optional<QString> {
        prompts().push_back(text);
        if (!promptAnswers().isEmpty())
            return promptAnswers().dequeue();
        return std::nullopt;
    });
}

void ResetProgramState(hv::MainSurface* surface)
{
    // The match first, while the surface it drew on is still the main window.
    gGame.reset();
    gGameBoard.reset();
    gGameTimer.reset();
    gMoveTimer.reset();
    gGameResult.reset();
    gInCheck = false;
    gMyTurn = false;
    gSinglePlayer = false;
    gCastleWhiteQueenSide = gCastleWhiteKingSide = gCastleBlackQueenSide = gCastleBlackKingSide = false;
    gStopSimulation = false;

    // The profiles and contact list go before the hooks below, so no hook reset sees a stale
    // profile.
    gContactList.reset();
    gUserProfiles.reset();
    gMyProfile.reset();
    gOpponentProfile.reset();
    gIPFromServer.clear();
    gIPFromServerArrived = false;
    hv::ResetServerOutage();
    hv::ResetStatusSettle();

    hv::SetMaxStoredPasswordIterations(0);
    hv::SetLogSizeLimit(0);

    // Every hook and handler list back to how the program starts, before
    // src/app installs its own: a test sets what it needs after this.
    hv::ResetWaits(); // the clock, the waits of every kind, the timed loop
    hv::HeldUserInput::ForgetKept();
    Sound::SetDeviceCheck({});
    hv::SetGameCommandSender({});
    hv::SetMatchLinkQuery({});
    hv::SetChatLinks(nullptr);
    hv::SetAddressPicker({});
    hv::SetLocalProfilesProvider({});
    hv::ClearProfileActivatedHandlers();
    hv::SetPictureDownloadLimits(0, 0);
    hv::SetUrlOpener({});

    gSoundsOn = false;
    hv::mainSurface = surface;
    Boxes::Clear();

    // The standing hooks run last, in the order they were kept, so each overrides the defaults set
    // above.
    for (const auto& hook : standingHooks())
        hook.second();
}

void KeepStandingHook(const QString& name, std::function<void()> install)
{
    // Dropping first keeps one entry per name: keeping "x" twice runs only the newer install on
    // later resets, now placed at the end of the list.
    DropStandingHook(name);
    install();
    standingHooks().append({name, std::move(install)});
}

void DropStandingHook(const QString& name)
{
    // Only the entry goes; what its install set stays in force until the next ResetProgramState.
    standingHooks().removeIf([&name](const auto& hook) { return hook.first == name; });
}

bool MakeActiveLocalProfile(const QTemporaryDir& folder, const QString& name)
{
    // A new list each call, so earlier tests' profiles are not carried over; AddNew's result is
    // the only failure reported.
    gUserProfiles = std::make_shared<UserProfiles>();
    gUserProfiles->Load(folder.filePath(QStringLiteral("profiles.txt")));
    gMyProfile = std::make_shared<UserProfile>();
    gMyProfile->UniqueID = CreateGUID();
    gMyProfile->UniqueUserName = name;
    return gUserProfiles->AddNew(gMyProfile);
}

QString ReadDebugLog()
{
    QFile log(hv::LogPath());
    // A missing or unreadable log gives an empty string, the same as an empty log.
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(log.readAll());
}

DialogueWindow::DialogueWindow()
    : box(new hv::RichTextBox)
    , entry(new QLineEdit)
    , other(new QLineEdit)
{
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(box);
    layout->addWidget(entry);
    layout->addWidget(other);
    // Clicking the box sends the focus to entry; other lets a test take the focus away first.
    box->SetFocusTarget(entry);
}

bool DialogueWindow::Show()
{
    window.show();
    window.activateWindow();
    // Activation arrives through the event loop, so this waits; false if the window never becomes
    // active within QTest's timeout.
    return QTest::qWaitForWindowActive(&window);
}

void PrepareEnvironment()
{
    // A static temporary folder is removed only at program exit, so both paths stay valid for
    // every test in the run.
    static QTemporaryDir root; // lives for the whole test run
    QDir(root.path()).mkpath(QStringLiteral("data"));
    QDir(root.path()).mkpath(QStringLiteral("config"));
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toUtf8());
    // The offscreen platform is set only when none is chosen, so a run can still ask for a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

TestApplication::TestApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Halvoren"));
    setApplicationName(QStringLiteral("Halvoren"));
    // Installed here, before the test object is made, so even boxes shown during its construction
    // are answered.
    Boxes::Install();
}

QString ArtifactDir()
{
    QString dir = qEnvironmentVariable("HALVOREN_TEST_ARTIFACTS");
    // Without the variable the folder falls back to the system's temporary folder; mkpath creates
    // it if needed.
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/halvoren-artifacts");
    QDir().mkpath(dir);
    return dir;
}

} // namespace hvtest
