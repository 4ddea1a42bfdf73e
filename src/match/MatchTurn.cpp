#include "MatchTurn.h"

#include "ErrorBox.h"
#include "Game.h"
#include "GameTimer.h"
#include "MainSurface.h"
#include "MatchEnd.h"
#include "MatchSupport.h"
#include "MessageService.h"
#include "PeerSockets.h"
#include "RelayCommandPoll.h"
#include "RelayOutbox.h"
#include "ServerOutage.h"
#include "Settings.h"
#include "Sound.h"
#include "StatusSettle.h"
#include "UserProfile.h"
#include "Wait.h"
#include "modChess.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

using I = hv::MainSurface::Indicator;
using T = hv::MainSurface::Timer;

// A notice about the current match's opponent; it belongs to the match it
// was given for and lapses when another match is set up.
struct Notice {
    std::weak_ptr<Game> game;
    bool given() const
    {
        const std::shared_ptr<Game> g = game.lock();
        return g && g == gGame;
    }
    void give() { game = gGame; }
    void lift() { game.reset(); }
};

Notice sLinkLost;   // the match's game link closed
Notice sLost;       // the opponent is lost (link or presence)
Notice sSilent;     // a relayed opponent has not answered for the set time
Notice sOver;       // the match has ended here (it may still await its release)
Notice sConceding;  // the user's concession is going out
Notice sHeard;      // a move or castling of the opponent has come in this match
Notice sPresenceRefused; // the opponent's presence read was refused and the user told
bool sDropInProgress = false;

hv::MainSurface* form() { return hv::matchForm(); }

QString opponentName()
{
    const hv::UserProfilePtr opponent = gOpponentProfile;
    return opponent ? opponent->UniqueUserName : QString();
}

void show(I which, bool visible)
{
    if (hv::MainSurface* f = form())
        f->SetIndicatorVisible(which, visible);
}

// The opponent's silence, in seconds, counted from the start of the
// opponent's turn and started again only by a move or castling of theirs (on
// both paths: a peer that sends anything but a move must not keep the user
// waiting). It is not counted while the user has the turn, while a relay write
// of ours waits for the main server's answer, while the main server fails, or
// while a statement waits for its answer (a server that has stopped answering
// is found failing only when the statement's time is up): then the opponent
// may be waiting for us.
int sSilentSeconds = 0;

bool silenceCounts()
{
    return gGame && !gMyTurn && !gSinglePlayer && !hv::MatchHasEnded() && !sSilent.given() && !sLost.given() &&
           !sLinkLost.given() && !hv::RelayWritesWaiting() && !hv::MainServerFailing() && !hv::ServerWait::Active();
}

void silenceNotice()
{
    sSilent.give();
    const int seconds = std::max(1, hv::GetSettingInt(hv::setting::NetworkOpponentSilence));
    const QString span = seconds % 60 == 0
                             ? QString::number(seconds / 60) +
                                   (seconds == 60 ? QStringLiteral(" minute") : QStringLiteral(" minutes"))
                             : QString::number(seconds) +
                                   (seconds == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
    hv::WriteDialogueLine(opponentName() + QStringLiteral(" has not answered for ") + span +
                              QStringLiteral(".  You can concede the match."),
                          hv::colour::Red);
    hv::MatchTurn::ShowConcedeByRule();
}

QTimer& silenceTimer()
{
    // Owned by the application object, which ends it with the program.
    static QTimer* timer = [] {
        auto* t = new QTimer(QCoreApplication::instance());
        t->setInterval(1000);
        QObject::connect(t, &QTimer::timeout, [] {
            if (!gGame || gMyTurn || hv::MatchHasEnded()) {
                silenceTimer().stop();
                return;
            }
            if (silenceCounts() &&
                ++sSilentSeconds >= std::max(1, hv::GetSettingInt(hv::setting::NetworkOpponentSilence)))
                silenceNotice();
        });
        return t;
    }();
    return *timer;
}

// The user waits for the opponent from now on: the silence count starts.
void waitForOpponent()
{
    sSilentSeconds = 0;
    if (gSinglePlayer) {
        silenceTimer().stop();
        return;
    }
    silenceTimer().start();
}

// A clock started afresh, its window timer stopped while it is replaced.
template <typename Clock>
void newClock(T timer, std::shared_ptr<Clock>& clock)
{
    hv::MainSurface* f = form();
    if (f)
        f->SetTimerEnabled(timer, false);
    clock = std::make_shared<Clock>();
    if (f)
        f->SetTimerEnabled(timer, true);
}

void newMoveClock() { newClock(T::tmrMove, gMoveTimer); }

} // namespace

