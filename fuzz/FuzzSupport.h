#pragma once
// What the fuzz targets share: a check that stops the run with a message
// libFuzzer keeps beside the crashing input.
#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace hvfuzz {

// An input read as a byte stream that arrives in pieces, the way a socket may
// hand it over: the low four bits of the first byte say how many cuts, the
// next bytes give the pieces' lengths, the rest is the stream. The last piece
// holds what the lengths leave; pieces may be empty.
struct PiecedStream {
    QByteArray stream;
    QList<QByteArray> pieces;
};

inline PiecedStream SplitIntoPieces(const uint8_t* data, size_t size)
{
    PiecedStream input;
    if (size == 0)
        return input;
    const size_t cuts = std::min<size_t>(data[0] & 0x0f, size - 1);
    input.stream = QByteArray(reinterpret_cast<const char*>(data + 1 + cuts), qsizetype(size - 1 - cuts));
    qsizetype at = 0;
    for (size_t i = 0; i <= cuts; ++i) {
        const qsizetype left = input.stream.size() - at;
        const qsizetype n = i < cuts ? std::min<qsizetype>(data[1 + i], left) : left;
        input.pieces << input.stream.mid(at, n);
        at += n;
    }
    return input;
}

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
