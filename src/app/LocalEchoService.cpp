#include "LocalEchoService.h"

#include "Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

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

bool alive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }
} // namespace

LocalEchoService::LocalEchoService() = default;

LocalEchoService::~LocalEchoService() { Stop(); }

QString LocalEchoService::DefaultProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/halvoren-echo");
}

QString LocalEchoService::UseFilePath(const QString& host, int port)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/halvoren-echo-%1-%2.lock").arg(host).arg(port);
}

bool LocalEchoService::Running() const
{
    if (m_process)
        return m_process->state() != QProcess::NotRunning;
    return alive(m_detached);
}

bool LocalEchoService::holdUse(const QString& host, int port)
{
    if (m_use >= 0)
        return true;
    const QString path = UseFilePath(host, port);
    if (path.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_SH) != 0) {
        ::close(fd);
        return false;
    }
    m_use = fd;
    return true;
}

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
    // Counted among the service's users before looking, so that a service
    // whose last other user quits meanwhile is not lost on the way.
    const bool used = holdUse(address.toString(), port);
    if (answers(address.toString(), quint16(port), 1000))
        return false; // one runs already

    QStringList arguments{address.toString(), QString::number(port)};
    if (used) {
        // Ends by itself once no client uses it: it may outlive this program,
        // in a session of its own.
        arguments << QStringLiteral("--while-used") << UseFilePath(address.toString(), port);
        QProcess starter;
        starter.setProgram(file.absoluteFilePath());
        starter.setArguments(arguments);
        starter.setStandardOutputFile(QProcess::nullDevice());
        starter.setStandardErrorFile(QProcess::nullDevice());
        qint64 pid = 0;
        if (!starter.startDetached(&pid))
            return false;
        const QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired() && alive(pid)) {
            if (answers(address.toString(), quint16(port), 200)) {
                m_detached = pid;
                return true;
            }
            QThread::msleep(20);
        }
        if (alive(pid))
            ::kill(pid_t(pid), SIGTERM);
        return false;
    }

    auto process = std::make_unique<QProcess>();
    process->setProgram(file.absoluteFilePath());
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setReadChannel(QProcess::StandardError);
    // Without a use file the service never outlives the program, even one
    // that ends abruptly.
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
    // The service started with a use file ends by itself once its last user
    // has let go of it.
    m_detached = 0;
    if (m_use >= 0) {
        ::close(m_use);
        m_use = -1;
    }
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
