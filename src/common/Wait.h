#pragma once
// The one clock and wait behind every timed wait of the program: Pause, the
// two seconds after a sound, the main server's retries and the IP echo, the
// chat, tray and board flashes, the About splash. Tests replace the clock, the
// wait of one kind or the real wait's event loop through this interface;
// everything else stays real.
#include "MessageService.h"

#include <functional>

namespace hv {

// What a wait is for, so that a test can replace one kind and keep the rest.
enum class WaitKind {
    Pause,  // Pause called directly: start-up, board flashes, the updater
    Sound,  // after a sound has been started
    Server, // between main-server connection attempts, and for the IP echo
    Chat,   // the window flash of a received chat text
    Tray,   // each step of the tray icon's flashing
    Splash, // the About splash
};

// Seconds, with fractions, from any fixed origin.
using ClockFunction = std::function<double()>;
// Stands for the whole wait of a number of seconds.
using WaitFunction = std::function<void(int seconds)>;

// Replaces the clock that the real wait takes its start from; an empty
// function restores the real clock.
void SetClock(ClockFunction clock);
// Replaces the wait of one kind; an empty function restores the real wait.
void SetWaitFunction(WaitKind kind, WaitFunction wait);

// Stands for the nested event loop of a real wait, given the seconds that it
// would last (always more than 0).
using TimedLoopFunction = std::function<void(double seconds)>;
// Replaces the nested event loop of every real wait, whose length still comes
// from the clock; an empty function restores the real loop.
void SetTimedLoop(TimedLoopFunction loop);

// The real clock, every real wait and the real loop again.
void ResetWaits();

// Waits through the function installed for the kind, or else for real: a
// whole number of seconds from the whole second of the clock nearest to the
// moment of entry (a half goes to the even second), in a nested event loop
// ended by a timer.
void Wait(WaitKind kind, int seconds);

// A wait for the main server: a statement, a connection attempt, or the pause
// between two attempts. While one lasts the window's events run but the
// user's input waits for its end (it is taken then, in its order: nothing the
// user did runs inside a statement or is lost to it), and once it has lasted
// half a second the busy cursor shows until it ends. Scopes nest; the
// outermost one decides.
class ServerWait {
public:
    ServerWait();
    ~ServerWait();
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

    // A main-server wait is under way.
    static bool Active();
    // Runs `action` from the event loop once no main-server wait is under way
    // (soon, when none is): for input that reached a handler inside one.
    static void WhenDone(std::function<void()> action);
    // How long a wait lasts before the busy cursor shows.
    static constexpr int kBusyCursorMs = 500;

private:
    // A box shown meanwhile leaves the held input to the wait's end.
    HeldUserInput m_heldInput;
};

// A statement to the main server waits for its answer. A periodic read that
// comes due meanwhile is not made inside it: it would hold the statement's
// caller until its own wait had ended, and the reads due during that one
// would nest again. It waits for its next turn instead.
class StatementWait {
public:
    StatementWait();
    ~StatementWait();
    StatementWait(const StatementWait&) = delete;
    StatementWait& operator=(const StatementWait&) = delete;

    static bool Active();
};

// A step of the program that holds the board for itself (a relay tick with
// its dispatch, a drop with the engine's reply): a drop the user makes
// meanwhile waits for its end and is never carried out inside it. Scopes
// nest; the outermost one decides.
class BoardHold {
public:
    BoardHold();
    ~BoardHold();
    BoardHold(const BoardHold&) = delete;
    BoardHold& operator=(const BoardHold&) = delete;

    static bool Active();
    // Runs `action` from the event loop once no hold is under way (soon, when
    // none is).
    static void WhenDone(std::function<void()> action);
};

// A drop of the user's waits for a hold on the board to end. While one
// waits, no sound's wait holds the program up: one under way ends now and
// none begins, so that the move is made as soon as the hold is over. (The
// sound itself plays on.)
void SetDropWaiting(bool waiting);
bool DropWaiting();

// Processes the pending events once, as a handler does that lets others run
// between two steps; inside a main-server wait the user's input keeps waiting
// for the wait's end.
void ProcessPendingEvents();
// The same pass, leaving the user's presses and keys queued for the event
// loop, so that none of them runs inside the step that makes it (the
// dialogue line's writer: a Return would send a text inside another's send).
void ProcessPendingEventsButUserInput();

// The clock's reading now.
double ClockNow();
// Seconds that the real wait lasts when entered at the given clock reading.
double WaitDuration(double clockReading, int seconds);

} // namespace hv
