// The challenge of the contact pane's selected contact: a network match as
// White, or a single-player match against an engine account.
#include "Challenge.h"

#include "ContactList.h"
#include "ErrorBox.h"
#include "GUID.h"
#include "Game.h"
#include "GameCommandQueue.h"
#include "GameEngine.h"
#include "GameResult.h"
#include "ListViewModel.h"
#include "MainSurface.h"
#include "MatchEnd.h"
#include "MatchSupport.h"
#include "MatchTurn.h"
#include "PeerSockets.h"
#include "SocketElement.h"
#include "UserProfile.h"
#include "modLookups.h"

#include <QDateTime>

namespace {

const QString kProcedure = QStringLiteral("mChallengeAtHalvoren_Click");

void reportNotSet() { hv::ShowErrorBox(QStringLiteral("frmMain"), kProcedure, hv::NotSetError()); }

// The result record of the challenger: Player1 is the user (White), Player2
// the challenged contact.
void newChallengerResult(const QString& key, const UserProfile& me, const UserProfile& opponent)
{
    auto result = std::make_shared<GameResult>();
    result->SetUniqueID(key);
    result->SetGameStartTime(QDateTime::currentDateTime());
    result->SetPlayer1UniqueID(me.UniqueID);
    result->SetPlayer1UniqueUserName(me.UniqueUserName);
    result->SetPlayer2UniqueID(opponent.UniqueID);
    result->SetPlayer2UniqueUserName(opponent.UniqueUserName);
    gGameResult = result;
}

// Turn, clocks, indicators, status and picture once the challenger's match
// is set up: the user, White, has the first move.
void finishChallengerSetUp(const hv::UserProfilePtr& opponent, const std::shared_ptr<Game>& game)
{
    hv::MainSurface* form = hv::matchForm();
    hv::SetMatchEnding(hv::MatchEnding::None, form); // hides picCheckMate and picStaleMate
    hv::MatchTurn::Start(game, true);
    hv::SetStatusPlayingInAMatch(QStringLiteral("Update "), 3, opponent->UniqueUserName, game);
    hv::showOpponentPicture(*opponent);
}

QString requestedLine(const UserProfile& opponent)
{
    return QStringLiteral("You have requested a new game of Halvoren with ") + opponent.UniqueUserName +
           QStringLiteral(" - ") + opponent.CurrentIPAddress;
}

void startSinglePlayer(const hv::UserProfilePtr& me, const hv::UserProfilePtr& opponent)
{
    hv::MainSurface* form = hv::matchForm();
    hv::WriteDialogueLine(requestedLine(*opponent), hv::colour::Blue);

    hv::GameCommandQueue::Busy busy; // commands received meanwhile act on the finished set-up
    gOpponentProfile = opponent;
    hv::MatchTurn::SetUpStarts();
    const auto game = std::make_shared<Game>();
    gGame = game;
    if (form && form->lsvMoveList())
        form->lsvMoveList()->Clear();
    game->InitSinglePlayer(opponent->UniqueUserName, me->UniqueUserName, opponent->CurrentIPAddress,
                           me->CurrentIPAddress, sckConnect(0), form, 1);
    if (gGame != game)
        return; // released or replaced while the set-up waited
    // Set before anything else waits: a drop during the status sound below is
    // a move against the engine, never a command over the placeholder link.
    gSinglePlayer = true;
    hv::notifyMatchStarted();
    newChallengerResult(CreateGUID(), *me, *opponent);
    finishChallengerSetUp(opponent, game);
}

// The game link to the opponent: 2500, else 2100. Null after the red line
// when neither answers.
hv::SocketElement* connectToOpponent(const UserProfile& opponent)
{
    int index = ConnectGameSocket(opponent.CurrentIPAddress, 2500);
    if (index == -1)
        index = ConnectGameSocket(opponent.CurrentIPAddress, 2100);
    hv::SocketElement* link = index == -1 ? nullptr : sckConnect(index);
    if (!link)
        hv::WriteDialogueLine(QStringLiteral("Could not connect to Opponent ") + opponent.UniqueUserName +
                                  QStringLiteral(".  Please try again later."),
                              hv::colour::Red);
    return link;
}

// A match runs or is being set up: the dialogue says so and no challenge
// starts.
bool matchInTheWay()
{
    if (gGame) {
        const hv::UserProfilePtr current = gOpponentProfile;
        hv::WriteDialogueLine(QStringLiteral("There is an ongoing game of Halvoren with ") +
                                  (current ? current->UniqueUserName : QString()) + QStringLiteral(" - ") +
                                  (current ? current->CurrentIPAddress : QString()) +
                                  QStringLiteral(" Please finish the game in progress."),
                              hv::colour::Blue);
        return true;
    }
    if (hv::matchSetUpInProgress()) {
        hv::WriteDialogueLine(QStringLiteral("A new game is already being set up.  Please wait until it has started."),
                              hv::colour::Blue);
        return true;
    }
    return false;
}

// The opponent's status, read afresh from the main server and told in the
// dialogue; true when it lets the challenge go on.
bool opponentAvailable(UserProfile& opponent)
{
    opponent.OnOffLineStatus = GetUserProfileStatusFromMainServerFromUniqueID(opponent.UniqueID);
    const QString status = opponent.OnOffLineStatus;
    if (status == QLatin1String("Online")) {
        hv::WriteDialogueLine(
            QStringLiteral("The Opponent you have challenged is currently Online, but not interested in playing."),
            hv::colour::Blue);
        return false;
    }
    if (status == QLatin1String("Offline")) {
        hv::WriteDialogueLine(QStringLiteral("The Opponent you have challenged is not currently Online."),
                              hv::colour::Red);
        return false;
    }
    if (status == QLatin1String("Playing In A Match")) {
        hv::WriteDialogueLine(QStringLiteral("The Opponent you have challenged is currently playing in a match."),
                              hv::colour::Red);
        return false;
    }
    if (status == QLatin1String("Awaiting A Challenge"))
        hv::WriteDialogueLine(QStringLiteral("The Opponent you have challenged is good to go."), hv::colour::Green);
    return true;
}

// The network match as challenger on `link` (relayed: through the relay):
// set up, and started once its new-game command went out.
void startNetworkMatch(const hv::UserProfilePtr& me, const hv::UserProfilePtr& opponent, hv::SocketElement* link,
                       bool relayed)
{
    hv::MainSurface* form = hv::matchForm();
    // The connection attempt and the lines waited: a match may exist now.
    if (gGame) {
        if (!relayed)
            link->Close();
        const hv::UserProfilePtr current = gOpponentProfile;
        hv::WriteDialogueLine(QStringLiteral("The challenge to ") + opponent->UniqueUserName +
                                  QStringLiteral(" was withdrawn: a game with ") +
                                  (current ? current->UniqueUserName : QString()) + QStringLiteral(" has started."),
                              hv::colour::Red);
        return;
    }

    hv::GameCommandQueue::Busy busy; // commands received meanwhile act on the finished set-up
    gOpponentProfile = opponent;
    hv::MatchTurn::SetUpStarts();
    const auto game = std::make_shared<Game>();
    gGame = game;
    if (form && form->lsvMoveList())
        form->lsvMoveList()->Clear();
    game->Init(opponent->UniqueUserName, me->UniqueUserName, opponent->CurrentIPAddress, me->CurrentIPAddress, link,
               form, 1, relayed);
    if (gGame != game)
        return; // released while the set-up waited
    // The match starts only once the new-game command went out: written to a
    // link that is still open, or stored on the relay. Otherwise the opponent
    // knows of no match, and neither does the user's row.
    if (!game->NewGameSent() || (!relayed && link->State() != hv::WsConnected)) {
        hv::ReleaseGame();
        if (!relayed)
            link->Close();
        hv::MatchTurn::MatchOver();
        hv::WriteDialogueLine(QStringLiteral("The new game could not be sent to ") + opponent->UniqueUserName +
                                  QStringLiteral(".  Please try again later."),
                              hv::colour::Red);
        return;
    }
    hv::notifyMatchStarted();
    newChallengerResult(game->GameID(), *me, *opponent);
    finishChallengerSetUp(opponent, game);
}

void challenge()
{
    hv::MainSurface* form = hv::matchForm();
    const std::shared_ptr<ContactList> contacts = gContactList;
    if (!contacts || contacts->Count() == 0) {
        if (form)
            form->ShowPlayerSearch();
        return;
    }
    if (matchInTheWay())
        return;
    hv::SetUpInProgress inProgress;

    const hv::UserProfilePtr me = gMyProfile;
    const int row = form && form->ListView1() ? form->ListView1()->SelectedIndex() : 0;
    const hv::UserProfilePtr contact = contacts->Contact(row);
    if (!me || !contact) {
        reportNotSet();
        return;
    }
    // A fresh copy of the contact's row; it becomes the opponent only when the
    // match is set up.
    const hv::UserProfilePtr opponent = GetUserProfileFromMainServerFromUniqueID(contact->UniqueID);
    if (!opponent) {
        reportNotSet();
        return;
    }
    if (hv::IsEngineAccount(opponent->UniqueID)) {
        if (gGame)
            return; // a match has started while the row was read
        startSinglePlayer(me, opponent);
        return;
    }

    gSinglePlayer = false;
    if (!opponentAvailable(*opponent))
        return;
    hv::WriteDialogueLine(requestedLine(*opponent), hv::colour::Blue);
    const bool relayed = me->BehindFirewall || opponent->BehindFirewall;
    if (opponent->BehindFirewall)
        hv::WriteDialogueLine(opponent->UniqueUserName +
                                  QStringLiteral(" cannot be reached directly: the match goes through the main server"),
                              hv::colour::Blue);
    hv::SocketElement* link = relayed ? sckConnect(0) : connectToOpponent(*opponent);
    if (!link)
        return;
    startNetworkMatch(me, opponent, link, relayed);
}

} // namespace

void mChallengeAtHalvoren_Click() { challenge(); }
