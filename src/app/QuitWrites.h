#pragma once
// What Quit stores before the program ends: the relayed commands and chat
// texts that still wait for the main server, with the log-off behind them.

namespace hv {

// Hands the log-off to the outbox (`logOffHandled` is set: the unload step
// then makes none of its own), waits at most `storeMs` for what waits, input
// held, and asks about what is left, naming it. True: the program may end.
// False: the user stays; the waiting log-off is dropped, `logOffHandled`
// cleared, and the row given back the user's status.
bool StoreWritesBeforeQuit(int storeMs, bool& logOffHandled);

} // namespace hv
