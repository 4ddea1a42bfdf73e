#pragma once
// Waiting with event processing, scrambling of stored lines, and the
// dialogue-box writer.
#include <QString>
#include <functional>

namespace hv {
class RichTextBox;
}

// Waits a whole number of seconds while processing events. The wait starts at
// the whole second nearest to the moment of entry (a half goes to the even
// second) and runs in a nested event loop ended by a timer.
void Pause(int seconds);

// Tests may replace the clock (seconds, with fractions, from any fixed origin);
// an empty function restores the real one.
using PauseClock = std::function<double()>;
void SetPauseClock(PauseClock clock);
// Seconds that Pause would wait if entered now at the given clock reading.
double PauseDuration(double clockReading, int seconds);

// Self-inverse per-character transformation of stored lines. Trims blanks
// (U+0020 only) at both ends, also in the caller's variable when the text is
// not blank; returns the empty text for a blank text.
QString Scramble(QString& text);
// The key character that Scramble combines every character with.
char16_t ScrambleKey();

// Writes a paragraph (two line breaks and the text) at the end of the box in
// colour 0 black, 1 red, 2 green, 3 blue (other codes keep the current colour),
// emptying the box first when the text and its two line breaks would reach the
// maximum length. Processes pending events once.
void WriteMessageToRichTextBox(hv::RichTextBox* box, const QString& text, int color);
