/*
 * Plays the other side of a match as a bare peer that speaks the wire protocol and writes the
 * shared database directly. Start opens a SQLite or PostgreSQL connection, inserts a fresh profile
 * row, listens for game and chat links on the fixed ports, and starts timers that poll the command
 * and message tables. Challenge or startChallenged fills m_match. Move, Castle and Concede then
 * send commands over the socket or, when relayed, as T_HVGAMECOMMANDS rows. dispatch applies
 * whatever arrives to the 64-character board, and State flattens everything into one string for
 * tests to compare.
 */
#include "PlainPeer.h"

#include <QDateTime>
#include <QEventLoop>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace hvtest {

namespace {

// One character per square from index 0. Lower-case pieces fill 0..15, upper-case pieces fill
// 48..63, and '.' marks an empty square. applyMove's promotion rows rely on this layout.
const QString kStart = QStringLiteral("rnbqkbnrpppppppp................................PPPPPPPPRNBQKBNR");

// Upper-case braced UUIDs key profiles, games, commands, messages and results, so each call gives
// a fresh key.
QString newID() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

// A value between single quotes, as the statements are written.
QString quoted(const QString& value) { return QLatin1Char('\'') + value + QLatin1Char('\''); }

// The moment as the user's regional settings write it.
QString regionalNow()
{
    // The locale is fixed to US English whatever the machine's settings. The text is therefore
    // month/day/year with a 12-hour clock and AM/PM.
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(QDateTime::currentDateTime(), QStringLiteral("M/d/yyyy h:mm:ss AP"));
}

// Accepts -1, 1 or true in any case, after trimming, as set. Anything else, including a null or
// empty value, counts as clear.
bool flagSet(const QVariant& v)
{
    const QString t = v.toString().trimmed();
    return t == QLatin1String("-1") || t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// dispatch tries these in this order and takes the first one found anywhere in the text, not the
// earliest by position.
const QStringList kMarkers = {QStringLiteral("|-NG-|"), QStringLiteral("|-EG-|"), QStringLiteral("|-MP-|"),
                              QStringLiteral("|-CL-|"), QStringLiteral("|-CK-|"), QStringLiteral("|-CM-|"),
                              QStringLiteral("|-SM-|")};

} // namespace

PlainPeer::PlainPeer(const QString& address, const QString& userName, const QString& database)
    : m_address(address), m_name(userName), m_database(database), m_board(kStart)
{
}

// Logs the statement and the driver's error on failure and returns false. Several callers, such as
// matchOver and the poll loops, ignore the result.
bool PlainPeer::exec(const QString& sql)
{
    QSqlQuery q(m_db);
    if (!q.exec(sql)) {
        qWarning("plain peer: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

// A failed query gives an empty list, just as no matching rows would.
QList<QSqlRecord> PlainPeer::rows(const QString& sql)
{
    QList<QSqlRecord> out;
    QSqlQuery q(m_db);
    if (!q.exec(sql))
        return out;
    while (q.next())
        out << q.record();
    return out;
}

// Empty record when no row has that UniqueID; callers test isEmpty to spot an unknown player.
QSqlRecord PlainPeer::profile(const QString& id)
{
    const auto found = rows(QStringLiteral("SELECT * FROM T_HVUSERPROFILES WHERE UniqueID = ") + quoted(id));
    return found.isEmpty() ? QSqlRecord() : found.first();
}

// Runs a nested event loop for ms milliseconds, so sockets, servers and both poll timers keep
// being served. As a result, dispatch and the polls can run inside Challenge's and
// startChallenged's pauses.
void PlainPeer::pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool PlainPeer::Start(int pollMs)
{
    // A database string of the form sqlite:<path> selects SQLite with the text after the
    // seven-character prefix. Anything else is a PostgreSQL database name, with host, port, user
    // and password taken from the HALVOREN_TEST_PG_* environment variables.
    if (m_database.startsWith(QLatin1String("sqlite:"))) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plainpeer"));
        m_db.setDatabaseName(m_database.mid(7));
        // Makes SQLite wait up to 5 s for a lock held by another connection instead of failing at
        // once.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("plainpeer"));
        m_db.setHostName(qEnvironmentVariable("HALVOREN_TEST_PG_HOST"));
        m_db.setPort(qEnvironmentVariable("HALVOREN_TEST_PG_PORT").toInt());
        m_db.setUserName(qEnvironmentVariable("HALVOREN_TEST_PG_USER"));
        m_db.setPassword(qEnvironmentVariable("HALVOREN_TEST_PG_PASSWORD"));
        m_db.setDatabaseName(m_database);
    }
    if (!m_db.open())
        return false;
    m_id = newID();
    // Registers this peer as an online player reachable at m_address and not behind a firewall,
    // under a new UniqueID on each Start.
    if (!exec(QStringLiteral("INSERT INTO T_HVUSERPROFILES (UniqueID, UniqueUserName, Password, BehindFirewall, "
                             "OnOffLineStatus, CurrentIPAddress) VALUES (") +
              quoted(m_id) + QStringLiteral(", ") + quoted(m_name) + QStringLiteral(", 'x', '0', 'Online', ") +
              quoted(m_address) + QLatin1Char(')')))
        return false;
    // Game links use 2500, else 2100; chat links use 3500, else 3100. listen moves to the second
    // port only when the first cannot be taken.
    listen(m_gameServer, 2500, 2100, false);
    listen(m_chatServer, 3500, 3100, true);
    // Drops any commands already queued for this id before polling begins.
    exec(QStringLiteral("DELETE FROM T_HVGAMECOMMANDS WHERE RECIPIENTUNIQUEID = '") + m_id + QLatin1Char('\''));
    connect(&m_commandPoll, &QTimer::timeout, this, [this] { pollCommands(); });
    connect(&m_messagePoll, &QTimer::timeout, this, [this] { pollMessages(); });
    m_commandPoll.start(pollMs);
    m_messagePoll.start(pollMs);
    // True only when both servers listen; the poll timers run either way.
    return m_gameServer.isListening() && m_chatServer.isListening();
}

void PlainPeer::listen(QTcpServer& server, quint16 first, quint16 second, bool chat)
{
    if (!server.listen(QHostAddress(m_address), first))
        server.listen(QHostAddress(m_address), second);
    // One handler per server, which drains every pending connection each time the signal fires.
    connect(&server, &QTcpServer::newConnection, this, [this, &server, chat] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            if (chat) {
                // The sender is the one player whose address the link comes from.
                const auto found = rows(QStringLiteral("SELECT * FROM T_HVUSERPROFILES WHERE CurrentIPAddress = ") +
                                        quoted(s->peerAddress().toString()));
                const QString name = found.size() == 1 ? found.first().value(QStringLiteral("UniqueUserName")).toString()
                                                       : QString();
                if (found.size() == 1)
                    m_chatLinks[found.first().value(QStringLiteral("UniqueID")).toString()] = s;
                connect(s, &QTcpSocket::readyRead, this,
                        [this, s, name] { showChat(name, QString::fromLatin1(s->readAll())); });
            } else {
                // Incoming game links dispatch with outgoing false, so a mate or stalemate marker
                // discards the rest of that read.
                connect(s, &QTcpSocket::readyRead, this,
                        [this, s] { dispatch(QString::fromLatin1(s->readAll()), s, false); });
            }
        }
    });
}

// Binds to m_address first, so the far side sees this peer's address, which is how an incoming
// chat link is matched to a profile. While the socket is still connecting, it pauses a full 2 s.
// It returns null, with the socket scheduled for deletion, if not connected by then.
QTcpSocket* PlainPeer::connectTo(const QString& host, quint16 port)
{
    auto* s = new QTcpSocket(this);
    s->bind(QHostAddress(m_address));
    s->connectToHost(host, port);
    if (s->state() == QAbstractSocket::ConnectingState || s->state() == QAbstractSocket::HostLookupState)
        pause(2000);
    if (s->state() != QAbstractSocket::ConnectedState) {
        s->deleteLater();
        return nullptr;
    }
    return s;
}

// Stored as -1 or 0, both of which flagSet reads. m_behindFirewall also routes this peer's own
// challenges through the command table.
bool PlainPeer::SetBehindFirewall(bool behind)
{
    m_behindFirewall = behind;
    return exec(QStringLiteral("UPDATE T_HVUSERPROFILES SET BehindFirewall = ") + quoted(behind ? "-1" : "0") +
                QStringLiteral(" WHERE UniqueID = ") + quoted(m_id));
}

bool PlainPeer::SetStatus(const QString& status)
{
    return exec(QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = ") + quoted(status) +
                QStringLiteral(" WHERE UniqueID = ") + quoted(m_id));
}

// Returns ok, error 91, or a reason text. An opponent whose status is Online, Offline or Playing
// In A Match is refused, so only a player in some other status is challenged.
QString PlainPeer::Challenge(const QString& opponentID, int delayMs)
{
    const QSqlRecord opponent = profile(opponentID);
    if (opponent.isEmpty())
        return QStringLiteral("no such player");
    const QString status = opponent.value(QStringLiteral("OnOffLineStatus")).toString();
    if (status == QLatin1String("Online") || status == QLatin1String("Offline") ||
        status == QLatin1String("Playing In A Match"))
        return QStringLiteral("refused: ") + status;
    // The match is relayed when either side is behind a firewall. In that case no socket is opened
    // and every command travels as a T_HVGAMECOMMANDS row.
    const bool relayed = m_behindFirewall || flagSet(opponent.value(QStringLiteral("BehindFirewall")));
    QTcpSocket* link = nullptr;
    int waited = 0;
    if (!relayed) {
        const QString ip = opponent.value(QStringLiteral("CurrentIPAddress")).toString();
        link = connectTo(ip, 2500);
        if (!link)
            link = connectTo(ip, 2100);
        if (!link)
            return QStringLiteral("could not connect");
        // 2 s of connecting is counted against the delay. For example, delayMs 3000 leaves 1000 ms
        // more, and any delay under 2000 adds nothing.
        waited = 2000;
        // Replies on this link dispatch with outgoing true, so text after a mate or stalemate
        // marker is still handled.
        connect(link, &QTcpSocket::readyRead, this,
                [this, link] { dispatch(QString::fromLatin1(link->readAll()), link, true); });
    }
    // The set-up's sound, and whatever else the delay stands for.
    pause(std::max(0, delayMs - waited));
    // This side is team 1, which writeResult files as player 1. The result key reuses the game id,
    // whereas the challenged side makes a separate one.
    m_match = Match();
    m_match.on = true;
    m_match.team = 1;
    m_match.gameID = newID();
    m_match.opponentID = opponentID;
    m_match.opponentName = opponent.value(QStringLiteral("UniqueUserName")).toString();
    m_match.relayed = relayed;
    m_match.link = link;
    m_match.resultKey = m_match.gameID;
    m_match.startTime = regionalNow();
    m_ending.clear();
    m_inCheck = false;
    // Sent before the set-up pause. The receiver's dispatch treats the whole text, minus every
    // marker copy, as the challenger's id.
    sendCommand(QStringLiteral("|-NG-|") + m_id + QStringLiteral("|-NG-|"));
    // The set-up goes on after its new game: the board, a dialogue line and
    // the your-move sound (2 s), in which what arrives is handled. A
    // concession taken then has ended the match that the set-up still
    // builds: such a client meets error 91 (no match object) at its next step.
    pause(2000);
    if (!m_match.on) {
        m_errors << QStringLiteral("91");
        return QStringLiteral("error 91");
    }
    m_board = kStart;
    // The challenger moves first.
    m_myTurn = true;
    SetStatus(QStringLiteral("Playing In A Match"));
    return QStringLiteral("ok");
}

// Relayed commands become rows addressed to the opponent under the game id. Otherwise they go over
// the link, and with neither, nothing is sent.
void PlainPeer::sendCommand(const QString& text)
{
    if (m_match.relayed) {
        exec(QStringLiteral("INSERT INTO T_HVGAMECOMMANDS (CommandUniqueID, MatchUniqueID, PlayerUniqueID, DateTime, "
                            "CommandTxt, RecipientUniqueID) VALUES (") +
             quoted(newID()) + QStringLiteral(", ") + quoted(m_match.gameID) + QStringLiteral(", ") + quoted(m_id) +
             QStringLiteral(", ") + quoted(regionalNow()) + QStringLiteral(", ") + quoted(text) + QStringLiteral(", ") +
             quoted(m_match.opponentID) + QLatin1Char(')'));
    } else if (m_match.link) {
        m_match.link->write(text.toLatin1());
        m_match.link->flush();
    }
}

// Refused unless a match is on and it is this peer's turn. after="ck" follows the move with a
// check notice. after="cm" sends mate, writes the result and ends the match. Any other value sends
// the move alone.
bool PlainPeer::Move(int from, int to, const QString& after)
{
    if (!m_match.on || !m_myTurn)
        return false;
    sendCommand(QStringLiteral("|-MP-|%1,%2|-MP-|").arg(from).arg(to));
    applyMove(QStringLiteral("%1,%2").arg(from).arg(to));
    ++m_match.myMoves;
    m_myTurn = false;
    m_inCheck = false;
    if (after == QLatin1String("ck"))
        sendCommand(QStringLiteral("|-CK-|"));
    if (after == QLatin1String("cm")) {
        sendCommand(QStringLiteral("|-CM-|"));
        // Code 0 when the mating side is team 1, 1 when it is team 0.
        writeResult(m_match.team == 1 ? 0 : 1);
        matchOver(QStringLiteral("mate"));
    }
    return true;
}

// castlingText is two moves joined by '-', in the form from,to-from,to. The whole text is sent,
// and each half is applied to the board.
bool PlainPeer::Castle(const QString& castlingText)
{
    if (!m_match.on || !m_myTurn)
        return false;
    sendCommand(QStringLiteral("|-CL-|") + castlingText + QStringLiteral("|-CL-|"));
    applyMove(castlingText.section(QLatin1Char('-'), 0, 0));
    applyMove(castlingText.section(QLatin1Char('-'), 1));
    ++m_match.myMoves;
    m_myTurn = false;
    m_inCheck = false;
    return true;
}

bool PlainPeer::Concede()
{
    if (!m_match.on || !m_myTurn)
        return false;
    sendCommand(QStringLiteral("|-EG-|"));
    // Code 3 when team 1 concedes, 4 when team 0 does.
    writeResult(m_match.team == 1 ? 3 : 4);
    matchOver(QStringLiteral("conceded"));
    return true;
}

// Player 1 columns always hold team 1, so names, ids and move counts are swapped when this peer is
// team 0.
void PlainPeer::writeResult(int code)
{
    const bool white = m_match.team == 1;
    const QString p1 = white ? m_id : m_match.opponentID;
    const QString p2 = white ? m_match.opponentID : m_id;
    const QString n1 = white ? m_name : m_match.opponentName;
    const QString n2 = white ? m_match.opponentName : m_name;
    const int moves1 = white ? m_match.myMoves : m_match.theirMoves;
    const int moves2 = white ? m_match.theirMoves : m_match.myMoves;
    exec(QStringLiteral("INSERT INTO T_HVGAMERESULTS (UniqueID, GameStartTime, GameEndTime, Player1UniqueID, "
                        "Player2UniqueID, Player1UniqueUserName, Player2UniqueUserName, Player1GameMoves, "
                        "Player2GameMoves, GameResult) VALUES (") +
         quoted(m_match.resultKey) + QStringLiteral(", ") + quoted(m_match.startTime) + QStringLiteral(", ") +
         quoted(regionalNow()) + QStringLiteral(", ") + quoted(p1) + QStringLiteral(", ") + quoted(p2) +
         QStringLiteral(", ") + quoted(n1) + QStringLiteral(", ") + quoted(n2) +
         QStringLiteral(", %1, %2, %3)").arg(moves1).arg(moves2).arg(code));
}

// Clears the turn and sets status back to Online, but keeps the board and opponent data so State
// and later checks can still read them.
void PlainPeer::matchOver(const QString& how)
{
    m_ending = how;
    m_match.on = false;
    m_myTurn = false;
    SetStatus(QStringLiteral("Online"));
}

// The received text, marker by marker in the fixed order, as the protocol
// has it: no check of who sent it or whether the move is legal.
void PlainPeer::dispatch(QString text, QTcpSocket* link, bool outgoing)
{
    // Each pass consumes at least one marker, or all of the text, so the loop ends. Text with no
    // known marker is dropped.
    while (!text.isEmpty()) {
        QString marker;
        for (const QString& m : kMarkers)
            if (text.contains(m)) {
                marker = m;
                break;
            }
        if (marker.isEmpty())
            return;
        const QString kind = marker.mid(2, 2);
        if (kind == QLatin1String("NG")) {
            // A new-game text is taken whole: every copy of the marker is removed and the
            // remainder is the challenger's id, so anything else in the same read goes with it.
            const QString id = QString(text).remove(marker);
            text.clear();
            startChallenged(id, link);
        } else if (kind == QLatin1String("MP") || kind == QLatin1String("CL")) {
            // The payload lies between the first two copies of the marker; for example,
            // |-MP-|12,28|-MP-| gives 12,28. All copies of that marker and every occurrence of the
            // payload text are then removed.
            const qsizetype start = text.indexOf(marker) + 6;
            const qsizetype end = text.indexOf(marker, start);
            if (end < 0)
                return; // the protocol's error path: the rest is lost
            const QString payload = text.mid(start, end - start);
            text.remove(marker);
            text.remove(payload);
            // A move that arrives with no match on is consumed and ignored.
            if (!m_match.on)
                return;
            if (kind == QLatin1String("MP")) {
                applyMove(payload);
            } else {
                applyMove(payload.section(QLatin1Char('-'), 0, 0));
                applyMove(payload.section(QLatin1Char('-'), 1));
            }
            // A received move or castle gives the turn back to this peer.
            ++m_match.theirMoves;
            m_myTurn = true;
        } else if (kind == QLatin1String("CK")) {
            text.remove(marker);
            // Only sets the flag; this peer's next move or castle clears it.
            m_inCheck = true;
        } else {
            text.remove(marker);
            if (kind == QLatin1String("EG")) {
                m_board = kStart;
                m_lines << m_match.opponentName + QStringLiteral(" has conceded the match.");
                matchOver(QStringLiteral("won by concession"));
            } else {
                if (!outgoing)
                    text.clear(); // only an outgoing link dispatches the rest further
                // CM ends the match as mated. SM is the only other marker that reaches this
                // branch, and it ends the match as stale.
                matchOver(kind == QLatin1String("CM") ? QStringLiteral("mated") : QStringLiteral("stale"));
            }
        }
    }
}

// This peer plays team 0 and moves second. The match is relayed when the new game came from the
// command poll, which passes no link. m_match.on is set only after the 2 s pause, so moves
// arriving during the pause are consumed but ignored by dispatch.
void PlainPeer::startChallenged(const QString& challengerID, QTcpSocket* link)
{
    const QSqlRecord challenger = profile(challengerID);
    if (challenger.isEmpty())
        return;
    m_match = Match();
    m_match.team = 0;
    m_match.gameID = newID(); // its own: every new match makes one
    m_match.opponentID = challengerID;
    m_match.opponentName = challenger.value(QStringLiteral("UniqueUserName")).toString();
    m_match.relayed = link == nullptr;
    m_match.link = link;
    m_match.resultKey = newID();
    m_match.startTime = regionalNow();
    m_ending.clear();
    m_inCheck = false;
    m_myTurn = false;
    pause(2000); // the set-up's sound
    m_board = kStart;
    m_match.on = true;
    SetStatus(QStringLiteral("Playing In A Match"));
}

// Moves whatever is on square from to square to, with no legality check. A P reaching 0..7 becomes
// Q, and a p reaching 56..63 becomes q. A field that does not parse gives 0 from toInt and acts as
// square 0. Squares outside 0..63 leave the board unchanged.
void PlainPeer::applyMove(const QString& moveText)
{
    const int from = moveText.section(QLatin1Char(','), 0, 0).toInt();
    const int to = moveText.section(QLatin1Char(','), 1).toInt();
    if (from < 0 || from > 63 || to < 0 || to > 63)
        return;
    QChar piece = m_board.at(from);
    if (piece == QLatin1Char('P') && to < 8)
        piece = QLatin1Char('Q');
    if (piece == QLatin1Char('p') && to > 55)
        piece = QLatin1Char('q');
    m_board[to] = piece;
    m_board[from] = QLatin1Char('.');
}

// Fetches this peer's unaccepted commands, oldest first. Each row is deleted before it is
// dispatched, so a nested poll running inside dispatch's pauses does not fetch it again.
void PlainPeer::pollCommands()
{
    const auto found = rows(QStringLiteral("SELECT * FROM T_HVGAMECOMMANDS WHERE AcceptedBln = 0 AND "
                                           "RecipientUniqueID = '") +
                            m_id + QStringLiteral("' ORDER BY DateTime ASC"));
    for (const QSqlRecord& row : found) {
        const QString text = row.value(QStringLiteral("CommandTxt")).toString().trimmed();
        exec(QStringLiteral("DELETE FROM T_HVGAMECOMMANDS WHERE CommandUniqueID = '") +
             row.value(QStringLiteral("CommandUniqueID")).toString() + QLatin1Char('\''));
        dispatch(text, nullptr, false);
    }
}

// Same pattern for chat rows; a sender with no profile shows with an empty name.
void PlainPeer::pollMessages()
{
    const auto found = rows(QStringLiteral("SELECT * FROM T_HVMESSAGES WHERE RecipientUniqueID = '") + m_id +
                            QStringLiteral("' ORDER BY DateTime ASC"));
    for (const QSqlRecord& row : found) {
        const QString text = row.value(QStringLiteral("MessageTxt")).toString().trimmed();
        exec(QStringLiteral("DELETE FROM T_HVMESSAGES WHERE MessageUniqueID = '") +
             row.value(QStringLiteral("MessageUniqueID")).toString() + QLatin1Char('\''));
        const QSqlRecord sender = profile(row.value(QStringLiteral("SenderUniqueID")).toString());
        showChat(sender.value(QStringLiteral("UniqueUserName")).toString(), text);
    }
}

void PlainPeer::showChat(const QString& senderName, const QString& text)
{
    m_lines << senderName + QStringLiteral(" says: ") << text;
}

// Writes straight to a remembered or new chat link when the contact is not behind a firewall.
// Otherwise, or when no link connects, it stores a T_HVMESSAGES row with single quotes doubled.
// Returns false for an unknown or Offline contact; otherwise returns true and records the line
// either way.
bool PlainPeer::Say(const QString& contactID, const QString& text)
{
    const QSqlRecord contact = profile(contactID);
    if (contact.isEmpty() || contact.value(QStringLiteral("OnOffLineStatus")).toString() == QLatin1String("Offline"))
        return false;
    bool sent = false;
    if (!flagSet(contact.value(QStringLiteral("BehindFirewall")))) {
        QPointer<QTcpSocket> link = m_chatLinks.value(contactID);
        if (!link) {
            const QString ip = contact.value(QStringLiteral("CurrentIPAddress")).toString();
            link = connectTo(ip, 3500);
            if (!link)
                link = connectTo(ip, 3100);
            if (link) {
                const QString name = contact.value(QStringLiteral("UniqueUserName")).toString();
                QTcpSocket* s = link;
                connect(s, &QTcpSocket::readyRead, this,
                        [this, s, name] { showChat(name, QString::fromLatin1(s->readAll())); });
                m_chatLinks[contactID] = link;
            }
        }
        if (link && link->state() == QAbstractSocket::ConnectedState) {
            link->write(text.toLatin1());
            link->flush();
            sent = true;
        }
    }
    if (!sent) {
        QString doubled = text;
        doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
        exec(QStringLiteral("INSERT INTO T_HVMESSAGES (MessageUniqueID, RecipientUniqueID, SenderUniqueID, DateTime, "
                            "MessageTxt) VALUES (") +
             quoted(newID()) + QStringLiteral(", ") + quoted(contactID) + QStringLiteral(", ") + quoted(m_id) +
             QStringLiteral(", ") + quoted(regionalNow()) + QStringLiteral(", ") + quoted(doubled) + QLatin1Char(')'));
    }
    m_lines << m_name + QStringLiteral(" Said: ") << text;
    return true;
}

// Fields come in a fixed order, as in
// match=1;team=0;turn=0;check=0;ending=;board=...;error=;last=.... team shows '-' when no match is
// on, error joins every recorded code with commas, and last is the newest dialogue line.
QString PlainPeer::State() const
{
    auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    return QStringLiteral("match=") + flag(m_match.on) + QStringLiteral(";team=") +
           (m_match.on ? QString::number(m_match.team) : QStringLiteral("-")) + QStringLiteral(";turn=") +
           flag(m_myTurn) + QStringLiteral(";check=") + flag(m_inCheck) + QStringLiteral(";ending=") + m_ending +
           QStringLiteral(";board=") + m_board + QStringLiteral(";error=") + m_errors.join(QLatin1Char(',')) +
           QStringLiteral(";last=") +
           (m_lines.isEmpty() ? QString() : m_lines.last());
}

} // namespace hvtest
