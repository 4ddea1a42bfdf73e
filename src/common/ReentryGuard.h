#pragma once
// Keeps a handler that waits (and so lets events run) from being entered again
// while it runs: a periodic tick that is still busy when its timer fires again.

namespace hv {

class ReentryGuard {
public:
    explicit ReentryGuard(bool& running) : m_running(running), m_entered(!running) { m_running = true; }
    ~ReentryGuard()
    {
        if (m_entered)
            m_running = false;
    }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;

    // False when the handler was already running: return at once.
    bool Entered() const { return m_entered; }

private:
    bool& m_running;
    bool m_entered;
};

} // namespace hv
