#include "GameStrategies.h"

#include "ErrorBox.h"
#include "GameBoard.h"
#include "GameStrategy.h"
#include "StatementOutcome.h"
#include "modFileStuff.h"
#include "modFunctions.h"

#include <QStringList>
#include <algorithm>

namespace {

// Only the commentary and the move are read back. The position key finds the
// rows through the table's index; the 64 cell conditions keep the match exact
// whatever a writer put into the key.
const QString& lookupQuery()
{
    static const QString sql = [] {
        QString text = QStringLiteral("SELECT Description, TheMove FROM T_HVSTRATEGIES WHERE PositionKey = ?");
        for (int n = 0; n < GameBoard::kSquareCount; ++n)
            text += QStringLiteral(" AND OBC_I") + QString::number(n) + QStringLiteral(" = ?");
        return text;
    }();
    return sql;
}

// Through the scope of the caller's statements, as the runner's own box: a
// caller that does without the recorded moves keeps it from the user.
void report(int number, const QString& description)
{
    hv::StatementOutcomes::ReportFailure(hv::ErrorBoxText(
        QStringLiteral("GameStrategies"), QStringLiteral("GetGameStrategiesFromMainServer"), number, description));
}

} // namespace

bool GameStrategies::GetGameStrategiesFromMainServer(const std::shared_ptr<GameBoard>& voGameBoard,
                                                     int /*viGetMovesForTeamColor*/)
{
    const QStringList cells = hv::PositionCells(voGameBoard);
    if (cells.size() != GameBoard::kSquareCount) {
        report(hv::err::ObjectVariableNotSet, hv::ObjectVariableNotSetText());
        return false;
    }
    QVariantList values{hv::PositionKey(voGameBoard)};
    values.reserve(1 + cells.size());
    for (const QString& cell : cells)
        values << cell;

    const std::shared_ptr<hv::RecordSet> rs = RunSQL(lookupQuery(), values);
    if (!rs)
        return false; // the statement runner has reported it
    if (!rs->IsOpen()) {
        report(hv::err::DatabaseError, rs->ErrorText());
        return false;
    }
    if (rs->RecordCount() <= 0)
        return false;

    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        auto strategy = std::make_shared<GameStrategy>();
        strategy->SetDescription(rs->Fields(QStringLiteral("Description")).toString().trimmed());
        strategy->SetTheMove(rs->Fields(QStringLiteral("TheMove")).toString().trimmed());
        const bool known = std::any_of(Strategies.cbegin(), Strategies.cend(), [&](const auto& recorded) {
            return recorded->TheMove() == strategy->TheMove();
        });
        if (!known)
            Strategies.append(strategy);
    }
    return true;
}

bool hv::ReadRecordedMoves(GameStrategies& strategies, const std::shared_ptr<GameBoard>& board, int team)
{
    StatementOutcomes outcomes(StatementOutcomes::Failures::Kept);
    bool found = false;
    {
        const StatementTimeLimit limit(kRecordedMovesWaitMs);
        found = strategies.GetGameStrategiesFromMainServer(board, team);
    }
    for (const QString& failure : outcomes.KeptFailures())
        WriteToLog(LogPath(), QStringLiteral("Recorded moves not read: ") + failure);
    return found;
}
