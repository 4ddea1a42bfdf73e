#pragma once
// Writing a file whole: the new content replaces the old one only when every
// byte of it reached the disk, so a full disk or a lost folder never leaves an
// empty or half-written file behind.
#include <QByteArray>
#include <QString>

namespace hv {

enum class WholeFileResult {
    Written,     // the file holds the new content
    OpenFailed,  // the temporary file could not be made; nothing changed
    WriteFailed, // a write, the flush or the final rename failed; the old file stays as it was
};

// Writes `data` through QSaveFile, checking every write and the flush of the
// last buffer before committing; any failure cancels the write. `error`
// receives the reason of a failure. With `ownerOnly` (files of the data
// folder) the file is left readable and writable by its owner only; a file
// the user put elsewhere keeps the permissions it had or the system gives.
WholeFileResult WriteWholeFile(const QString& path, const QByteArray& data, QString* error = nullptr,
                               bool ownerOnly = true);

} // namespace hv
