// What a received game command does on this client.
#include "GameCommandDispatcher.h"

#include "Challenge.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameBoardMoves.h"
#include "GameMove.h"
#include "GamePiece.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "GameStrategies.h"
#include "HintPage.h"
#include "MainSurface.h"
#include "MatchEnd.h"
#include "MatchSupport.h"
#include "MatchTurn.h"
#include "MoveTakeBack.h"
#include "PeerLink.h"
#include "PeerReports.h"
#include "ReceivedMoveCheck.h"
#include "SocketElement.h"
#include "Sound.h"
#include "UserProfile.h"
#include "UserProfiles.h"
#include "modFirewallFunctions.h"
#include "modChess.h"
#include "modFileStuff.h"

#include <QList>

#include <utility>

namespace {

using I = hv::MainSurface::Indicator;

const char* markerOf(int type)
{
    switch (type) {
    case gcNewGame: return "NG";
    case gcMovePiece: return "MP";
    case gcEndGame: return "EG";
    case gcCheck: return "CK";
    case gcCheckMate: return "CM";
    case gcCastle: return "CL";
    case gcStaleMate: return "SM";
    default: return "??";
    }
}

// Who sent the command, as far as rate-limiting what it makes us write goes:
// the address the text came from (a claim judged later may outlive its link).
QString peerOf(const hv::ReceivedGameCommand& c)
{
    if (c.source == hv::CommandSource::Relay || !c.element)
        return hv::PeerOfRelay();
    return hv::PeerOf(c.peerAddress.isEmpty() ? c.element->RemoteHostIP() : c.peerAddress);
}

void debugLog(const hv::ReceivedGameCommand& c, const QString& why)
{
    hv::LogPeerEvent(peerOf(c), QStringLiteral("DispatchGameCommands - ") + QLatin1String(markerOf(c.type)) +
                                    QStringLiteral(" from ") + hv::entryProcedure(c.source) + QStringLiteral(": ") + why);
}

// A red line about what a peer sent: at most one a second for each peer.
void peerLine(const hv::ReceivedGameCommand& c, const QString& line) { hv::ReportPeerProblem(peerOf(c), line); }

QString opponentName()
{
    const hv::UserProfilePtr opponent = gOpponentProfile;
    return opponent ? opponent->UniqueUserName : QString();
}

// A link that carried a command which cannot belong to any match of ours is
// closed (never a listener or the current match's link), and counts as wasted
// for its network.
void closeForeignLink(const hv::ReceivedGameCommand& c)
{
    if (!c.element || c.element->Index() <= 0)
        return;
    if (gGame && gGame->Connection() == c.element)
        return;
    hv::CloseRefusedLink(c.element);
}

// The match identifier a relayed match's rows carry. Our challenged side
// writes the challenger's (our own as challenger), and so does a client that
// adopts it; a client that writes its own names that in every row. The
// challenger holds to the identifier that the first move or castling of the
// opponent's it carried out came with (never one of an earlier match, a
// leftover row): before that, any fresh one may be the opponent's, and a row
// that is refused or ignored settles nothing, so that whoever writes first in
// the opponent's name does not pick the match. Rows in the opponent's name
// with two identifiers come from two writers: the user is told once a match.
struct RelayMatchIdentifiers {
    std::weak_ptr<Game> game; // the match these belong to
    QString gameID;           // its own identifier
    QString pinned;           // the one its opponent's moves carry
    QStringList writers;      // the first two the opponent's rows carried
    bool twoWritersTold = false;
    QStringList earlier;      // of the latest matches before it
};

constexpr qsizetype kEarlierIdentifiersKept = 48; // 16 matches, up to three each

RelayMatchIdentifiers& relayMatchIdentifiers()
{
    static RelayMatchIdentifiers ids;
    return ids;
}

bool sameID(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

RelayMatchIdentifiers& identifiersOf(const std::shared_ptr<Game>& game)
{
    RelayMatchIdentifiers& ids = relayMatchIdentifiers();
    if (ids.game.lock() != game) {
        for (const QString& id : QStringList{ids.gameID, ids.pinned} + ids.writers)
            if (!id.isEmpty() && !ids.earlier.contains(id, Qt::CaseInsensitive))
                ids.earlier.append(id);
        while (ids.earlier.size() > kEarlierIdentifiersKept)
            ids.earlier.removeFirst();
        ids = {game, game->GameID(), QString(), QStringList(), false, ids.earlier};
        // The challenged side's match came with the challenger's identifier.
        if (game->Team() != 1)
            ids.writers.append(game->GameID());
    }
    return ids;
}

// True when this row told the user of a second writer.
bool noteWriter(RelayMatchIdentifiers& ids, const QString& matchID)
{
    if (ids.writers.contains(matchID, Qt::CaseInsensitive))
        return false;
    if (ids.writers.size() < 2)
        ids.writers.append(matchID);
    if (ids.writers.size() < 2 || ids.twoWritersTold)
        return false;
    // Once a match, past the peers' gates: another line about the rows (the
    // third party's refused move) must not keep it from the user.
    ids.twoWritersTold = true;
    const QString line = QStringLiteral("rows from two writers arrive in ") + opponentName() +
                         QStringLiteral("'s name; someone else can write in this match");
    WriteToLog(hv::LogPath(), QStringLiteral("Peer link: ") + line);
    hv::WriteDialogueLine(line, hv::colour::Red);
    return true;
}

// `toldTwoWriters`: set when the row told the user of a second writer.
bool namesRelayedMatch(const QString& matchID, const std::shared_ptr<Game>& game, bool* toldTwoWriters)
{
    if (matchID.isEmpty())
        return false;
    RelayMatchIdentifiers& ids = identifiersOf(game);
    const bool own = sameID(matchID, game->GameID());
    if (!own && (!hv::IsGUIDText(matchID) || ids.earlier.contains(matchID, Qt::CaseInsensitive)) &&
        !sameID(matchID, ids.pinned))
        return false;
    *toldTwoWriters = noteWriter(ids, matchID);
    if (!ids.pinned.isEmpty())
        return sameID(matchID, ids.pinned);
    // The challenged side knows one identifier only: the challenger's.
    return own || game->Team() == 1;
}

// A relayed move or castling of the opponent's is about to be carried out:
// its identifier is the match's from now on.
void pinRelayedMatch(const hv::ReceivedGameCommand& c, const std::shared_ptr<Game>& game)
{
    if (c.source != hv::CommandSource::Relay)
        return;
    RelayMatchIdentifiers& ids = identifiersOf(game);
    if (ids.pinned.isEmpty())
        ids.pinned = c.matchID;
}

// The command came from the current match's opponent: on the match's own
// link, or, for a relayed match, in a relay row sent by the opponent for this
// very match.
bool fromCurrentMatch(const hv::ReceivedGameCommand& c, const std::shared_ptr<Game>& game, bool* toldTwoWriters)
{
    if (c.source == hv::CommandSource::Relay) {
        const hv::UserProfilePtr opponent = gOpponentProfile;
        return hv::currentMatchRelayed() && opponent && !c.senderID.isEmpty() && c.senderID == opponent->UniqueID &&
               namesRelayedMatch(c.matchID, game, toldTwoWriters);
    }
    return c.element && game->Connection() == c.element;
}

bool namesOwnProfile(const QString& id)
{
    const hv::UserProfilePtr me = gMyProfile;
    if (me && me->UniqueID.compare(id, Qt::CaseInsensitive) == 0)
        return true;
    const std::shared_ptr<UserProfiles> own = gUserProfiles;
    if (own)
        for (const hv::UserProfilePtr& p : own->Profiles())
            if (p && p->UniqueID.compare(id, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

// A refused new game: its line folded with the other refusals', and on a
// link that carries no match of ours the challenger's answer (a concession,
// once its set-up has had its time), after which the link is closed.
void refuseNewGame(const hv::ReceivedGameCommand& c, const QString& line)
{
    hv::ReportRefusedNewGame(peerOf(c), line);
    if (!c.element || c.element->Index() <= 0)
        return;
    if (gGame && gGame->Connection() == c.element)
        return;
    hv::AnswerRefusedNewGame(c.element);
}

void onNewGame(const hv::ReceivedGameCommand& c)
{
    if (gGame || hv::matchSetUpInProgress()) {
        refuseNewGame(c, QStringLiteral("A request for a new game was refused: a game is already in progress."));
        return;
    }
    const QString id = c.payload;
    if (!hv::IsGUIDText(id)) {
        refuseNewGame(c, QStringLiteral("A request for a new game that does not name a player was refused."));
        return;
    }
    if (namesOwnProfile(id)) {
        refuseNewGame(c, QStringLiteral("A request for a new game that names one of your own profiles was refused."));
        return;
    }
    const bool relayed = c.source == hv::CommandSource::Relay;
    if (relayed && c.senderID != id) {
        refuseNewGame(c, QStringLiteral("A request for a new game that does not name its sender was refused."));
        return;
    }
    // The match's later rows are checked against this identifier.
    if (relayed && !hv::IsGUIDText(c.matchID)) {
        refuseNewGame(c, QStringLiteral("A request for a new game that does not name its match was refused."));
        return;
    }
    gSinglePlayer = false;
    StartChallengedMatch(id, relayed ? sckServer(0) : c.element, relayed, c.matchID, c.peerAddress);
}

// Carries out one move of the opponent on the board on screen with the
// colour of the piece that moves.
void replay(const hv::SquarePair& move)
{
    const std::shared_ptr<GameBoard> board = gGameBoard;
    const auto squares = board->Squares();
    GameMove gameMove;
    gameMove.SetCurrentSquare(squares.at(move.from));
    gameMove.SetProposedSquare(squares.at(move.to));
    MovePiece(board, gameMove, squares.at(move.from)->Piece()->PieceColor());
}

void countOpponentsMove(const Game& game)
{
    const std::shared_ptr<GameResult> result = gGameResult;
    if (!result)
        return;
    if (game.OpponentsTeam() == 1)
        result->SetPlayer1GameMoves(result->Player1GameMoves() + 1);
    else
        result->SetPlayer2GameMoves(result->Player2GameMoves() + 1);
}

void writeHintPage(const Game& game)
{
    GameStrategies strategies;
    if (hv::ReadRecordedMoves(strategies, gGameBoard, game.Team()))
        DisplayGameStrategiesInBrowser(strategies);
    else
        DisplayNoGameStrategiesInBrowser(strategies);
}

// A check, checkmate or stalemate that the opponent announced while its
// move had not come yet (relay rows written in one second may be read in
// either order): judged again once that move is on the board. One waits for
// each match identifier the rows carry, so that a claim written by someone
// else in the opponent's name neither replaces the opponent's nor is judged
// after the opponent's move.
struct EarlyClaim {
    std::weak_ptr<Game> game;
    hv::ReceivedGameCommand command;
};
constexpr qsizetype kEarlyClaimsKept = 4;
QList<EarlyClaim> sEarlyClaims;

void onMatchEnd(const std::shared_ptr<Game>& game, hv::MatchEnding ending);

hv::KingClaim claimOf(int type)
{
    return type == gcCheckMate ? hv::KingClaim::CheckMate
         : type == gcStaleMate ? hv::KingClaim::StaleMate
                               : hv::KingClaim::Check;
}

QString claimName(int type)
{
    return type == gcCheckMate ? QStringLiteral("checkmate")
         : type == gcStaleMate ? QStringLiteral("stalemate")
                               : QStringLiteral("check");
}

// What the opponent says of the user's king counts only when the board on
// screen shows it.
void judgeClaim(const hv::ReceivedGameCommand& c, const std::shared_ptr<Game>& game)
{
    if (!hv::kingClaimHolds(claimOf(c.type))) {
        peerLine(c, QStringLiteral("The ") + claimName(c.type) + QStringLiteral(" announced by ") + opponentName() +
                        QStringLiteral(" does not stand on your board and was ignored."));
        return;
    }
    if (c.type == gcCheck)
        hv::MatchTurn::Checked();
    else
        onMatchEnd(game, c.type == gcCheckMate ? hv::MatchEnding::CheckMate : hv::MatchEnding::StaleMate);
}

// While the opponent is to move, the claim waits for that move; on the
// user's turn it is judged at once.
void onKingClaim(const hv::ReceivedGameCommand& c, const std::shared_ptr<Game>& game)
{
    if (gMyTurn) {
        judgeClaim(c, game);
        return;
    }
    sEarlyClaims.removeIf(
        [&](const EarlyClaim& e) { return e.game.lock() != game || sameID(e.command.matchID, c.matchID); });
    if (sEarlyClaims.size() >= kEarlyClaimsKept)
        sEarlyClaims.removeFirst();
    sEarlyClaims.append(EarlyClaim{game, c});
    debugLog(c, QStringLiteral("before the move it follows; judged after that move"));
}

// The claim that came with the move's own match identifier is judged; any
// other is dropped.
void judgeEarlyClaim(const hv::ReceivedGameCommand& move, const std::shared_ptr<Game>& game)
{
    const QList<EarlyClaim> claims = std::exchange(sEarlyClaims, {});
    for (const EarlyClaim& claim : claims) {
        if (claim.game.lock() != game)
            continue;
        if (sameID(claim.command.matchID, move.matchID))
            judgeClaim(claim.command, game);
        else
            debugLog(claim.command, QStringLiteral("written under another match identifier than the move; ignored"));
        if (gGame != game)
            return;
    }
}

// After a received move or castling: the turn comes back to the user, unless
// the move ended the match on this side; after a plain move over a link, the
// hint page for the new position.
void afterOpponentsMove(const hv::ReceivedGameCommand& c, const std::shared_ptr<Game>& game, bool castling)
{
    if (!hv::MatchTurn::OpponentMoved(game, c.source))
        return;
    if (!castling && c.source != hv::CommandSource::Relay && gGame == game)
        writeHintPage(*game);
    if (gGame == game)
        judgeEarlyClaim(c, game);
}

void refuseMove(const hv::ReceivedGameCommand& c, const QString& what)
{
    peerLine(c, QStringLiteral("The ") + what + QStringLiteral(" received from ") + opponentName() +
                    QStringLiteral(" is not a legal one and was ignored."));
}

void onMove(const hv::ReceivedGameCommand& c, const std::shared_ptr<Game>& game)
{
    const auto move = hv::parseMoveText(c.payload);
    if (!move || gMyTurn || !hv::isLegalOpponentMove(*move)) {
        refuseMove(c, QStringLiteral("move"));
        return;
    }
    pinRelayedMatch(c, game);
    replay(*move);
    if (gGame != game)
        return;
    countOpponentsMove(*game);
    afterOpponentsMove(c, game, false);
}

void onCastle(const hv::ReceivedGameCommand& c, const std::shared_ptr<Game>& game)
{
    const auto moves = hv::parseCastlingText(c.payload);
    if (!moves || gMyTurn || !hv::isLegalOpponentCastling(*moves)) {
        refuseMove(c, QStringLiteral("castling"));
        return;
    }
    pinRelayedMatch(c, game);
    replay(moves->king);
    if (gGame != game)
        return;
    replay(moves->rook);
    if (gGame != game)
        return;
    countOpponentsMove(*game);
    afterOpponentsMove(c, game, true);
}

// The status line at the end of a match received from the opponent.
void statusOnline(const std::shared_ptr<Game>& game)
{
    const hv::UserProfilePtr me = gMyProfile;
    if (me)
        hv::SetStatusOnlineAfterMatch(*me, game, hv::matchForm());
}

// Checkmate or stalemate received: the match ends on this side; the result row
// is the other side's to write.
void onMatchEnd(const std::shared_ptr<Game>& game, hv::MatchEnding ending)
{
    hv::MainSurface* form = hv::matchForm();
    if (gGameBoard)
        gGameBoard->LockBoard();
    // The turn goes first: "Your Move!" never stands beside an end picture.
    hv::MatchTurn::MatchOver();
    hv::SetMatchEnding(ending, form);
    if (form && ending == hv::MatchEnding::StaleMate)
        form->SetIndicatorVisible(I::picCheckMate, false);
    hv::ReleaseGame(); // before the status update waits: nothing may act on it any more
    statusOnline(game);
}

// The line of a received concession. Our challenge answered by one before
// any move of the match was either refused by the opponent's client or
// conceded by an opponent who quit at once: the wire tells the two apart in
// no way, so the line names both. Once our first move is out, a refusal and
// a concession on the opponent's first turn look alike as well: the
// concession's own line.
QString concessionLine(const Game& game)
{
    const std::shared_ptr<GameResult> result = gGameResult;
    if (game.Team() == 1 && result && result->Player1GameMoves() == 0 && result->Player2GameMoves() == 0)
        return opponentName() + QStringLiteral(" refused the challenge or conceded before the first move.");
    return opponentName() + QStringLiteral(" has conceded the match.");
}

void onConcession(const std::shared_ptr<Game>& game)
{
    const QString line = concessionLine(*game);
    hv::MainSurface* form = hv::matchForm();
    hv::MatchTurn::MatchOver();
    hv::ReleaseGame();
    auto board = std::make_shared<GameBoard>();
    gGameBoard = board;
    if (form)
        board->Init(form, form->imgPieces());
    board->LockBoard();
    hv::WriteDialogueLine(line, hv::colour::Blue);
    statusOnline(game);
}

} // namespace

namespace hv {

void ForgetEarlyClaim() { sEarlyClaims.clear(); }

void ForgetRelayMatchIdentifiers() { relayMatchIdentifiers() = {}; }

QString entryProcedure(CommandSource source)
{
    switch (source) {
    case CommandSource::AcceptedLink: return QStringLiteral("sckServer_DataArrival");
    case CommandSource::OutgoingLink: return QStringLiteral("sckConnect_DataArrival");
    case CommandSource::Relay: return QStringLiteral("tmrCommandListener_Timer");
    }
    return {};
}

void DispatchGameCommand(const ReceivedGameCommand& c)
{
    if (c.type == gcNewGame) {
        onNewGame(c);
        return;
    }
    if (c.type < gcNewGame || c.type > gcStaleMate) {
        peerLine(c, QStringLiteral("A game command that could not be read was ignored."));
        closeForeignLink(c);
        return;
    }
    const std::shared_ptr<Game> game = gGame;
    // A command for a match that is over (or never was) is late: nothing acts on it.
    if (!game || hv::MatchHasEnded()) {
        debugLog(c, QStringLiteral("no current match"));
        return;
    }
    bool toldTwoWriters = false;
    if (!fromCurrentMatch(c, game, &toldTwoWriters)) {
        // The line about two writers says it for this row.
        if (toldTwoWriters)
            debugLog(c, QStringLiteral("another match identifier than the match's; ignored"));
        else
            peerLine(c, QStringLiteral("A game command that does not come from your current opponent was ignored."));
        return;
    }
    switch (c.type) {
    case gcMovePiece: onMove(c, game); break;
    case gcCastle: onCastle(c, game); break;
    case gcCheck:
    case gcCheckMate:
    case gcStaleMate: onKingClaim(c, game); break;
    case gcEndGame: onConcession(game); break;
    default: break;
    }
}

} // namespace hv

namespace {

// The match's link has closed: the user is told once and may then concede
// on either turn instead of waiting for a move that cannot come.
void onLinkClosed(hv::SocketElement* element)
{
    const std::shared_ptr<Game> game = gGame;
    if (!game || !element || game->Connection() != element || hv::currentMatchRelayed() || gSinglePlayer ||
        hv::MatchTurn::MatchLinkLost())
        return;
    hv::MatchTurn::SetMatchLinkLost();
    hv::MatchTurn::OpponentLost();
}

} // namespace

void hv::InstallGameCommandDispatcher()
{
    static bool watching = false;
    hv::SetGameCommandHandler([](const hv::ReceivedGameCommand& c) { hv::DispatchGameCommand(c); });
    hv::SetRefusedRelayCommandHandler(&hv::MoveTakeBack::CommandRefused);
    hv::SetLostRelayCommandHandler(&hv::MoveTakeBack::CommandLost);
    hv::InstallMatchResultStore();
    hv::SetMatchLinkQuery([]() -> hv::SocketElement* {
        const std::shared_ptr<Game> game = gGame;
        return game ? game->Connection() : nullptr;
    });
    if (!watching) {
        watching = true;
        hv::AddLinkClosedHandler(onLinkClosed);
    }
}
