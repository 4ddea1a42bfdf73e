#pragma once
// Whether the PostgreSQL main server answers a new connection, asked on a
// thread of its own. While the main server is away, the periodic tasks ask
// this instead of running their statements: a statement waits for its answer
// on the window's thread, and that wait holds the user's input.
namespace hv {

enum class ServerProbeState {
    None,     // no probe since the last one was forgotten
    Running,  // one is under way
    Answered, // the server answered it: a log-on, a request for a password, a refusal
    NoAnswer, // no answer within the connection time-out, or it could not be made
};

// Starts a probe of the PostgreSQL server that the settings name now, unless
// one is under way or the settings name the embedded file. True when started.
bool StartServerProbe();

// What became of the last probe.
ServerProbeState ServerProbeResult();

// Waits up to `ms` milliseconds, without running events, for the probe under
// way to end; its result then.
ServerProbeState AwaitServerProbe(int ms);

// Forgets the result of the last probe (one under way goes on and counts).
void ForgetServerProbe();

// Tests: no probe, none under way (one still running ends on its own, unheard).
void ResetServerProbe();

} // namespace hv
