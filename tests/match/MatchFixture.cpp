/*
 * Sets up a one-player match environment on a FakeSurface. The constructor resets the program's
 * state, installs a command sender that records into `sent`, fills the data folder with only this
 * fixture's two profiles, loads a contact list and publishes a locked gGameBoard; the destructor
 * clears those globals again. Players exist only as rows written with OwnExec. Received commands
 * are built with Command and run through the command queue by Dispatch; StartAsBlack goes that
 * way, while StartAsWhite builds the game and its result record directly. The remaining members
 * turn gGameBoard, the dialogue box and server rows into strings, colours and counts for checks.
 */
#include "MatchFixture.h"
#include "MatchReset.h"

#include "MatchTurn.h"

#include "Challenge.h"
#include "ContactFileName.h"
#include "ContactList.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameCommandDispatcher.h"
#include "GameCommandQueue.h"
#include "GamePiece.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "MatchEnd.h"
#include "MatchSupport.h"
#include "PeerLink.h"
#include "RichTextBox.h"
#include "ServerRows.h"
#include "UserProfiles.h"
#include "modChess.h"
#include "modFunctions.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

namespace hvtest {

namespace {
// Counts the fixtures made in this process, so each one's user gets its own name ("Ann 1", then
// "Ann 2").
int sPlayers = 0;
// Every profile made here carries this address, and Command gives it as the peer address of link
// commands, so the two always agree.
const QString kSeededAddress = QStringLiteral("127.0.0.1");

// An empty `id` gets a fresh GUID; any other is used as given.
hv::UserProfilePtr newProfile(const QString& name, const QString& id = {})
{
    auto p = std::make_shared<UserProfile>();
    p->UniqueID = id.isEmpty() ? CreateGUID() : id;
    p->UniqueUserName = name;
    p->OnOffLineStatus = QStringLiteral("Online");
    p->CurrentIPAddress = kSeededAddress;
    return p;
}
} // namespace

MatchFixture::MatchFixture()
{
    surface.FillPieceImages();
    ResetMatchProgramState(&surface);
    // Nothing reaches a socket: each outgoing command is appended to `sent` and reported as sent,
    // so tests read what would have gone out.
    hv::SetGameCommandSender(
        [this](hv::SocketElement* socket, int type, bool relayed, const QString& gameID, const QString& parameter) {
            sent.append({type, relayed, gameID, parameter, socket});
            return hv::CommandSend::Sent;
        });

    ++sPlayers;
    me = newProfile(QStringLiteral("Ann %1").arg(sPlayers));
    otherOwn = newProfile(QStringLiteral("Ann's second %1").arg(sPlayers));
    gUserProfiles = std::make_shared<UserProfiles>();
    gUserProfiles->Load(); // the fixture's data folder is fresh for every test executable
    // Deletes every loaded profile, so `me` and `otherOwn` are the only local profiles, whatever
    // the folder held.
    for (const hv::UserProfilePtr& own : gUserProfiles->Profiles())
        gUserProfiles->Delete(own);
    QVERIFY(gUserProfiles->AddNew(me));
    QVERIFY(gUserProfiles->AddNew(otherOwn));
    gMyProfile = me;
    QVERIFY(me->SetStatus_Online());

    gContactList = std::make_shared<ContactList>();
    gContactList->Load(hv::ContactFilePath(me->UniqueUserName), &surface.contacts);

    auto board = std::make_shared<GameBoard>();
    gGameBoard = board;
    QVERIFY(board->Init(&surface, surface.imgPieces()));
    board->LockBoard();
    hv::SetMatchEnding(hv::MatchEnding::None, &surface);
}

MatchFixture::~MatchFixture()
{
    // Removed first, because the installed lambda captures `this` and must not outlive the
    // fixture.
    hv::SetGameCommandSender({});
    if (gGame)
        hv::ReleaseGame();
    gGameBoard.reset();
    gContactList.reset();
    gUserProfiles.reset();
    gMyProfile.reset();
    gOpponentProfile.reset();
    gGameResult.reset();
    // Cleared only while it still points at this fixture's surface; any other surface is left in
    // place.
    if (hv::mainSurface == &surface)
        hv::mainSurface = nullptr;
}

hv::UserProfilePtr MatchFixture::SeedPlayer(const QString& name, const QString& status, bool behindFirewall,
                                            const QString& id)
{
    hv::UserProfilePtr p = newProfile(name, id);
    p->OnOffLineStatus = status;
    p->BehindFirewall = behindFirewall;
    // User names are unique on the server: an earlier test's row goes.
    OwnExec(QStringLiteral("DELETE FROM T_HVUSERPROFILES WHERE UniqueUserName = ? OR UniqueID = ?"),
            {name, p->UniqueID});
    const int rows = OwnExec(
        QStringLiteral("INSERT INTO T_HVUSERPROFILES (UniqueID, UniqueUserName, OnOffLineStatus, CurrentIPAddress, "
                       "BehindFirewall, HasPicture) VALUES (?, ?, ?, ?, ?, '0')"),
        {p->UniqueID, name, status, p->CurrentIPAddress, behindFirewall ? QStringLiteral("-1") : QStringLiteral("0")});
    // A failed insert only warns; the profile is still returned.
    if (rows != 1)
        qWarning("player row not written");
    return p;
}

void MatchFixture::AddAndSelectContact(const hv::UserProfilePtr& player)
{
    gContactList->AddContact(player, true);
    // Contact indices run from 1 to Count. The loop does not stop at a match, so if several rows
    // matched, each would be selected in turn and the last one kept.
    for (int k = 1; k <= gContactList->Count(); ++k)
        if (gContactList->Contact(k)->UniqueID == player->UniqueID) {
            surface.contacts.Select(k);
            surface.SetCurrentContact(player->UniqueUserName);
        }
}

hv::ReceivedGameCommand MatchFixture::Command(int type, const QString& payload, hv::SocketElement* element,
                                              hv::CommandSource source, const QString& senderID, const QString& matchID)
{
    hv::ReceivedGameCommand c;
    c.type = type;
    c.payload = payload;
    c.source = source;
    c.element = source == hv::CommandSource::Relay ? nullptr : element;
    c.elementIndex = c.element ? c.element->Index() : 0;
    c.senderID = senderID;
    c.matchID = matchID;
    // A link's peer speaks from the address every seeded player's row holds.
    c.peerAddress = c.element ? kSeededAddress : QString();
    return c;
}

void MatchFixture::Dispatch(const hv::ReceivedGameCommand& command)
{
    // The job holds its own copy of the command, so it does not depend on the caller's object.
    hv::GameCommandQueue::Submit([command] { hv::DispatchGameCommand(command); });
}

void MatchFixture::StartAsBlack(const hv::UserProfilePtr& challenger)
{
    Dispatch(Command(gcNewGame, challenger->UniqueID, &link));
    // QVERIFY returns from this function on failure, so the team check runs only when a game
    // exists.
    QVERIFY(gGame);
    QCOMPARE(gGame->Team(), 0);
}

void MatchFixture::StartAsWhite(const hv::UserProfilePtr& opponent, bool relayed)
{
    hv::GameCommandQueue::Busy busy;
    gOpponentProfile = opponent;
    gGame = std::make_shared<Game>();
    gGame->Init(opponent->UniqueUserName, me->UniqueUserName, {}, {}, &link, &surface, 1, relayed);
    auto result = std::make_shared<GameResult>();
    result->SetUniqueID(gGame->GameID());
    result->SetGameStartTime(QDateTime::currentDateTime());
    result->SetPlayer1UniqueID(me->UniqueID);
    result->SetPlayer1UniqueUserName(me->UniqueUserName);
    result->SetPlayer2UniqueID(opponent->UniqueID);
    result->SetPlayer2UniqueUserName(opponent->UniqueUserName);
    gGameResult = result;
    // White moves first, so the user's turn is set and `sent` is emptied; tests then see only
    // commands sent after the start.
    gMyTurn = true;
    sent.clear();
}

QString MatchFixture::PieceAt(int index)
{
    const auto piece = gGameBoard->Squares().at(index)->Piece();
    // Type 0 is an empty square. Otherwise colour 1 gives 'W' and anything else 'B', and the type
    // indexes " pnbrqk". Example: type 2, colour 1 gives "Wn".
    if (piece->PieceType() == 0)
        return {};
    return QString(piece->PieceColor() == 1 ? QLatin1Char('W') : QLatin1Char('B')) +
           QString(QStringLiteral(" pnbrqk").at(piece->PieceType()));
}

QStringList MatchFixture::Board()
{
    QStringList out;
    for (int i = 0; i < 64; ++i)
        out << PieceAt(i);
    return out;
}

void MatchFixture::ClearSquare(int index)
{
    // Type 0 is what PieceAt reads as empty; the colour, name and first-move flag are reset with
    // it.
    const auto piece = gGameBoard->Squares().at(index)->Piece();
    piece->SetPieceType(0);
    piece->SetPieceColor(2);
    piece->SetPieceName(QString());
    piece->SetIsFirstMove(false);
}

QStringList MatchFixture::Lines() const
{
    QStringList out;
    for (const QString& line : surface.dialogue.Text().split(QStringLiteral("\r\n")))
        if (!line.isEmpty())
            out << line;
    return out;
}

QColor MatchFixture::ColourOf(const QString& text)
{
    // find returns the first occurrence. The cursor's format is that of the last matched
    // character. A missing text gives an invalid QColor.
    const QTextCursor c = surface.dialogue.document()->find(text);
    return c.isNull() ? QColor() : c.charFormat().foreground().color();
}

int MatchFixture::LinesIn(const QColor& colour)
{
    int n = 0;
    // Each line is looked up by its text, so a line repeated later is judged by the colour of its
    // first occurrence.
    for (const QString& line : Lines())
        if (ColourOf(line) == colour)
            ++n;
    return n;
}

// The checks read on a connection of the test's own (ServerRows.h).
int MatchFixture::ResultRowCount() { return RowCount(QStringLiteral("T_HVGAMERESULTS")); }

int MatchFixture::ResultCode(const QString& key) { return ResultCodeOf(key); }

QString MatchFixture::StatusRow(const QString& id) { return StatusOfRow(id); }

} // namespace hvtest
