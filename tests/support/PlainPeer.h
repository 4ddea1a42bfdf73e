#pragma once
// A peer with no extras: another client of the same game, chat and relay
// protocol that does what the protocol says and nothing more. It names its
// own match identifier in its relay rows, writes them with plain INSERTs,
// claims rows by deleting them, takes whatever arrives on any link as it
// comes (no check of sender, match or move), and makes the waits such a
// client makes: 2 s after connecting, the sound's 2 s before its new game,
// and the set-up's 2 s after it.
// Used by the tests as the opponent of a real client in another process.
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace hvtest {

class PlainPeer : public QObject {
public:
    // `database`: "sqlite:<file>" or the name of a database on the PostgreSQL
    // server of the HALVOREN_TEST_PG_* variables.
    PlainPeer(const QString& address, const QString& userName, const QString& database);

    // Opens the database, stores the profile, listens, logs on, purges the
    // commands addressed to it and starts both relay polls. False on failure.
    bool Start(int pollMs);
    QString Id() const { return m_id; }

    bool SetBehindFirewall(bool behind);
    bool SetStatus(const QString& status);
    // "Challenge at ...": `delayMs` is the time between the connection and
    // the new game (the connection's judgement and the set-up's sound).
    QString Challenge(const QString& opponentID, int delayMs);
    // A move of the user; `after` "ck" or "cm" sends check or checkmate too.
    bool Move(int from, int to, const QString& after);
    // A castling of the user, as its text ("60,62-63,61"): king, then rook.
    bool Castle(const QString& castlingText);
    bool Concede();
    bool Say(const QString& contactID, const QString& text);

    QString State() const;
    QStringList Lines() const { return m_lines; }

private:
    struct Match {
        bool on = false;
        int team = 0;
        QString gameID;
        QString opponentID;
        QString opponentName;
        bool relayed = false;
        QPointer<QTcpSocket> link;
        QString resultKey;
        QString startTime;
        int myMoves = 0;
        int theirMoves = 0;
    };

    bool exec(const QString& sql);
    QList<QSqlRecord> rows(const QString& sql);
    QSqlRecord profile(const QString& id);
    void pause(int ms);
    QTcpSocket* connectTo(const QString& host, quint16 port);
    void listen(QTcpServer& server, quint16 first, quint16 second, bool chat);

    void sendCommand(const QString& text);
    void dispatch(QString text, QTcpSocket* link, bool outgoing);
    void startChallenged(const QString& challengerID, QTcpSocket* link);
    void applyMove(const QString& moveText);
    void matchOver(const QString& how);
    void writeResult(int code);
    void pollCommands();
    void pollMessages();
    void showChat(const QString& senderName, const QString& text);

    QString m_address;
    QString m_name;
    QString m_database;
    QString m_id;
    bool m_behindFirewall = false;
    QSqlDatabase m_db;
    QTcpServer m_gameServer;
    QTcpServer m_chatServer;
    QHash<QString, QPointer<QTcpSocket>> m_chatLinks; // by contact
    QTimer m_commandPoll;
    QTimer m_messagePoll;
    Match m_match;
    QString m_board;
    bool m_myTurn = false;
    bool m_inCheck = false;
    QString m_ending; // "mate", "stale", "conceded", "won by concession"
    QStringList m_errors; // run-time errors its set-up met ("91": no match object)
    QStringList m_lines;
};

} // namespace hvtest