namespace hv::MatchTurn {

void SetUpStarts()
{
    gMyTurn = false;
    silenceTimer().stop();
}

void Start(const std::shared_ptr<Game>& game, bool myTurn)
{
    if (!game || gGame != game)
        return;
    newClock(T::tmrGame, gGameTimer);
    newMoveClock();
    gMyTurn = myTurn;
    gInCheck = false;
    sLinkLost.lift();
    sLost.lift();
    sSilent.lift();
    sOver.lift();
    sConceding.lift();
    sPresenceRefused.lift();
    show(I::lblCheck, false);
    show(I::lblOpponentInCheck, false);
    show(I::picYourMOve, myTurn);
    ShowConcedeByRule();
    if (myTurn)
        silenceTimer().stop();
    else
        waitForOpponent();
}

void MoveUnderWay()
{
    gMyTurn = false;
    show(I::picYourMOve, false);
    show(I::imgConcede, false);
}

void KeepTurn()
{
    gMyTurn = true;
    show(I::picYourMOve, true);
    ShowConcedeByRule();
}

void MoveTakenBack(bool inCheck)
{
    gMyTurn = true;
    gInCheck = inCheck;
    silenceTimer().stop();
    show(I::lblCheck, inCheck);
    show(I::lblOpponentInCheck, false);
    show(I::picYourMOve, true);
    newMoveClock();
    ShowConcedeByRule();
}

bool MoveCarriedOut(const std::shared_ptr<Game>& game, bool engineMoved)
{
    if (!hv::MatchHasEnded()) {
        newMoveClock();
    } else {
        MatchOver();
        if (gGame == game)
            hv::ReleaseGame();
    }
    if (!engineMoved) {
        gMyTurn = false;
        show(I::lblCheck, false);
        gInCheck = false;
        if (gGame == game && !hv::MatchHasEnded())
            waitForOpponent();
    }
    return gGame == game;
}

void EngineToMove()
{
    gMyTurn = false;
    show(I::picYourMOve, false);
}

bool HandBackAfterEngine(const std::shared_ptr<Game>& game, bool engineChecked)
{
    // The match is the drop's while it is current, or after the reply ended
    // it, as long as no other match has been set up.
    const auto ours = [&game] { return gGame == game || !gGame; };
    hv::MainSurface* f = form();
    if (!hv::MatchHasEnded()) {
        gMyTurn = true;
        gInCheck = engineChecked; // castling generation must see the engine's check
        show(I::picYourMOve, true);
        if (gSoundsOn) {
            gSound().PlaySound(hv::sound::YourMove);
            if (!ours())
                return false;
        }
    }
    if (f && !f->IsWindowVisible()) {
        f->FlashMoveIcon();
        if (!ours())
            return false;
    }
    show(I::lblOpponentInCheck, false);
    return true;
}

bool OpponentMoved(const std::shared_ptr<Game>& game, CommandSource source)
{
    hv::MainSurface* f = form();
    OpponentHeard();
    if (hv::MatchHasEnded()) {
        // The move ended the match on this side: no turn, no clock.
        MatchOver();
        if (gGame == game)
            hv::ReleaseGame();
    } else {
        gMyTurn = true;
        silenceTimer().stop();
        show(I::picYourMOve, true);
        ShowConcedeByRule();
        if (source == CommandSource::Relay && gSoundsOn)
            gSound().PlaySound(hv::sound::YourMove);
        if (gGame != game)
            return false; // the sound waited and the match has gone
        newMoveClock();
    }
    if (f) {
        if (!f->IsWindowVisible())
            f->FlashMoveIcon();
        f->SetIndicatorVisible(I::lblOpponentInCheck, false);
    }
    return gGame == game;
}

void Checked()
{
    show(I::lblCheck, true);
    gInCheck = true;
}

void MatchOver()
{
    if (gGame)
        sOver.give();
    gMyTurn = false;
    silenceTimer().stop();
    show(I::picYourMOve, false);
    show(I::imgConcede, false);
    hv::StopMatchClocks(form());
}

void ConcessionGoesOut()
{
    if (gGame)
        sConceding.give();
}

void ShowConcedeByRule()
{
    const bool running = gGame && !hv::MatchHasEnded() && !sOver.given();
    show(I::imgConcede, running && !sDropInProgress && (gMyTurn || OpponentGone()));
}

void SetDropInProgress(bool inProgress)
{
    sDropInProgress = inProgress;
    if (inProgress)
        show(I::imgConcede, false);
}

bool DropInProgress() { return sDropInProgress; }

void OpponentHeard()
{
    sHeard.give();
    if (sSilent.given())
        sSilent.lift();
    sSilentSeconds = 0;
    ShowConcedeByRule();
}

void OpponentLost()
{
    if (!gGame || gSinglePlayer || sLost.given())
        return;
    sLost.give();
    silenceTimer().stop();
    // Once the user's concession has gone out, or the match has ended here,
    // the opponent closing the link is the match's end, no loss to tell of.
    if (!(sOver.given() || sConceding.given() || hv::MatchHasEnded()))
        hv::WriteDialogueLine(QStringLiteral("The connection to ") + opponentName() + QStringLiteral(" was lost."),
                              hv::colour::Red);
    ShowConcedeByRule();
}

bool OpponentGone() { return sLost.given() || sSilent.given() || sLinkLost.given(); }

bool MatchLinkLost() { return sLinkLost.given(); }

void SetMatchLinkLost()
{
    if (gGame)
        sLinkLost.give();
}

void MoveRefusedOnLostLink()
{
    if (!gGame || gSinglePlayer)
        return;
    SetMatchLinkLost();
    if (!sLost.given()) {
        OpponentLost(); // the line, once for the match
        return;
    }
    hv::WriteDialogueLine(QStringLiteral("The connection to ") + opponentName() + QStringLiteral(" was lost."),
                          hv::colour::Red);
    ShowConcedeByRule();
}

void CheckOpponentPresence()
{
    const QString task = QStringLiteral("opponent presence");
    const std::shared_ptr<Game> game = gGame;
    const hv::UserProfilePtr opponent = gOpponentProfile;
    // During a set-up the turn is nobody's yet: nobody is waited for.
    const auto ending = [] { return sOver.given() || sConceding.given() || hv::MatchHasEnded(); };
    if (!game || gMyTurn || gSinglePlayer || !hv::currentMatchRelayed() || ending() || sLost.given() || !opponent ||
        hv::matchSetUpInProgress()) {
        hv::EndPeriodicTask(task);
        return;
    }
    // A periodic read, made again at the next refresh: a main server that
    // cannot be reached (or refuses the read) is the periodic reads' to
    // report, once per outage; it says nothing about the opponent.
    const hv::PeriodicStatusRead read = hv::ReadStatusPeriodically(task, opponent->UniqueID);
    // A refusal is no outage: the user hears of it once a match (the read
    // goes on at every refresh, and the server may take it again).
    if (!read.refusal.isEmpty() && gGame == game && !sPresenceRefused.given()) {
        sPresenceRefused.give();
        hv::MessageService::critical(read.refusal);
        return;
    }
    // The read waits: the answer counts only for the match that asked, while
    // the user still waits. An empty answer is no status.
    if (!read.answered || gGame != game || gMyTurn || ending() || read.status.isEmpty())
        return;
    // The opponent we challenged still awaits the challenge until its relay
    // poll has read the new game and set its match up: only one who has moved
    // and then awaits a challenge again has left the match.
    if (read.status == QLatin1String("Awaiting A Challenge") && game->Team() == 1 && !sHeard.given())
        return;
    if (read.status == QLatin1String("Playing In A Match"))
        return;
    // An opponent who ended the match (a concession, a checkmate) goes back
    // to "Online" right after its command went out: what the relay holds
    // from the opponent is read first, and may end the match here.
    tmrCommandListener_Timer();
    if (gGame != game || gMyTurn || ending() || sLost.given())
        return;
    OpponentLost();
}

CheckSetAside::CheckSetAside() : m_inCheck(gInCheck) { gInCheck = false; }
CheckSetAside::~CheckSetAside() { gInCheck = m_inCheck; }

void Reset()
{
    sOver.lift();
    sConceding.lift();
    sLinkLost.lift();
    sLost.lift();
    sSilent.lift();
    sHeard.lift();
    sPresenceRefused.lift();
    sDropInProgress = false;
    sSilentSeconds = 0;
    silenceTimer().stop();
}

} // namespace hv::MatchTurn
