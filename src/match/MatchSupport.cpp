#include "MatchSupport.h"

#include "Challenge.h"
#include "Folders.h"
#include "GUID.h"
#include "Game.h"
#include "MainSurface.h"
#include "UserProfile.h"
#include "modMain.h"
#include "modPictures.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QList>

namespace {
int sSetUpDepth = 0;
std::function<void()> sMatchStarted;
// What waits for the end of the match set-ups.
QList<std::function<void()>> sAfterSetUp;

// Runs what waited for the set-ups, from the event loop; when a new set-up
// has begun meanwhile, it waits for that one too.
void runAfterSetUp()
{
    if (!QCoreApplication::instance())
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            while (!sAfterSetUp.isEmpty() && sSetUpDepth == 0)
                sAfterSetUp.takeFirst()();
        },
        Qt::QueuedConnection);
}
} // namespace

namespace hv {

hv::MainSurface* matchForm() { return hv::mainSurface; }

bool matchSetUpInProgress() { return sSetUpDepth > 0; }
SetUpInProgress::SetUpInProgress() { ++sSetUpDepth; }
SetUpInProgress::~SetUpInProgress()
{
    if (--sSetUpDepth == 0 && !sAfterSetUp.isEmpty())
        runAfterSetUp();
}

bool MatchSetUpUnderWay() { return matchSetUpInProgress(); }

void WhenMatchSetUpDone(std::function<void()> action)
{
    sAfterSetUp << std::move(action);
    if (sSetUpDepth == 0)
        runAfterSetUp();
}

bool currentMatchRelayed()
{
    const std::shared_ptr<Game> game = gGame;
    return game && game->Relayed();
}

void showOpponentPicture(const UserProfile& opponent)
{
    hv::MainSurface* form = matchForm();
    if (!form)
        return;
    QString path = InstallFile(QStringLiteral("nopic.gif"));
    // Only a name of identifier form becomes a file name in the data folder.
    if (opponent.HasPicture && hv::IsGUIDText(opponent.UniqueID)) {
        const QString file = DataFile(opponent.UniqueID);
        if (QFileInfo::exists(file) || DownloadPicture(opponent.UniqueID))
            path = file;
    }
    form->SetOpponentPicture(path);
}

void notifyMatchStarted()
{
    // A copy: the handler may replace itself.
    const std::function<void()> handler = sMatchStarted;
    if (handler)
        handler();
}

void SetMatchStartedHandler(std::function<void()> handler) { sMatchStarted = std::move(handler); }

} // namespace hv
