#pragma once
// The record of one match as this client sees it: who played White (Player1,
// the challenger) and Black (Player2), when the match started and ended, how
// it ended, and per player the moves, captures, pieces lost and the average
// time per move. Written once, as one row of T_HVGAMERESULTS, by the client
// that ends the match itself.
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <memory>

class GameResult {
public:
    // Writes the record as one row; true when the main server reports a row
    // written. A failure has been reported by the statement runner.
    bool SendGameResults();
    // The insert of the result row and its values. It names the row by the
    // result's own identifier and leaves a row that is there alone, so that a
    // write that got no answer can be made again without a second row.
    QString InsertStatement() const;
    QVariantList InsertValues() const;

    // A time without value (a null QDateTime) is written as the empty text.
    QDateTime GameStartTime() const { return m_GameStartTime; }
    void SetGameStartTime(const QDateTime& vNewValue) { m_GameStartTime = vNewValue; }
    QDateTime GameEndTime() const { return m_GameEndTime; }
    void SetGameEndTime(const QDateTime& vNewValue) { m_GameEndTime = vNewValue; }

    QString Player1UniqueID() const { return m_Player1UniqueID; }
    void SetPlayer1UniqueID(const QString& vNewValue) { m_Player1UniqueID = vNewValue; }
    QString Player2UniqueID() const { return m_Player2UniqueID; }
    void SetPlayer2UniqueID(const QString& vNewValue) { m_Player2UniqueID = vNewValue; }
    QString Player1UniqueUserName() const { return m_Player1UniqueUserName; }
    void SetPlayer1UniqueUserName(const QString& vNewValue) { m_Player1UniqueUserName = vNewValue; }
    QString Player2UniqueUserName() const { return m_Player2UniqueUserName; }
    void SetPlayer2UniqueUserName(const QString& vNewValue) { m_Player2UniqueUserName = vNewValue; }

    // The result code: 0 White checkmated Black, 1 Black checkmated White,
    // 2 stalemate, 3 White conceded, 4 Black conceded. (A member cannot carry
    // its class's name in C++, hence Get/Set here.)
    int GetGameResult() const { return m_GameResult; }
    void SetGameResult(int vNewValue) { m_GameResult = vNewValue; }

    // The key of the result row.
    QString UniqueID() const { return m_UniqueID; }
    void SetUniqueID(const QString& vNewValue) { m_UniqueID = vNewValue; }

    // "hh:mm:ss" texts, filled by CalculateGameStats.
    QString MatchTime() const { return m_MatchTime; }
    void SetMatchTime(const QString& vNewValue) { m_MatchTime = vNewValue; }
    QString Player1AvgMoveTime() const { return m_Player1AvgMoveTime; }
    void SetPlayer1AvgMoveTime(const QString& vNewValue) { m_Player1AvgMoveTime = vNewValue; }

    double Player1PieceKills() const { return m_Player1PieceKills; }
    void SetPlayer1PieceKills(double vNewValue) { m_Player1PieceKills = vNewValue; }
    double Player1PieceSacs() const { return m_Player1PieceSacs; }
    void SetPlayer1PieceSacs(double vNewValue) { m_Player1PieceSacs = vNewValue; }
    double Player1GameMoves() const { return m_Player1GameMoves; }
    void SetPlayer1GameMoves(double vNewValue) { m_Player1GameMoves = vNewValue; }

    QString Player2AvgMoveTime() const { return m_Player2AvgMoveTime; }
    void SetPlayer2AvgMoveTime(const QString& vNewValue) { m_Player2AvgMoveTime = vNewValue; }
    double Player2PieceKills() const { return m_Player2PieceKills; }
    void SetPlayer2PieceKills(double vNewValue) { m_Player2PieceKills = vNewValue; }
    double Player2PieceSacs() const { return m_Player2PieceSacs; }
    void SetPlayer2PieceSacs(double vNewValue) { m_Player2PieceSacs = vNewValue; }
    double Player2GameMoves() const { return m_Player2GameMoves; }
    void SetPlayer2GameMoves(double vNewValue) { m_Player2GameMoves = vNewValue; }

    // Fills MatchTime and the two averages from the start and end times and
    // the move counts; a move count of 0 becomes 1 (and stays so). All in
    // whole seconds: the match length loses whole days (a time of day), an
    // average drops its fraction of a second. A time without value counts as
    // a match of no length.
    void CalculateGameStats();

    // "hh:mm:ss" of a number of seconds taken as a time of day (0..86399).
    static QString TimeOfDayText(qint64 seconds);
    // The text a time stamp is stored as: ISO-8601 in UTC; empty without value.
    static QString TimeStampText(const QDateTime& time);

private:
    bool InsertGameResultData();

    QDateTime m_GameStartTime;
    QDateTime m_GameEndTime;
    QString m_Player1UniqueID;
    QString m_Player2UniqueID;
    QString m_Player1UniqueUserName;
    QString m_Player2UniqueUserName;
    int m_GameResult = 0;
    QString m_UniqueID;
    QString m_MatchTime;
    QString m_Player1AvgMoveTime;
    double m_Player1PieceKills = 0;
    double m_Player1PieceSacs = 0;
    double m_Player1GameMoves = 0;
    QString m_Player2AvgMoveTime;
    double m_Player2PieceKills = 0;
    double m_Player2PieceSacs = 0;
    double m_Player2GameMoves = 0;
};

// The current (or last) match's record: made by every match set-up, kept after
// the match until the next set-up replaces it.
extern std::shared_ptr<GameResult> gGameResult;
