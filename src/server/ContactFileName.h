#pragma once
// Where a local profile's contact list lives: a file in the data folder named
// after the profile's user name with ".txt" added.
#include <QString>

namespace hv {
// The file name (no folder) for a user name. A name that is a safe file name
// stays as it is ("Alice" -> "Alice.txt"). Any other name (path separators,
// "..", a leading dot, control or formatting characters, blanks at either end,
// anything over 100 bytes in UTF-8, or a name that would land on one of the
// program's own files such as "profiles", "log" or "history") is encoded:
// "~" followed by the name with every character but ASCII letters, digits,
// "_" and "-" written as %XX of its UTF-8 bytes. "~" never occurs in a name
// that stays as it is, so an encoded name cannot collide with a plain one,
// and different names always give different files. An encoding over 200
// characters becomes "~#" and the SHA-256 of the name in hexadecimal.
QString ContactFileName(const QString& userName);

// The full path of that file in the data folder (hv::DataFile).
QString ContactFilePath(const QString& userName);
} // namespace hv
