#pragma once
// Waiting with event processing, scrambling of stored lines, and the
// dialogue-box writer.
#include <QString>

namespace hv {
class RichTextBox;
}

// Waits a whole number of seconds while processing events: the wait of kind
// hv::WaitKind::Pause (Wait.h).
void Pause(int seconds);

// Self-inverse per-character transformation of stored lines. Trims blanks
// (U+0020 only) at both ends, also in the caller's variable when the text is
// not blank; returns the empty text for a blank text.
QString Scramble(QString& text);
namespace hv {
// The key character that Scramble combines every character with.
char16_t ScrambleKey();

// The text without the blanks (U+0020 only) at both ends.
QString TrimSpaces(const QString& text);

// Whether the dialogue box reads a character as a line break.
bool IsBreakInBox(QChar c);
// The length a text takes in the box once written, counting every line break
// (CR LF, a lone CR or LF, a Unicode line or paragraph separator) as the two
// characters CR LF, as the box's own length counts it.
qsizetype LengthInBox(const QString& text);
// The longest start of the text whose LengthInBox is at most `room`; a CR LF
// pair or a surrogate pair is never split.
QString LeftInBox(const QString& text, qsizetype room);
} // namespace hv

namespace hv::colour {
// The colour codes of the dialogue box.
inline constexpr int Black = 0;
inline constexpr int Red = 1;
inline constexpr int Green = 2;
inline constexpr int Blue = 3;
} // namespace hv::colour

// Writes a paragraph (two line breaks and the text) at the end of the box in
// colour 0 black, 1 red, 2 green, 3 blue (other codes keep the current colour),
// emptying the box first when the text and its two line breaks would reach the
// maximum length. A text that would reach it alone is cut to what the box
// holds, so the box never holds its maximum length or more. Processes pending
// events once.
void WriteMessageToRichTextBox(hv::RichTextBox* box, const QString& text, int color);
