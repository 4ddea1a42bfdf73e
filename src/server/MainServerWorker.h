#pragma once
// The thread that the PostgreSQL link of the main server lives on.
#include "MainServerLink.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QEventLoop;

namespace hv::mainserver {

// A job for the PostgreSQL link, which lives on a thread of its own so that a
// slow or silent server never holds the window: the window runs its events
// while it waits, and cuts the link when the server does not answer in time.
struct Job {
    std::function<void(Link&)> work;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    QEventLoop* loop = nullptr; // the window's wait, told when the job ends
};

class Worker {
public:
    Worker();

    ~Worker() { stop(); }

    // Runs the job on the link's thread. False when it did not end within the
    // time: the link is then cut so that the job ends, and the job's results
    // must not be read.
    bool run(const std::shared_ptr<Job>& job, int timeoutMs);

    // Ends a statement that hangs on a silent server: the link's socket is
    // shut, the driver sees the link gone, and the next statement reopens it;
    // the session it leaves is ended at the server from the next one.
    void cut();

    bool linkOpen() const { return m_handle.socket() >= 0; }
    // No job waits or runs: the link's connection may be used by the window.
    bool idle() const { return m_jobs.load() == 0; }
    const LinkHandle& handle() const { return m_handle; }

    void stop();

private:
    QThread m_thread;
    QObject m_context;
    LinkHandle m_handle;
    std::atomic<int> m_jobs{0}; // given and not yet ended
    std::unique_ptr<Link> m_link; // made, used and closed on m_thread only
};

// The worker, started on first use and stopped with the application object.
Worker& worker();
// The worker when it has been started, else null.
Worker* startedWorker();

} // namespace hv::mainserver
