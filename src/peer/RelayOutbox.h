#pragma once
// Relayed game commands and chat texts whose row may or may not be on the
// main server: the write went out and no answer came. Each is written again,
// the same row, in the order sent, until the server answers; the write leaves
// a row that is there alone, so none is stored twice. A row sent while any
// waits goes in behind them, so that the other side reads them in the order
// they were made.
#include <QList>
#include <QString>
#include <QVariantList>

namespace hv {

struct RelayWrite {
    QString sql; // a write that leaves its row alone when the row is there
    QVariantList values;
    QString refusedLine; // the red line, should the server refuse it later
    // A second statement, made once the first is stored, that hands the row
    // to its recipient (it may be made again as well); empty: none. Until it
    // is stored no poll takes the row, so writing the row again can never
    // bring it to its recipient a second time.
    QString releaseSql;
    QVariantList releaseValues;
};

// Whether any waits.
bool RelayWritesWaiting();

enum class RelaySend {
    Stored,    // written
    Queued,    // others wait or are being written: it goes in behind them
    NotSent,   // surely not stored (the server refused it): the runner's box told why
    Uncertain, // it went out and no answer came: it waits to be written again
    Held,      // the main server cannot be reached: it waits to be written once it answers
};
// Writes a command now when none waits and none is being written (the
// runner's box on a refusal), else puts it behind them. While the periodic
// reads find the main server away it is not tried now (its log-on attempts
// would only hold the user's input): it waits for the server's answer.
RelaySend SendRelayWrite(RelayWrite write);
// Writes those waiting, in order, until one gets no answer; the rest wait for
// the next try (every 3 seconds, less often while the main server fails). One
// the server refuses is dropped with a red line.
void FlushRelayWrites();
// Forgets them (tests).
void ClearRelayWrites();
// Those waiting, the next first (tests).
const QList<RelayWrite>& WaitingRelayWrites();

} // namespace hv
