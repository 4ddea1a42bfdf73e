/*
 * Builds the texts that tie a recorded move to a position, and writes one recorded move as a row
 * of T_HVSTRATEGIES. The board is flattened in two ways from the same 64 squares, in index order:
 * PositionCells gives one "n,type,colour" text per square for the OBC_I columns, and PositionKey
 * gives the packed digits for the indexed key column. The lookup in GameStrategies binds these
 * same two forms, so they must stay in step with each other and with the column order of this
 * insert. MoveText and SquaresOfMoveText turn a move into "from,to" and back.
 */
#include "GameStrategy.h"

#include "ErrorBox.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "modFunctions.h"

#include <QStringList>

namespace {

// The insert with its 72 bound values: the seven fields, the position key and
// the 64 cells.
const QString& insertStatement()
{
    // Built once, on the first call, and then shared by every later call.
    static const QString sql = [] {
        QString columns = QStringLiteral("MatchUniqueID, PlayerThatMovedUniqueID, Description, FutureUse1, "
                                         "FutureUse2, FutureUse3, TheMove, PositionKey");
        // The 8 marks stand for the 8 named columns, and the loop adds one mark per OBC_I column,
        // giving 72 marks in all.
        QString marks = QStringLiteral("?, ?, ?, ?, ?, ?, ?, ?");
        for (int n = 0; n < GameBoard::kSquareCount; ++n) {
            columns += QStringLiteral(", OBC_I") + QString::number(n);
            marks += QStringLiteral(", ?");
        }
        return QStringLiteral("INSERT INTO T_HVSTRATEGIES (") + columns + QStringLiteral(") VALUES (") + marks +
               QLatin1Char(')');
    }();
    return sql;
}

} // namespace

QString hv::MoveText(int from, int to) { return QString::number(from) + QLatin1Char(',') + QString::number(to); }

std::optional<std::pair<int, int>> hv::SquaresOfMoveText(const QString& vsMove)
{
    // Accepts only one or two decimal digits whose value is below 64. A leading zero passes ("05"
    // gives 5), and "+5", "" and "123" give -1.
    const auto index = [](QStringView part) {
        if (part.isEmpty() || part.size() > 2)
            return -1;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return -1;
        }
        const int n = part.toInt();
        return n < GameBoard::kSquareCount ? n : -1;
    };
    const qsizetype comma = vsMove.indexOf(QLatin1Char(','));
    // Text without a comma, such as "52", is rejected here.
    if (comma < 0)
        return std::nullopt;
    const int from = index(QStringView(vsMove).left(comma));
    // Everything after the first comma counts as the to-part. So "1,2,3" gives "2,3", which is
    // three characters long and is rejected.
    const int to = index(QStringView(vsMove).mid(comma + 1));
    if (from < 0 || to < 0)
        return std::nullopt;
    return std::pair{from, to};
}

QString hv::PositionCell(int n, const GamePiece& piece)
{
    return QString::number(n) + QLatin1Char(',') + QString::number(piece.PieceType()) + QLatin1Char(',') +
           QString::number(piece.PieceColor());
}

QStringList hv::PositionCells(const std::shared_ptr<GameBoard>& voGameBoard)
{
    // Callers detect this empty list because its size is not 64.
    if (!voGameBoard || !voGameBoard->HasSquares())
        return {};
    const auto squares = voGameBoard->Squares();
    QStringList cells;
    cells.reserve(GameBoard::kSquareCount);
    for (int n = 0; n < GameBoard::kSquareCount; ++n)
        cells << hv::PositionCell(n, *squares[n]->Piece());
    return cells;
}

QString hv::PositionKey(const std::shared_ptr<GameBoard>& voGameBoard)
{
    if (!voGameBoard || !voGameBoard->HasSquares())
        return {};
    const auto squares = voGameBoard->Squares();
    QString key;
    key.reserve(2 * GameBoard::kSquareCount);
    for (int n = 0; n < GameBoard::kSquareCount; ++n) {
        const GamePiece& piece = *squares[n]->Piece();
        key += QString::number(piece.PieceType());
        key += QString::number(piece.PieceColor());
    }
    return key;
}

bool GameStrategy::SaveGameStrategyToMainServer(const std::shared_ptr<GameBoard>& voGameBoard,
                                                const QString& vsMatchUniqueID,
                                                const QString& vsPlayerWhoMovedUniqueID,
                                                const QString& vsDescription, const QString& vsTheMove)
{
    const QStringList cells = hv::PositionCells(voGameBoard);
    // A board without squares shows the box and writes nothing.
    if (cells.size() != GameBoard::kSquareCount) {
        hv::ShowErrorBox(QStringLiteral("GameStrategy"), QStringLiteral("SaveGameStrategyToMainServer"), hv::NotSetError());
        return false;
    }
    // The order must match the column list of insertStatement: the three FutureUse columns come
    // before TheMove and the key.
    QVariantList values{vsMatchUniqueID, vsPlayerWhoMovedUniqueID,    vsDescription, QString(), QString(), QString(),
                        vsTheMove,       hv::PositionKey(voGameBoard)};
    values.reserve(values.size() + cells.size());
    for (const QString& cell : cells)
        values << cell;
    // Any other count, including a failed statement, gives false.
    return RunSQLNoRecords(insertStatement(), values) == 1;
}
