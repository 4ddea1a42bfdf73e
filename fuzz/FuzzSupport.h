#pragma once
// What the fuzz targets share: a check that stops the run with a message
// libFuzzer keeps beside the crashing input.
#include <cstdio>
#include <cstdlib>

namespace hvfuzz {

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

} // namespace hvfuzz

// Stops the run when the condition does not hold, naming it.
#define HV_FUZZ_CHECK(condition)                                                                                       \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            hvfuzz::fail(#condition " (" __FILE__ ")");                                                                \
    } while (false)
