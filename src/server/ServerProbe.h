#pragma once
// Whether the PostgreSQL main server answers a new connection, asked on a
// thread of its own. While the main server is away, the periodic tasks ask
// this instead of running their statements: a statement waits for its answer
// on the window's thread, and that wait holds the user's input.
namespace hv {

enum class ServerProbeState {
    None,     // no probe since the last one was forgotten
    Running,  // one is under way
    Answered, // the server answered it: it ran a query after a log-on, or refused the log-on
    NoAnswer, // no answer within the connection time-out (a late one still counts), or none
              // could be had (no connection; a pooler that took the log-on gave no rows)
};

// Starts a probe of the PostgreSQL server that the settings name now, unless
// one is under way or the settings name the embedded file. True when started.
// A probe logs on and asks for one row, so that a pooler in front of the
// server, which takes a log-on itself, answers only once the server does. It
// counts as unanswered after the connection time-out, but keeps its
// connection for a while: a late answer still counts, and no new probe is
// made meanwhile, so that a server that stops leaves one log-on to finish
// when it goes on, not one dead connection for every probe.
bool StartServerProbe();

// What became of the last probe.
ServerProbeState ServerProbeResult();

// Waits up to `ms` milliseconds, without running events, for the probe under
// way to end; its result then.
ServerProbeState AwaitServerProbe(int ms);

// Forgets the result of the last probe (one under way, or waiting for a late
// answer, goes on and counts).
void ForgetServerProbe();

// Tests: no probe, none under way (one still running ends on its own, unheard).
void ResetServerProbe();

} // namespace hv
