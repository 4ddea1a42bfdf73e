/*
 * Keeps local files open by small numbers instead of handles, in a fixed table indexed 1..255.
 * OpenLocalFile takes the lowest free slot, and every line operation looks the number up again,
 * refusing numbers that are out of range or already closed. WriteToLog opens, appends, flushes and
 * closes a file on each call. Before it writes, it moves a full log to its old name, and it shows
 * a box only for its first failure.
 */
#include "modFileStuff.h"

#include "ErrorBox.h"
#include "Folders.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <array>
#include <cstdio>
#include <memory>

namespace {
constexpr int kMaxFiles = 255;

// mode keeps the value given to OpenLocalFile (1, 2 or 3), which decides which operations a number
// accepts; 0 marks a free slot.
struct OpenFile {
    std::unique_ptr<QFile> file;
    int mode = 0;
};

std::array<OpenFile, kMaxFiles + 1>& table()
{
    // 256 elements, so a file number indexes the table directly with no offset.
    static std::array<OpenFile, kMaxFiles + 1> t; // element 0 is never used
    return t;
}

OpenFile* lookup(int fileNumber)
{
    if (fileNumber < 1 || fileNumber > kMaxFiles)
        return nullptr;
    OpenFile& f = table()[fileNumber];
    return f.file ? &f : nullptr;
}

bool logFailureReported = false;
bool debugLogEnabled = true;
// Decimal bytes: 10,000,000.
constexpr qint64 kDefaultLogSizeLimit = 10 * 1000 * 1000;
qint64 logSizeLimit = kDefaultLogSizeLimit;

// A log that has reached the limit is kept under its old name (one
// generation) and a new one begins.
void startAfreshWhenFull(const QString& path)
{
    const QFileInfo info(path);
    // The check runs before the write, so a log can pass the limit by one record: at limit 100 and
    // size 99, a 50-byte record gives 149, and the next call rotates it.
    if (!info.exists() || info.size() < logSizeLimit)
        return;
    const QString old = hv::OldLogPath(path);
    QFile::remove(old);
    if (!QFile::rename(path, old))
        QFile::remove(path); // what cannot be kept is not kept growing either
}
} // namespace

int OpenLocalFile(const QString& path, int mode)
{
    QIODevice::OpenMode how;
    switch (mode) {
    case 1: how = QIODevice::WriteOnly | QIODevice::Truncate; break;
    case 2: how = QIODevice::ReadOnly; break;
    case 3: how = QIODevice::WriteOnly | QIODevice::Append; break;
    default: return 0;
    }
    int number = 0;
    // Lowest free first: with 1 and 3 open, the next number is 2.
    for (int i = 1; i <= kMaxFiles; ++i) {
        if (!table()[i].file) {
            number = i;
            break;
        }
    }
    if (number == 0)
        return 0;
    auto file = std::make_unique<QFile>(path);
    // A file made here is the owner's alone, like the folder it lives in.
    if (!file->open(how, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return 0; // one attempt: the callers' next operation fails cleanly
    table()[number].file = std::move(file);
    table()[number].mode = mode;
    return number;
}

bool hv::PrintLine(int fileNumber, const QString& line)
{
    OpenFile* f = lookup(fileNumber);
    if (!f || f->mode == 2)
        return false;
    const QByteArray bytes = line.toUtf8() + "\r\n";
    // Comparing the count written with the size catches a partial write as a failure.
    return f->file->write(bytes) == bytes.size();
}

bool hv::LineInput(int fileNumber, QString& line)
{
    OpenFile* f = lookup(fileNumber);
    if (!f || f->mode != 2 || f->file->atEnd())
        return false;
    QByteArray bytes = f->file->readLine();
    // LF is removed first, then CR, so both "abc\r\n" and "abc\n" give "abc".
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    line = QString::fromUtf8(bytes);
    return true;
}

bool hv::EndOfFile(int fileNumber)
{
    OpenFile* f = lookup(fileNumber);
    // An unknown number counts as at the end, so a read loop over it stops at once.
    return !f || f->file->atEnd();
}

bool hv::FlushFile(int fileNumber)
{
    OpenFile* f = lookup(fileNumber);
    return f && f->mode != 2 && f->file->flush();
}

void hv::CloseFile(int fileNumber)
{
    if (OpenFile* f = lookup(fileNumber)) {
        f->file->close();
        f->file.reset();
        f->mode = 0;
    }
}

void hv::SetDebugLogEnabled(bool enabled) { debugLogEnabled = enabled; }

bool hv::DebugLogEnabled() { return debugLogEnabled; }

void WriteToLog(const QString& path, const QString& text)
{
    if (!debugLogEnabled && path == hv::LogPath())
        return;
    startAfreshWhenFull(path);
    const int fn = OpenLocalFile(path, 3);
    bool ok = fn != 0;
    QString why;
    if (!ok) {
        why = QStringLiteral("Path/File access error");
    } else {
        ok = hv::PrintLine(fn, text);
        OpenFile* f = lookup(fn);
        // The flush runs while the number is still open, so a write error shows here instead of
        // being lost in the close.
        if (ok && f)
            ok = f->file->flush();
        if (!ok)
            why = QStringLiteral("Device I/O error");
        hv::CloseFile(fn);
    }
    if (ok)
        return;
    // One box for the first failure; a move writes hundreds of records.
    if (!logFailureReported) {
        logFailureReported = true;
        hv::ShowErrorBox(QStringLiteral("modFileStuff"), QStringLiteral("WriteToLog"),
                         fn == 0 ? hv::err::PathFileAccessError : hv::err::DeviceIOError, why);
    } else {
        std::fprintf(stderr, "WriteToLog: %s: %s\n", qPrintable(path), qPrintable(why));
    }
}

QString hv::LogPath() { return hv::DataFile(QStringLiteral("log.txt")); }

void hv::ResetLogFailureReport() { logFailureReported = false; }

// Zero or a negative size restores the 10 MB default.
void hv::SetLogSizeLimit(qint64 bytes) { logSizeLimit = bytes > 0 ? bytes : kDefaultLogSizeLimit; }

QString hv::OldLogPath(const QString& path)
{
    const QString ext = QStringLiteral(".txt");
    // "log.txt" becomes "log.old.txt"; a path without ".txt", such as "app.log", becomes
    // "app.log.old".
    return path.endsWith(ext) ? path.left(path.size() - ext.size()) + QStringLiteral(".old.txt")
                              : path + QStringLiteral(".old");
}
