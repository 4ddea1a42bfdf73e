#pragma once
// The hint page "strategies.htm" in the data folder: the moves recorded for
// the position the local player now faces, or a note that there are none.
// Rewritten whole after every move received over the game link; nothing in
// the program opens it.
#include <QString>

class GameStrategies;

// Writes the page listing the records of voGameStrategies, one paragraph per
// record, each move described from the squares of gGameBoard. Texts from the
// main server are HTML-escaped; a record whose move is not two square indices
// 0..63 is left out (the others are numbered 1, 2, ... as shown). A failed
// write shows the error box and keeps the previous page.
void DisplayGameStrategiesInBrowser(const GameStrategies& voGameStrategies);
// Writes the page that says there are no recorded moves; the argument is not read.
void DisplayNoGameStrategiesInBrowser(const GameStrategies& voGameStrategies);

namespace hv {
// The page texts (one line, without the line end) as the two procedures write them.
QString GameStrategiesPage(const GameStrategies& voGameStrategies);
QString NoGameStrategiesPage();

// The page's path: "strategies.htm" in the data folder.
QString HintPagePath();
} // namespace hv
