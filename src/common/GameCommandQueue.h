#pragma once
// The single entry through which received game commands are handled.
//
// A match set-up, a move operation or a command handler can wait (sounds,
// dialogue writes), and events run during the wait. A game command received
// then must not act on a board or match that is being replaced, so while any
// Busy guard is alive, submitted handlers are queued; when the last guard
// ends they run in arrival order, each under a guard of its own (so that
// commands arriving during it wait for it in turn).
#include <functional>

namespace hv {
class GameCommandQueue {
public:
    // Runs the handler now when nothing is busy, otherwise queues it.
    static void Submit(std::function<void()> handler);

    static bool IsBusy();
    static int PendingCount();

    // Held by the operations that must not be interleaved with a command.
    class Busy {
    public:
        Busy();
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
    };

private:
    static void drain();
};
} // namespace hv
