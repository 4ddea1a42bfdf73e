#pragma once
// What the move benchmarks share: a private application with the embedded main
// server, a middle-game position, and a strategy table filled with rows.
#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class GamePiece;

namespace hvbench {

// A middle game; pieces as "Wk g1" (colour, piece letter, square).
extern const QStringList kMiddleGame;

// The board index of a square name such as "f3" (a8 is 0, h1 is 63).
int SquareIndex(const QString& square);

// Lays out the pieces on gGameBoard, every other square empty. `shown`, when
// given, is called for each of the 64 squares once its piece is set.
void SetPosition(const QStringList& pieces, const std::function<void(int index, GamePiece& piece)>& shown = {});

// Rows of random positions in T_HVSTRATEGIES, written in one transaction.
void FillStrategies(int rows);

// The application of a benchmark: data and settings in a temporary folder,
// offscreen, sounds off, the embedded main server.
class BenchApp {
public:
    BenchApp(int& argc, char** argv);
    ~BenchApp();

private:
    QTemporaryDir m_home;
    std::unique_ptr<QApplication> m_app;
};

} // namespace hvbench
