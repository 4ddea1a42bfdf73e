#pragma once
// Relayed game commands and chat texts whose row may or may not be on the
// main server: the write went out and no answer came. Each is written again,
// the same row, in the order sent, until the server answers; the write leaves
// a row that is there alone, so none is stored twice. A row sent while any
// waits goes in behind them, so that the other side reads them in the order
// they were made.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace hv {

// What became of a write that waited and was then refused by the server.
enum class RelayRefusal {
    Told,      // the user has been told; the writes behind it go on
    TakenBack, // what it carried was taken back: the writes of its group behind it go too
};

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
    // Made when the release is refused (again until the server answers):
    // removes the stored row that no poll would ever take; the write then
    // counts as refused.
    QString withdrawSql;
    QVariantList withdrawValues;
    // What the recipient would miss should it never be stored ("your move to
    // Bruno"), as a question names it.
    QString what;
    // Writes that stand or fall together (the commands of one match); empty:
    // none.
    QString group;
    // Called when the server refuses the write after it waited (not when the
    // sender is told at once): it tells the user. None: the red line.
    std::function<RelayRefusal()> refused;
    // Given by the outbox: tells a write from an equal one.
    quint64 serial = 0;
    // The release was refused: the removal of the row is left.
    bool withdrawing = false;
    // Not dropped with its group when a write ahead of it is taken back (a
    // concession: the match ends all the same).
    bool standsAlone = false;
    // Called when its release updated no row after it waited: the stored row
    // is gone, so it never reaches its recipient (the match's link is lost).
    // None: the red line.
    std::function<void()> lost{};
    // The red line when whether it reaches its recipient cannot be known
    // (its row could not be removed after a refused release): it stays sent.
    QString unknownLine{};
    // A release of it went out and got no answer: it may have run.
    bool releaseTried = false;
    // The runner's box when the server refuses it while its sender waits;
    // false: the sender's own line tells the user (a move taken back), and
    // the refusal's detail is left in the debug log.
    bool refusalBox = true;
};

// Whether any waits.
bool RelayWritesWaiting();

enum class RelaySend {
    Stored,    // written
    Queued,    // others wait or are being written: it goes in behind them
    NotSent,   // surely not stored (the server refused it): the runner's box told why, unless the write has none
    Uncertain, // it went out and no answer came: it waits to be written again
    Held,      // the main server cannot be reached: it waits to be written once it answers
    Unsettled, // whether it reaches its recipient cannot be known, and nothing more is tried
    Lost,      // its stored row went before its release: it never reaches its recipient
};
// Writes a command now when none waits and none is being written (the
// runner's box on a refusal), else puts it behind them. While the periodic
// reads find the main server away it is not tried now (its log-on attempts
// would only hold the user's input): it waits for the server's answer.
RelaySend SendRelayWrite(RelayWrite write);
// Puts a write behind those that wait without trying it now (they wait for
// the main server, which its sender does not wait for again): it is written
// with them.
void HoldRelayWrite(RelayWrite write);
// One of Quit's writes: once one waits for the main server, those behind it
// wait too, untried (trying each would hold Quit a statement's time-out
// more): Held then. Else written as SendRelayWrite does; Stored also when it
// was written behind those that were being written, in this call; Queued
// when it still waits behind them.
RelaySend SendRelayWriteUnlessOthersWait(RelayWrite write);
// Writes those waiting, in order, until one gets no answer; the rest wait for
// the next try (every 3 seconds, less often while the main server fails). One
// the server refuses is dropped and told through its `refused` (else with its
// red line); when that took back what it carried, the writes of its group
// that waited behind it then are dropped too (a write that stands alone
// stays), and a sender that waits for one of them is told it was not sent.
void FlushRelayWrites();
// Writes those waiting now and then as the outbox tries them, while the
// window's events run (the user's input waits, as in a main-server wait),
// until none waits or `ms` milliseconds have passed (a write under way then
// ends first). True when none waits. Called during a write's own wait, it
// cannot store anything and returns at once.
bool StoreWaitingRelayWrites(int ms);
// Drops those of `group` that wait (not one being written now): what they
// carry is no longer to be stored.
void DropWaitingRelayWrites(const QString& group);
// What those waiting carry (their `what`), the next first.
QStringList WaitingRelayWriteNames();
// Forgets them (tests).
void ClearRelayWrites();
// Those waiting, the next first (tests).
const QList<RelayWrite>& WaitingRelayWrites();

} // namespace hv
