/*
 * Counts the live Busy guards and queues submitted handlers while any exist; the end of the last
 * guard, or a Submit made while none is alive, drains the queue in arrival order.
 */
#include "GameCommandQueue.h"

#include <QQueue>

namespace {
struct State {
    int depth = 0;
    bool draining = false;
    QQueue<std::function<void()>> pending;
};

State& state()
{
    static State s;
    return s;
}
} // namespace

hv::GameCommandQueue::Busy::Busy() { ++state().depth; }

hv::GameCommandQueue::Busy::~Busy()
{
    State& s = state();
    if (--s.depth == 0)
        drain();
}

bool hv::GameCommandQueue::IsBusy() { return state().depth > 0; }

int hv::GameCommandQueue::PendingCount() { return int(state().pending.size()); }

void hv::GameCommandQueue::Submit(std::function<void()> handler)
{
    if (!handler)
        return;
    state().pending.enqueue(std::move(handler));
    if (state().depth == 0)
        drain();
}

void hv::GameCommandQueue::drain()
{
    State& s = state();
    if (s.draining)
        return; // the running drain loop takes the rest
    s.draining = true;
    struct Reset {
        ~Reset() { state().draining = false; }
    } reset;
    while (s.depth == 0 && !s.pending.isEmpty()) {
        const std::function<void()> handler = s.pending.dequeue();
        // Each handler runs under its own guard, so commands it triggers queue behind it; when
        // this guard ends, its drain call returns at the flag and this loop takes the next.
        Busy guard;
        handler();
    }
}
