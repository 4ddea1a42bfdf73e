/*
 * Keeps how the last match ended, stores a match's result, stops the match clocks and sets the
 * user's status after and during a match. The ending is module state tied to the identifier of the
 * match that was current when it was set, so setting up a later match makes it read as None
 * without anyone clearing it. A result is stored through a replaceable store: the caller's own,
 * else the one set by SetMatchResultStore, else GameResult::SendGameResults. The outcome becomes
 * one of three dialogue lines. Each status call gives WriteStatus a callback that may run after
 * the form or the match has changed, so the callback checks again before it touches the label.
 */
#include "MatchEnd.h"

#include "Game.h"
#include "GameResult.h"
#include "MainSurface.h"
#include "Settings.h"
#include "Sound.h"
#include "StatusSettle.h"
#include "UserProfile.h"
#include "modMain.h"

#include <QDateTime>

namespace {
// Read back only through CurrentMatchEnding, which pairs it with sEndedGameID.
hv::MatchEnding sEnding = hv::MatchEnding::None;
// The identifier of the match the ending belongs to (empty: no match then).
QString sEndedGameID;
// Empty until SetMatchResultStore is called. While it is empty, SendMatchResult writes through
// GameResult itself.
std::function<hv::ResultStore(const GameResult&)> sResultStore;

// The line that says whether the user's status is now `words`: successWord
// ("Update " or "Updated ") and the failure's colour are each caller's own.
void writeStatusLine(bool made, const QString& successWord, int failureColour, const QString& name,
                     const QString& words)
{
    // With name P and words "Online", this gives "Updated P's status to Online." in blue, or
    // "Could not update P's status to Online." in failureColour.
    const QString rest = name + QStringLiteral("'s status to ") + words + QLatin1Char('.');
    if (made)
        hv::WriteDialogueLine(successWord + rest, hv::colour::Blue);
    else
        hv::WriteDialogueLine(QStringLiteral("Could not update ") + rest, failureColour);
}

} // namespace

void hv::SetMatchEnding(hv::MatchEnding ending, hv::MainSurface* form)
{
    sEnding = ending;
    // Recorded whether or not a form is given. With no gGame the identifier is empty.
    sEndedGameID = gGame ? gGame->GameID() : QString();
    if (!form)
        return;
    using I = hv::MainSurface::Indicator;
    switch (ending) {
    case hv::MatchEnding::CheckMate:
        form->SetIndicatorVisible(I::picCheckMate, true);
        break;
    case hv::MatchEnding::StaleMate:
        form->SetIndicatorVisible(I::picStaleMate, true);
        break;
    // Only None clears both indicators. The other two cases turn one indicator on and leave the
    // other as it was.
    case hv::MatchEnding::None:
        form->SetIndicatorVisible(I::picCheckMate, false);
        form->SetIndicatorVisible(I::picStaleMate, false);
        break;
    }
}

hv::MatchEnding hv::CurrentMatchEnding()
{
    // For example, an ending set during match A reads as None once gGame is match B. With no gGame
    // at all, the last ending is returned as it was set.
    if (gGame && gGame->GameID() != sEndedGameID)
        return hv::MatchEnding::None; // a later match has been set up
    return sEnding;
}

QString hv::SupportMailbox()
{
    return hv::GetSettingText(hv::setting::MainServerSupportEmail);
}

void hv::SendMatchResult(GameResult& result, int viGameResult, const QString& announcement,
                         const std::function<ResultStore(const GameResult&)>& store)
{
    // The end time and result code are set before CalculateGameStats, which reads the start and
    // end times.
    result.SetGameEndTime(QDateTime::currentDateTime());
    result.SetGameResult(viGameResult);
    result.CalculateGameStats();
    if (!announcement.isEmpty())
        hv::WriteDialogueLine(announcement, hv::colour::Black);
    // A copy: the store waits, and may be replaced meanwhile.
    const std::function<ResultStore(const GameResult&)> write = store ? store : sResultStore;
    // Order of precedence: the store passed in, then the installed store, then a direct
    // SendGameResults, whose bool maps to Stored or Failed.
    const ResultStore stored =
        write ? write(result) : (result.SendGameResults() ? ResultStore::Stored : ResultStore::Failed);
    // Any outcome other than Stored or Waits is treated as a failure and points the user to the
    // support mailbox.
    if (stored == ResultStore::Stored)
        hv::WriteDialogueLine(QStringLiteral("Game Results sent successfully."), hv::colour::Blue);
    else if (stored == ResultStore::Waits)
        hv::WriteDialogueLine(
            QStringLiteral("The main server cannot be reached: the Game Results will be stored when it answers again."),
            hv::colour::Black);
    else
        hv::WriteDialogueLine(
            QStringLiteral("Could not send Game Results to Main Server.  Please email your move list to ") +
                hv::SupportMailbox(),
            hv::colour::Red);
}

void hv::SetMatchResultStore(std::function<ResultStore(const GameResult&)> store) { sResultStore = std::move(store); }

void hv::StopMatchClocks(hv::MainSurface* form)
{
    if (!form)
        return;
    // Both the game clock and the move clock are stopped, and nothing is done without a form.
    form->SetTimerEnabled(hv::MainSurface::Timer::tmrGame, false);
    form->SetTimerEnabled(hv::MainSurface::Timer::tmrMove, false);
}

void hv::SetStatusOnlineAfterMatch(UserProfile& me, const std::shared_ptr<Game>& game, hv::MainSurface* form)
{
    const QString name = me.UniqueUserName;
    // Once this call has returned, the form counts only while it is still
    // the window's surface.
    const auto returned = std::make_shared<bool>(false);
    // weak_from_this().lock() gives an empty pointer when me is not owned by a shared_ptr.
    hv::WriteStatus(me.weak_from_this().lock(), QStringLiteral("Online"), hv::sound::StatusOnline,
                    [name, game, form, returned](bool made) {
                        writeStatusLine(made, QStringLiteral("Updated "), hv::colour::Red, name,
                                        QStringLiteral("Online"));
                        if (!made)
                            return;
                        // The label belongs to a match set up meanwhile.
                        const bool formAlive = !*returned || form == hv::mainSurface;
                        // With no current match the label is still set. Only a different current
                        // match blocks it.
                        if (form && formAlive && !(gGame && gGame != game))
                            form->SetStatusText(QStringLiteral("Online"));
                    });
    *returned = true;
}

void hv::SetStatusPlayingInAMatch(const QString& successWord, int failureColour, const QString& opponentName,
                                  const std::shared_ptr<Game>& game)
{
    // Without a profile nothing is written, not even a dialogue line.
    const hv::UserProfilePtr me = gMyProfile;
    if (!me)
        return;
    const QString name = me->UniqueUserName;
    hv::WriteStatus(me, QStringLiteral("Playing In A Match"), hv::sound::StatusPlayingInAMatch,
                    [name, successWord, failureColour, opponentName, game](bool made) {
                        writeStatusLine(made, successWord, failureColour, name,
                                        QStringLiteral("Playing In A Match"));
                        // A failed write only gets its dialogue line. The label is changed only
                        // after success, when both the form and the match still exist.
                        if (!made)
                            return;
                        // The label belongs to the match that is current now.
                        if (hv::mainSurface && game && gGame == game)
                            hv::mainSurface->SetStatusText(QStringLiteral("Match vs ") + opponentName);
                    });
}
