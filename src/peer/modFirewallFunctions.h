#pragma once
// The database relay's writers: game commands and chat texts for players who
// cannot take incoming links travel as rows of the main server's tables.
// The writers report their own failures and tell their callers nothing.
#include <QString>

// Stores one T_HVGAMECOMMANDS row addressed to the current opponent
// (gOpponentProfile): a new identifier, the match, the sender, the time stamp,
// the command text, not yet accepted.
void FW_Send_GameCommand(const QString& vsMatchID, const QString& vsSenderID, const QString& vsCommandTxt);

// The time stamp of a relay row: ISO-8601 UTC with milliseconds. Stamps made by
// one run never go backwards and never repeat, so rows sent one after the
// other (a move, then checkmate) come back from the poll in that order.
QString RelayTimeStamp();
