// Placeholder until challenges and the dispatcher are built.
#include "Challenge.h"

void mChallengeAtHalvoren_Click() {}
void StartChallengedMatch(const QString&, hv::SocketElement*, bool) {}
void imgConcede_Click() {}
void InstallGameCommandDispatcher() {}
