#include "MainServerWorker.h"

#include "ThreadCrypto.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/socket.h>

namespace hv::mainserver {

namespace {

// Connection names are global to the process: each thread's link has its own.
const QString kRemoteConnectionName = QStringLiteral("halvoren-main-remote");
// Statements that end sooner are waited for without running other handlers.
constexpr int kQuickWaitMs = 20;

Worker* sWorker = nullptr;

} // namespace

Worker::Worker()
{
    m_thread.setObjectName(QStringLiteral("main-server"));
    // libpq's log-on draws random numbers on this thread: their state is freed
    // before stop() returns, not at some point after it.
    QObject::connect(&m_thread, &QThread::finished, &m_thread, &hv::ReleaseThreadCryptoState, Qt::DirectConnection);
    m_thread.start();
    m_context.moveToThread(&m_thread);
}

bool Worker::run(const std::shared_ptr<Job>& job, int timeoutMs)
{
    ++m_jobs;
    QMetaObject::invokeMethod(&m_context, [this, job] {
        if (!m_link)
            m_link = std::make_unique<Link>(kRemoteConnectionName, &m_handle);
        // A session given up on is closed first: its socket has been shut.
        if (m_handle.takeCut())
            m_link->close();
        job->work(*m_link);
        --m_jobs;
        std::lock_guard lock(job->mutex);
        job->done = true;
        job->finished.notify_all();
        if (job->loop)
            QMetaObject::invokeMethod(job->loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    {
        std::unique_lock lock(job->mutex);
        if (job->finished.wait_for(lock, std::chrono::milliseconds(kQuickWaitMs), [&] { return job->done; }))
            return true;
    }
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(std::max(0, timeoutMs - kQuickWaitMs));
    {
        std::lock_guard lock(job->mutex);
        if (job->done)
            return true;
        job->loop = &loop;
    }
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    std::lock_guard lock(job->mutex);
    job->loop = nullptr;
    if (job->done)
        return true;
    cut();
    return false;
}

void Worker::cut()
{
    // The server may not see the link go (a stopped server process): the
    // session is ended there from the next one opened.
    const int fd = m_handle.abandon();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void Worker::stop()
{
    if (!m_thread.isRunning())
        return;
    // No session is opened after this one.
    if (const int fd = m_handle.socket(); fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    QMetaObject::invokeMethod(&m_context, [this] { m_link.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

Worker& worker()
{
    if (!sWorker) {
        sWorker = new Worker;
        // Before the application object goes: the link's thread ends first.
        qAddPostRoutine([] {
            delete sWorker;
            sWorker = nullptr;
        });
    }
    return *sWorker;
}

Worker* startedWorker() { return sWorker; }

} // namespace hv::mainserver
