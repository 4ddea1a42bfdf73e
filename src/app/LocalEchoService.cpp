#include "LocalEchoService.h"

#include "Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>

#include <csignal>
#include <sys/prctl.h>

namespace hv {

namespace {
bool answers(const QString& host, quint16 port, int ms)
{
    QTcpSocket probe;
    probe.connectToHost(host, port);
    const bool connected = probe.waitForConnected(ms);
    probe.abort();
    return connected;
}
} // namespace

LocalEchoService::LocalEchoService() = default;

LocalEchoService::~LocalEchoService() { Stop(); }

QString LocalEchoService::DefaultProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/halvoren-echo");
}

bool LocalEchoService::Running() const { return m_process && m_process->state() != QProcess::NotRunning; }

bool LocalEchoService::StartIfNeeded(const QString& program)
{
    if (Running())
        return true;
    if (GetSettingText(setting::MainServerDriver).trimmed().toUpper() == QLatin1String("QPSQL"))
        return false; // a shared server has its own echo service
    const QString host = GetSettingText(setting::MainServerEchoHost).trimmed();
    QHostAddress address;
    if (!address.setAddress(host) || !address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const int port = GetSettingInt(setting::MainServerEchoPort);
    if (port <= 0 || port > 65535)
        return false;
    const QString path = program.isEmpty() ? DefaultProgram() : program;
    const QFileInfo file(path);
    if (!file.isFile() || !file.isExecutable())
        return false;
    if (answers(address.toString(), quint16(port), 1000))
        return false; // one runs already

    auto process = std::make_unique<QProcess>();
    process->setProgram(file.absoluteFilePath());
    process->setArguments({address.toString(), QString::number(port)});
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setReadChannel(QProcess::StandardError);
    // The service never outlives the program, even one that ends abruptly.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process->start();
    if (!process->waitForStarted(3000))
        return false;
    // It says so once it listens; a service that cannot listen ends.
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired() && process->state() == QProcess::Running) {
        if (process->readAllStandardError().contains("listening")) {
            m_process = std::move(process);
            return true;
        }
        process->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    process->kill();
    process->waitForFinished(1000);
    return false;
}

void LocalEchoService::Stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(2000)) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
    m_process.reset();
}

} // namespace hv
