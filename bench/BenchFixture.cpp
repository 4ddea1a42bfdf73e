#include "BenchFixture.h"

#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "Settings.h"
#include "Sound.h"
#include "modChess.h"
#include "modFunctions.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace hvbench {

namespace {
const char* kNames[] = {"", "Pawn", "Knight", "Bishop", "Rook", "Queen", "King"};
} // namespace

const QStringList kMiddleGame{"Wk g1", "Wq d2", "Wr a1", "Wr f1", "Wb c4", "Wn f3", "Wp a2", "Wp b2", "Wp c3",
                              "Wp e4", "Wp f2", "Wp g2", "Wp h3", "Bk g8", "Bq e7", "Br a8", "Br f8", "Bb e6",
                              "Bn c6", "Bn f6", "Bp a7", "Bp b7", "Bp c7", "Bp d6", "Bp e5", "Bp f7", "Bp g7",
                              "Bp h6"};

int SquareIndex(const QString& square) { return (8 - square.at(1).digitValue()) * 8 + (square.at(0).unicode() - 'a'); }

void SetPosition(const QStringList& pieces, const std::function<void(int, GamePiece&)>& shown)
{
    const auto squares = gGameBoard->Squares();
    for (const auto& square : squares) {
        GamePiece& p = *square->Piece();
        p.SetPieceType(0);
        p.SetPieceColor(2);
        p.SetPieceName(QString());
        p.SetIsFirstMove(false);
    }
    for (const QString& entry : pieces) {
        const int type = QStringLiteral("pnbrqk").indexOf(entry.at(1)) + 1;
        GamePiece& p = *squares[SquareIndex(entry.mid(3, 2))]->Piece();
        p.SetPieceType(type);
        p.SetPieceColor(entry.at(0) == QLatin1Char('W') ? 1 : 0);
        p.SetPieceName(QString::fromLatin1(kNames[type]));
    }
    if (shown)
        for (int i = 0; i < 64; ++i)
            shown(i, *squares[i]->Piece());
}

void FillStrategies(int rows)
{
    QSqlDatabase db = GetOpenConnection();
    QString columns = QStringLiteral("MatchUniqueID, PlayerThatMovedUniqueID, TheMove, PositionKey");
    QString marks = QStringLiteral("?, ?, ?, ?");
    for (int n = 0; n < 64; ++n) {
        columns += QStringLiteral(", OBC_I") + QString::number(n);
        marks += QStringLiteral(", ?");
    }
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO T_HVSTRATEGIES (") + columns + QStringLiteral(") VALUES (") + marks +
              QLatin1Char(')'));
    QRandomGenerator rng(42);
    for (int r = 0; r < rows; ++r) {
        QString key;
        QStringList cells;
        for (int n = 0; n < 64; ++n) {
            const int type = rng.bounded(7);
            const int colour = type == 0 ? 2 : rng.bounded(2);
            key += QString::number(type) + QString::number(colour);
            cells << QStringLiteral("%1,%2,%3").arg(n).arg(type).arg(colour);
        }
        q.addBindValue(QStringLiteral("{BENCH}"));
        q.addBindValue(QStringLiteral("{BENCH}"));
        q.addBindValue(QStringLiteral("%1,%2").arg(rng.bounded(64)).arg(rng.bounded(64)));
        q.addBindValue(key);
        for (const QString& c : cells)
            q.addBindValue(c);
        q.exec();
    }
    db.commit();
}

BenchApp::BenchApp(int& argc, char** argv)
{
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    m_app = std::make_unique<QApplication>(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Halvoren"));
    QApplication::setApplicationName(QStringLiteral("Halvoren"));
    gSoundsOn = false;
    hv::SaveSetting(hv::setting::MainServerDriver, QStringLiteral("QSQLITE"));
    hv::StoreConnectionString();
}

BenchApp::~BenchApp() { hv::CloseMainServerConnection(); }

} // namespace hvbench
