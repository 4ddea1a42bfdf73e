#pragma once
// Local text files by file number (1..255, lowest free first) and the debug log.
// Files are UTF-8 with CR LF line ends.
#include <QString>

// Mode 1: write from the start (created or emptied); 2: read; 3: append
// (created when missing). Returns the file number, or 0 when the open failed.
int OpenLocalFile(const QString& path, int mode);

namespace hv {
// Operations on an open file number; every one fails cleanly (false / nothing)
// on 0 or on a number that is not open.
bool PrintLine(int fileNumber, const QString& line);     // the text and CR LF
bool LineInput(int fileNumber, QString& line);            // false at the end
bool EndOfFile(int fileNumber);
// Writes what is buffered for a file kept open; false when it could not be written.
bool FlushFile(int fileNumber);
void CloseFile(int fileNumber);
} // namespace hv

// Appends one record (the text and CR LF) to the file, opening and closing it.
// A failure is reported with the error box once; later failures go to stderr.
// A log is bounded: once it holds the size limit, it is renamed to its old
// name ("log.txt" becomes "log.old.txt", replacing an older one) and a new
// one is started, so that nothing can fill the disk through it.
void WriteToLog(const QString& path, const QString& text);

namespace hv {
// The debug log's path: "log.txt" in the data folder.
QString LogPath();

// The debug log is always on in the program. Benchmarks switch it off to
// measure what it costs: records for LogPath() are then neither made by the
// rules nor written.
void SetDebugLogEnabled(bool enabled);
bool DebugLogEnabled();

// Lets the next log failure show its box again (tests).
void ResetLogFailureReport();

// The size at which a log is started afresh: 10 MB unless a test sets it
// (0 restores the default).
void SetLogSizeLimit(qint64 bytes);
// The name a full log is kept under: "log.old.txt" for "log.txt".
QString OldLogPath(const QString& path);

} // namespace hv