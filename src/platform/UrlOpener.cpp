/*
 * Opens web addresses through an opener that tests can install or, when none is set, through the
 * desktop after a short TCP probe of the page's host. The probe runs a local event loop until it
 * connects, fails or runs out of time.
 */
#include "UrlOpener.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

namespace hv {

namespace {
std::function<bool(const QUrl&)>& opener()
{
    static std::function<bool(const QUrl&)> f;
    return f;
}
} // namespace

void SetUrlOpener(std::function<bool(const QUrl&)> f) { opener() = std::move(f); }

bool WebHostAnswers(const QUrl& url, int ms)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    QTcpSocket probe;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&probe, &QTcpSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&probe, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    probe.connectToHost(url.host(), quint16(port));
    limit.start(ms);
    // The loop is entered only while the connection is still pending, since a connect that has
    // already ended would emit nothing to quit it.
    if (probe.state() != QAbstractSocket::ConnectedState && probe.state() != QAbstractSocket::UnconnectedState)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const bool answered = probe.state() == QAbstractSocket::ConnectedState;
    probe.abort();
    return answered;
}

bool OpenUrl(const QUrl& url)
{
    if (opener())
        return opener()(url);
    return WebHostAnswers(url) && QDesktopServices::openUrl(url);
}

} // namespace hv
