// A file that hands the turn over on its own: the check must refuse it.
bool gMyTurn = false;
void handOver() { gMyTurn = true; }
