/*
 * Streams an HTTP GET into any writable device with caps on body size and total time. A nested
 * event loop waits while lambdas hooked to the reply's signals share local state by reference: the
 * first abort reason, the byte count, the finished flag and the current redirect URL. Once the
 * loop ends, the outcome is settled from that state, the HTTP status and the reply's error. The
 * byte-array and file overloads wrap this getter, and each keeps a body only when the fetch
 * completes.
 */
#include "Download.h"

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

namespace hv {

namespace {
// What the reply may hold unread: the body streams into the sink, so memory
// stays at this much however large the body is.
constexpr qint64 kReadBufferBytes = 64 * 1024;
constexpr int kMaxRedirects = 5;

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A redirect stays on the host it started from and never loses TLS.
bool redirectAllowed(const QUrl& from, const QUrl& to)
{
    // A redirect is refused when it is malformed, is not http(s) or goes to another host (case
    // ignored); otherwise it is refused only for an https to http step.
    if (!to.isValid() || !isWebScheme(to) || to.host().compare(from.host(), Qt::CaseInsensitive) != 0)
        return false;
    return !(from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
             to.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
}
} // namespace

DownloadOutcome HttpGet(const QUrl& url, QIODevice& sink, const DownloadLimits& limits)
{
    // Bad input fails at once without touching the network: a zero or negative maxBytes or
    // deadline counts as bad input.
    if (!url.isValid() || url.host().isEmpty() || !isWebScheme(url) || limits.maxBytes <= 0 || limits.deadlineMs <= 0)
        return DownloadOutcome::Failed;

    QNetworkAccessManager manager;
    // Requests go straight to the host; no system or application proxy is used.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Halvoren"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // With this policy each redirect waits until redirectAllowed is emitted, which the handler
    // below does only after checking the target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);

    QPointer<QNetworkReply> reply = manager.get(request);
    reply->setReadBufferSize(kReadBufferBytes);
    // This stays Complete until the first stop; later stops keep the first reason, so a timeout
    // after TooLarge still reports TooLarge.
    DownloadOutcome stopped = DownloadOutcome::Complete; // why it was aborted, if it was
    qint64 received = 0;
    bool finished = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);

    auto stop = [&](DownloadOutcome why) {
        if (stopped == DownloadOutcome::Complete)
            stopped = why;
        if (reply)
            reply->abort();
    };
    QUrl current = url;
    QObject::connect(reply, &QNetworkReply::redirected, &loop, [&](const QUrl& target) {
        const QUrl next = current.resolved(target);
        if (!redirectAllowed(current, next))
            return stop(DownloadOutcome::Failed);
        current = next;
        emit reply->redirectAllowed();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // An announced length over the cap aborts before any of the body is read.
        if (length.isValid() && length.toLongLong() > limits.maxBytes)
            stop(DownloadOutcome::TooLarge);
    });
    auto drain = [&] {
        while (reply && stopped == DownloadOutcome::Complete && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kReadBufferBytes);
            // An empty read ends the loop so it cannot spin on a count that reads nothing.
            if (chunk.isEmpty())
                break;
            received += chunk.size();
            // The count is checked before the write, so an over-cap chunk never reaches the sink:
            // with maxBytes 100000, 98304 read and a 65536-byte chunk, 163840 stops with TooLarge.
            if (received > limits.maxBytes)
                return stop(DownloadOutcome::TooLarge);
            if (sink.write(chunk) != chunk.size())
                return stop(DownloadOutcome::WriteFailed);
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        stop(DownloadOutcome::TimedOut);
        loop.quit();
    });

    deadline.start(limits.deadlineMs);
    // A reply already finished would never emit finished again, so the loop is not entered.
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();

    DownloadOutcome outcome = stopped;
    if (!reply) {
        outcome = DownloadOutcome::Failed;
    } else {
        // Disconnecting first keeps the abort and delete below from running lambdas that refer to
        // locals about to go.
        QObject::disconnect(reply, nullptr, &loop, nullptr);
        if (outcome == DownloadOutcome::Complete && !finished && !reply->isFinished())
            outcome = DownloadOutcome::Failed; // the loop ended for another reason (the program is ending)
        // Bytes that arrived with the final signal may still sit in the read buffer.
        if (outcome == DownloadOutcome::Complete)
            drain();
        // The late drain may itself stop the fetch, and its reason wins.
        outcome = stopped != DownloadOutcome::Complete ? stopped : outcome;
        if (outcome == DownloadOutcome::Complete) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Only status 200 counts; a 204, 206 or 304 is Failed.
            if (reply->error() != QNetworkReply::NoError || status != 200)
                outcome = DownloadOutcome::Failed;
        }
        if (!reply->isFinished())
            reply->abort();
        // The reply is deleted while the manager that made it still exists.
        delete reply.data();
    }
    return outcome;
}

DownloadOutcome HttpGet(const QUrl& url, QByteArray& body, const DownloadLimits& limits)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const DownloadOutcome outcome = HttpGet(url, buffer, limits);
    buffer.close();
    body = outcome == DownloadOutcome::Complete ? buffer.data() : QByteArray();
    return outcome;
}

bool DownloadFile(const QUrl& url, const QString& localPath, const DownloadLimits& limits)
{
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (HttpGet(url, file, limits) != DownloadOutcome::Complete || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    // The target is replaced only here; an early return leaves the old file untouched.
    return file.commit();
}

} // namespace hv
