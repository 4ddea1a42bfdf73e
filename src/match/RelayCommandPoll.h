#pragma once
// The relay poll of game commands: every 5 seconds the rows of
// T_HVGAMECOMMANDS addressed to the active profile are claimed and handed to
// the command dispatcher, oldest first.

// The tick of tmrCommandListener.
void tmrCommandListener_Timer();

namespace hv {
// Deletes the relay commands still addressed to the active profile: commands
// sent to it while it was not running; and those it stored and never handed
// over in an earlier run. Run at start-up after the log-on and whenever
// another profile becomes active.
void PurgeStaleRelayCommands();
} // namespace hv
