#pragma once
// The words for a statement of the main server that failed: why, as its
// error text, and what it was for, in a player's words.
#include <QString>

namespace hv::mainserver {

// A statement's error text when no answer came in time.
const QString& noAnswerText();
// A statement under a time limit not made: there is no open link to make it
// on, and opening one may take longer than the limit.
const QString& noLinkText();
// A statement not made: the main server is known not to answer, and no probe
// has heard it since.
const QString& awayText();

// What a statement was for, in a player's words, from its first word and
// its table: "The match command could not be saved".
QString whatFailed(const QString& sql);

// The description of an error box for a failed statement: what failed and
// why, in a player's words, with the driver's own message (already cleaned of
// statement lines and bound values) when there is one. The statement text
// stays out of it.
QString failureDescription(const QString& sql, const QString& error, bool lost, bool full, const QString& refused);

} // namespace hv::mainserver
