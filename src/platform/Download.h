#pragma once
// The one HTTP getter of the program: every fetch from the product's web host
// (pictures, the updater) goes through it, bounded in size and in time.
#include <QByteArray>
#include <QString>
#include <QUrl>

class QIODevice;

namespace hv {

// What a fetch may take: at most maxBytes of body, and at most deadlineMs
// from the request to the last byte (however slowly the bytes come).
struct DownloadLimits {
    qint64 maxBytes = 0;
    int deadlineMs = 0;
};

enum class DownloadOutcome {
    Complete,   // HTTP status 200 and the whole body within the limits
    Failed,     // no answer, a network error, another status, a refused redirect
    TooLarge,   // the body (or its announced length) is over maxBytes: aborted
    TimedOut,   // the deadline passed first: aborted
    WriteFailed // the sink refused a write
};

// Fetches an http or https URL with GET and writes the body into `sink`
// (open for writing) as it comes, so that memory holds at most a small read
// buffer. A redirect is followed only within the same host, never from https
// to http, at most 5 times. Runs a nested event loop until it ends; events
// keep being processed. Shows nothing. What was written before a failure
// stays in the sink: the caller drops it.
DownloadOutcome HttpGet(const QUrl& url, QIODevice& sink, const DownloadLimits& limits);

// The same into memory (`body` holds the whole body only on Complete).
DownloadOutcome HttpGet(const QUrl& url, QByteArray& body, const DownloadLimits& limits);

// The same into a file, replaced whole: a fetch that does not complete leaves
// no partial file and the old one as it was. True only on Complete.
bool DownloadFile(const QUrl& url, const QString& localPath, const DownloadLimits& limits);

} // namespace hv
