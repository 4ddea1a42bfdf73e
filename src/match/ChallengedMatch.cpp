// The challenged side's set-up: a new-game command has been accepted, and the
// user plays Black against the challenger.
#include "Challenge.h"

#include "ContactList.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameCommandQueue.h"
#include "GameResult.h"
#include "ListViewModel.h"
#include "MainSurface.h"
#include "MatchEnd.h"
#include "MatchSupport.h"
#include "MatchTurn.h"
#include "PeerReports.h"
#include "PeerLink.h"
#include "PeerSockets.h"
#include "SocketElement.h"
#include "UserProfile.h"
#include "modChess.h"
#include "modLookups.h"

#include <QDateTime>

namespace {

// A refused new game. On a direct link the challenger is told by a
// concession once its set-up has had its time, and the link is then closed
// (never a listener or a relayed match's placeholder) and counts as wasted
// for the network (see AnswerRefusedNewGame and CloseRefusedLink for
// `unread`). The user's line and its log record are folded with the other
// refusals' (PeerReports.h).
void refuse(const QString& line, hv::SocketElement* link, bool relayed, const QString& peerAddress,
            bool unread = false)
{
    if (relayed) {
        hv::ReportRefusedNewGame(hv::PeerOfRelay(), line);
        return;
    }
    hv::ReportRefusedNewGame(hv::PeerOf(peerAddress), line);
    hv::AnswerRefusedNewGame(link, unread);
}

// A contact challenging from the address the contact list holds for them,
// while no look-up has refused a new game from there: a stranger cannot send
// that, so it needs no look-up turn, and a flood of refused new games from
// its neighbours cannot keep it out. Once the contact has moved on, whoever
// holds the address next is refused once and then takes its turn.
bool isContactAt(const QString& id, const QString& address)
{
    if (!gContactList || address.isEmpty() || !hv::ContactAddressConfirmed(id, address))
        return false;
    const hv::UserProfilePtr contact = gContactList->GetUserProfileFromUniqueID(id);
    return contact && hv::SameHostAddress(address, contact->CurrentIPAddress);
}

void addToContacts(const hv::UserProfilePtr& challenger)
{
    const std::shared_ptr<ContactList> contacts = gContactList;
    if (!contacts || contacts->GetUserProfileFromUniqueID(challenger->UniqueID))
        return;
    hv::MainSurface* form = hv::matchForm();
    using T = hv::MainSurface::Timer;
    if (form)
        form->SetTimerEnabled(T::tmrRefreshContactList, false);
    const bool added = contacts->AddContact(challenger, true);
    if (form)
        form->SetTimerEnabled(T::tmrRefreshContactList, true);
    if (added)
        hv::WriteDialogueLine(challenger->UniqueUserName + QStringLiteral(" has been added to your contact list."),
                              hv::colour::Blue);
}

} // namespace

void StartChallengedMatch(const QString& vsChallengerID, hv::SocketElement* roConnection, bool vbRelayed,
                          const QString& vsMatchID, const QString& vsPeerAddress)
{
    hv::SetUpInProgress inProgress;
    hv::GameCommandQueue::Busy busy; // commands received meanwhile act on the finished set-up
    hv::MainSurface* form = hv::matchForm();
    const hv::UserProfilePtr me = gMyProfile;
    if (!me)
        return;

    const QString from = vsPeerAddress.isEmpty() && roConnection ? roConnection->RemoteHostIP() : vsPeerAddress;
    // Each network has the players its links name looked up at most once a
    // second, and all networks together a few a second; a new game that
    // comes sooner is refused unread.
    const bool contactAtHome = !vbRelayed && isContactAt(vsChallengerID, from);
    const bool ownTurn = vbRelayed || contactAtHome;
    bool networkWaits = false;
    if (!ownTurn && !hv::TakeLookUpTurn(from, &networkWaits)) {
        refuse(QStringLiteral("A request for a new game from ") + from +
                   (networkWaits ? QStringLiteral(" was refused: another from its network was looked up less than a "
                                                  "second ago.")
                                 : QStringLiteral(" was refused: too many new games from elsewhere were looked up "
                                                  "in the last second.")),
               roConnection, vbRelayed, from, true);
        return;
    }
    // The contact list's address did not hold for the player it names: from
    // now on new games from there wait for their network's turn, and this
    // look-up was that turn.
    auto refusedFromContact = [&] {
        if (!contactAtHome)
            return;
        hv::SetContactAddressStale(vsChallengerID, from, true);
        hv::TakeLookUpTurn(from);
    };
    const hv::UserProfilePtr challenger = GetUserProfileFromMainServerFromUniqueID(vsChallengerID);
    if (!challenger) {
        refusedFromContact();
        refuse(QStringLiteral(
                   "A request for a new game came from a player the main server does not know.  It was refused."),
               roConnection, vbRelayed, from);
        return;
    }
    // A direct link speaks for the player only from the address the player's
    // row holds (as for chat links): anyone else naming that player is refused.
    if (!vbRelayed && !hv::SameHostAddress(from, challenger->CurrentIPAddress)) {
        refusedFromContact();
        refuse(QStringLiteral("A request for a new game in the name of ") + challenger->UniqueUserName +
                   QStringLiteral(" came from another address than the main server holds for that player (") + from +
                   QStringLiteral(").  It was refused."),
               roConnection, vbRelayed, from);
        return;
    }
    if (gGame) {
        // Cannot happen while this set-up is marked in progress; kept so that a
        // running match is never replaced.
        if (!vbRelayed)
            hv::AnswerRefusedNewGame(roConnection);
        return;
    }
    if (!ownTurn)
        hv::ReturnLookUpTurn(from);
    if (!vbRelayed)
        hv::SetContactAddressStale(vsChallengerID, from, false);
    gOpponentProfile = challenger;
    addToContacts(challenger);

    hv::MatchTurn::SetUpStarts();
    const auto game = vbRelayed ? std::make_shared<Game>(vsMatchID) : std::make_shared<Game>();
    gGame = game;
    game->Init(me->UniqueUserName, challenger->UniqueUserName, roConnection ? roConnection->LocalIP() : QString(),
               roConnection ? roConnection->RemoteHostIP() : QString(), roConnection, form, 0, vbRelayed);
    if (gGame != game)
        return; // released while the set-up waited

    auto result = std::make_shared<GameResult>();
    result->SetUniqueID(CreateGUID());
    result->SetGameStartTime(QDateTime::currentDateTime());
    result->SetPlayer1UniqueID(challenger->UniqueID);
    result->SetPlayer1UniqueUserName(challenger->UniqueUserName);
    result->SetPlayer2UniqueID(me->UniqueID);
    result->SetPlayer2UniqueUserName(me->UniqueUserName);
    gGameResult = result;

    hv::SetMatchEnding(hv::MatchEnding::None, form); // hides picCheckMate and picStaleMate
    if (form && form->lsvMoveList())
        form->lsvMoveList()->Clear();
    // Clocks, check indicators and pictures; the challenger moves first.
    hv::MatchTurn::Start(game, false);

    hv::SetStatusPlayingInAMatch(QStringLiteral("Updated "), 1, challenger->UniqueUserName, game);

    // Input stays refused until the challenger's first move: gMyTurn is false.
    if (gGame == game && gGameBoard)
        gGameBoard->UnLockBoard();
}
