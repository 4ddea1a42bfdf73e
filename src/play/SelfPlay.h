#pragma once
// The self-play simulation: the engine plays whole matches against itself on
// the main window's board, White under the user's active profile and Black
// under the computer account selected in the contact pane, and every ply is
// recorded as a strategy row keyed by the position before the move. The main
// window's hidden "Simulate Games" menu starts (mStart) and stops (mStop) it.

// The stop request: Stop sets it; it is read between two matches, so the
// match in progress plays on to its end.
extern bool gStopSimulation;

// Plays matches one after another until gStopSimulation is found set between
// two matches, processing pending events after each. Refuses to start, with
// one message box, while a match exists, while a simulation already runs, or
// when the selected contact is not a computer account that plays; stops, with
// one error box, when a match cannot be played. Events run between plies and
// inside the move operations, so the window stays responsive; the board takes
// no user input (it stays locked) while a simulated match runs. Callers set
// gStopSimulation to false first.
void SimulateGames();

// Plays one simulated match (the same refusals as SimulateGames). A concession
// or another match set up meanwhile ends it; it never touches a match that it
// did not set up.
void SimulateGame();

namespace hv {
// True while SimulateGames or SimulateGame runs.
bool SimulationRunning();
} // namespace hv
