#pragma once
// The crypto library's state for one thread.

namespace hv {

// Frees what the crypto library keeps for the calling thread (its random
// generators, its error queue). The library frees it itself when a thread
// ends, but a QThread is detached: wait() returns before the thread has
// really ended, so a program that ends right after could shut the library
// down first, and the thread's state would then never be freed. A thread of
// ours that used the library, itself or through libpq or libcurl, calls this
// as its last step. Harmless when the thread never used it.
void ReleaseThreadCryptoState();

} // namespace hv
