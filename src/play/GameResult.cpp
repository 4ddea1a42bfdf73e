#include "GameResult.h"

#include "modFunctions.h"

#include <QVariantList>
#include <cmath>

std::shared_ptr<GameResult> gGameResult;

namespace {
constexpr qint64 kSecondsPerDay = 86400;

// The empty text rather than a null one, so that a value never binds as NULL.
QString textValue(const QString& text) { return text.isNull() ? QStringLiteral("") : text; }

// Counts are whole numbers; the table keeps them as integers.
qint64 countValue(double count) { return std::isfinite(count) ? qint64(std::llround(count)) : 0; }

// Whole seconds of the average move time: the fraction is dropped.
qint64 averageSeconds(qint64 matchSeconds, double moves)
{
    if (!(moves > 0) || !std::isfinite(moves))
        return 0;
    return qint64(std::floor(double(matchSeconds) / moves));
}
} // namespace

QString GameResult::TimeOfDayText(qint64 seconds)
{
    seconds %= kSecondsPerDay;
    if (seconds < 0)
        seconds += kSecondsPerDay;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString GameResult::TimeStampText(const QDateTime& time)
{
    if (!time.isValid())
        return QStringLiteral("");
    return time.toUTC().toString(Qt::ISODate);
}

void GameResult::CalculateGameStats()
{
    // From the whole seconds of the two times, as the row stores them, so
    // that the match time agrees with the two time stamps.
    qint64 elapsed = 0;
    if (m_GameStartTime.isValid() && m_GameEndTime.isValid())
        elapsed = m_GameEndTime.toSecsSinceEpoch() - m_GameStartTime.toSecsSinceEpoch();
    if (elapsed < 0)
        elapsed = 0; // a clock set back during the match
    // The match length as a time of day: whole days are dropped.
    const qint64 matchSeconds = elapsed % kSecondsPerDay;
    m_MatchTime = TimeOfDayText(matchSeconds);

    if (m_Player1GameMoves == 0)
        m_Player1GameMoves = 1;
    m_Player1AvgMoveTime = TimeOfDayText(averageSeconds(matchSeconds, m_Player1GameMoves));

    if (m_Player2GameMoves == 0)
        m_Player2GameMoves = 1;
    m_Player2AvgMoveTime = TimeOfDayText(averageSeconds(matchSeconds, m_Player2GameMoves));
}

bool GameResult::SendGameResults() { return InsertGameResultData(); }

namespace {
QString insertText(bool repeatable)
{
    const QString sql = QStringLiteral(
        "INSERT INTO T_HVGAMERESULTS (UniqueID, GameStartTime, GameEndTime, Player1UniqueID, Player2UniqueID, "
        "Player1UniqueUserName, Player2UniqueUserName, MatchTime, Player1AvgMoveTime, Player1PieceKills, "
        "Player1PieceSacs, Player1GameMoves, Player2AvgMoveTime, Player2PieceKills, Player2PieceSacs, "
        "Player2GameMoves, GameResult) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // No conflict target: naming one needs the right to read the column,
    // and the clients' account may only insert into this table.
    return repeatable ? sql + QStringLiteral(" ON CONFLICT DO NOTHING") : sql;
}
} // namespace

QString GameResult::InsertStatement() const { return insertText(true); }

QVariantList GameResult::InsertValues() const
{
    return {
        textValue(m_UniqueID),
        TimeStampText(m_GameStartTime),
        TimeStampText(m_GameEndTime),
        textValue(m_Player1UniqueID),
        textValue(m_Player2UniqueID),
        textValue(m_Player1UniqueUserName),
        textValue(m_Player2UniqueUserName),
        textValue(m_MatchTime),
        textValue(m_Player1AvgMoveTime),
        countValue(m_Player1PieceKills),
        countValue(m_Player1PieceSacs),
        countValue(m_Player1GameMoves),
        textValue(m_Player2AvgMoveTime),
        countValue(m_Player2PieceKills),
        countValue(m_Player2PieceSacs),
        countValue(m_Player2GameMoves),
        m_GameResult,
    };
}

// Sent at once, a second row under the same key is refused and reported.
bool GameResult::InsertGameResultData() { return RunSQLNoRecords(insertText(false), InsertValues()) != 0; }
