#pragma once
// The relay poll of game commands: every 5 seconds the rows of
// T_HVGAMECOMMANDS addressed to the active profile are claimed and handed to
// the command dispatcher, oldest first.

// The tick of tmrCommandListener.
void tmrCommandListener_Timer();
