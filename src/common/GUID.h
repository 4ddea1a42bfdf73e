#pragma once
#include <QString>

// A new identifier: 38 characters, braces, upper-case hexadecimal digits in
// groups of 8-4-4-4-12. The empty text when none could be made.
QString CreateGUID();

namespace hv {
// True when the text has exactly that form.
bool IsGUIDText(const QString& text);
} // namespace hv
