#include "RelayOutbox.h"

#include "MainSurface.h"
#include "ReentryGuard.h"
#include "modMain.h"
#include "ServerOutage.h"
#include "modFileStuff.h"
#include "modFunctions.h"
#include "StatementOutcome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

QList<hv::RelayWrite> sWaiting;
// A write is under way (its wait runs other handlers): the others wait.
bool sWriting = false;
// A flush waits for the main server to answer again.
bool sFlushOnAnswer = false;
// The serial of the last write given to the outbox.
quint64 sSerial = 0;
// The write whose sender waits for the flush that SendRelayWrite makes (0:
// none), and whether the server refused it there: then the sender is told
// NotSent and tells the user itself.
quint64 sSenderWaits = 0;
bool sSenderRefused = false;

QTimer& retryTimer()
{
    static QTimer* timer = [] {
        auto* t = new QTimer(QCoreApplication::instance());
        t->setInterval(3000);
        QObject::connect(t, &QTimer::timeout, t, [] { hv::FlushRelayWrites(); });
        return t;
    }();
    return *timer;
}

// What became of a write's steps.
enum class Fate {
    Done,      // stored and released
    Refused,   // refused, and no row of it is left that could reach its recipient
    Waits,     // no answer came: what is left is made again
    Away,      // no link could be had: what is left is made again
    Unsettled, // whether it reaches its recipient cannot be known; nothing more to do
    Lost,      // its release updated no row: the stored row went, it never arrives
};

Fate fateOf(hv::StatementOutcome outcome)
{
    switch (outcome) {
    case hv::StatementOutcome::Done: return Fate::Done;
    case hv::StatementOutcome::Refused: return Fate::Refused;
    case hv::StatementOutcome::Unreachable: return Fate::Away;
    case hv::StatementOutcome::Unknown: break;
    }
    return Fate::Waits;
}

// Removes the stored row of a write whose release the server refused: no
// poll would ever take it. Made again, as the write was, until the server
// answers. The write counts as refused only when the row was removed; when
// none was there (an earlier release may have handed it on) or the removal
// is refused, whether it reaches its recipient cannot be known.
Fate withdraw(hv::RelayWrite& write)
{
    write.withdrawing = true;
    int removed = 0;
    const hv::StatementOutcome outcome =
        hv::RunRepeatableWrite(write.withdrawSql, write.withdrawValues, false, &removed);
    if (outcome == hv::StatementOutcome::Done)
        return removed > 0 ? Fate::Refused : Fate::Unsettled;
    if (outcome != hv::StatementOutcome::Refused)
        return fateOf(outcome);
    WriteToLog(hv::LogPath(), QStringLiteral("Relay writes: a row whose release was refused could not be "
                                             "removed; the recipient's next log-on clears it"));
    return Fate::Unsettled;
}

// The release of a stored row. One that updates no row found the row gone
// (unless an earlier release that got no answer handed it on already).
Fate release(hv::RelayWrite& write, bool report)
{
    int released = 0;
    const hv::StatementOutcome outcome = hv::RunRepeatableWrite(write.sql, write.values, report, &released);
    if (outcome == hv::StatementOutcome::Done && released == 0 && !write.withdrawSql.isEmpty())
        return write.releaseTried ? Fate::Unsettled : Fate::Lost;
    if (outcome == hv::StatementOutcome::Unknown)
        write.releaseTried = true;
    if (outcome != hv::StatementOutcome::Refused || write.withdrawSql.isEmpty())
        return fateOf(outcome);
    return withdraw(write);
}

// Makes what is left of the write: the row, then its release. A step that
// is stored is taken off, so that the write holds only what is still to do.
Fate runSteps(hv::RelayWrite& write, bool report)
{
    if (write.withdrawing)
        return withdraw(write);
    if (write.releaseSql.isEmpty() && !write.withdrawSql.isEmpty())
        return release(write, report); // the row is stored: its release is left
    hv::StatementOutcome outcome = hv::RunRepeatableWrite(write.sql, write.values, report);
    if (outcome == hv::StatementOutcome::Refused && !write.withdrawSql.isEmpty()) {
        // An earlier attempt that got no answer may have stored the row,
        // which no poll takes: it is removed where the server lets it be.
        hv::RunRepeatableWrite(write.withdrawSql, write.withdrawValues, false);
        return Fate::Refused;
    }
    if (outcome != hv::StatementOutcome::Done || write.releaseSql.isEmpty())
        return fateOf(outcome);
    write.sql = std::move(write.releaseSql);
    write.values = std::move(write.releaseValues);
    write.releaseSql.clear();
    write.releaseValues.clear();
    // A release that fails leaves a row that no poll takes: not sent.
    return release(write, report);
}

// What waits is tried again every few seconds, and as soon as the main
// server answers a periodic read again, not only at the next retry.
void flushLater()
{
    if (!QCoreApplication::instance())
        return;
    if (!retryTimer().isActive())
        retryTimer().start();
    if (!sFlushOnAnswer) {
        sFlushOnAnswer = true;
        // At the next answer, not at once when no periodic read has found the
        // server away yet: the write that waits has just found it so.
        hv::WhenATickAnswers([] {
            sFlushOnAnswer = false;
            hv::FlushRelayWrites();
        });
    }
}

// The server refused a write that waited: its sender is told, or the user.
// The writes of its group that wait behind it (but one that stands alone)
// leave the list before the user is told, since telling runs other handlers,
// which may send new writes: those stay. They come back when the refusal took
// nothing back; else a sender that waits for one of them is told it was not
// sent.
void refusedAfterWaiting(const hv::RelayWrite& write)
{
    if (write.serial == sSenderWaits) {
        sSenderRefused = true; // the sender still waits for its answer
        return;
    }
    if (!write.refused) {
        hv::WriteDialogueLine(write.refusedLine, hv::colour::Red);
        return;
    }
    QList<hv::RelayWrite> behind;
    if (!write.group.isEmpty()) {
        for (auto it = sWaiting.begin(); it != sWaiting.end();) {
            if (it->group == write.group && !it->standsAlone) {
                behind << std::move(*it);
                it = sWaiting.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (write.refused() == hv::RelayRefusal::TakenBack) {
        // What followed it was made on what has been taken back.
        for (const hv::RelayWrite& dropped : behind) {
            if (dropped.serial == sSenderWaits)
                sSenderRefused = true;
        }
        return;
    }
    for (qsizetype i = behind.size(); i-- > 0;)
        sWaiting.prepend(std::move(behind[i]));
}

// Whether the recipient gets it cannot be known: the user is told.
void unsettled(const hv::RelayWrite& write)
{
    hv::WriteDialogueLine(write.unknownLine.isEmpty() ? write.refusedLine : write.unknownLine, hv::colour::Red);
}

// Its stored row went before its release.
void lostAfterWaiting(const hv::RelayWrite& write)
{
    if (write.lost)
        write.lost();
    else
        hv::WriteDialogueLine(write.refusedLine, hv::colour::Red);
}

} // namespace

bool hv::RelayWritesWaiting() { return !sWaiting.isEmpty(); }

const QList<hv::RelayWrite>& hv::WaitingRelayWrites() { return sWaiting; }

hv::RelaySend hv::SendRelayWrite(RelayWrite write)
{
    write.serial = ++sSerial;
    if (sWriting || !sWaiting.isEmpty()) {
        const quint64 serial = write.serial;
        sWaiting.append(std::move(write));
        const quint64 outerSender = std::exchange(sSenderWaits, serial);
        const bool outerRefused = std::exchange(sSenderRefused, false);
        FlushRelayWrites();
        const bool refused = sSenderRefused;
        sSenderWaits = outerSender;
        sSenderRefused = outerRefused;
        return refused ? RelaySend::NotSent : RelaySend::Queued;
    }
    if (MainServerFailing()) {
        sWaiting.append(std::move(write));
        flushLater();
        return RelaySend::Held;
    }
    Fate fate = Fate::Refused;
    {
        const ReentryGuard guard(sWriting);
        // A refusal that its sender tells in a line of its own shows no box:
        // the runner has written its detail to the debug log.
        std::optional<StatementOutcomes> quiet;
        if (!write.refusalBox)
            quiet.emplace(StatementOutcomes::Failures::Kept);
        fate = runSteps(write, true);
    }
    RelaySend result = RelaySend::Stored;
    switch (fate) {
    case Fate::Done: break;
    case Fate::Refused: result = RelaySend::NotSent; break;
    case Fate::Unsettled: result = RelaySend::Unsettled; break;
    case Fate::Lost: result = RelaySend::Lost; break;
    case Fate::Waits:
    case Fate::Away:
        // No link could be had, or no answer came: it is made again until the
        // server answers, ahead of any sent during its wait.
        sWaiting.prepend(std::move(write));
        result = fate == Fate::Waits ? RelaySend::Uncertain : RelaySend::Held;
        break;
    }
    if (fate == Fate::Waits || fate == Fate::Away)
        flushLater(); // tried again in a few seconds, not at once: it has just found the server away
    else
        FlushRelayWrites(); // what was sent during the wait, in order
    return result;
}

hv::RelaySend hv::SendRelayWriteUnlessOthersWait(RelayWrite write)
{
    if (!sWaiting.isEmpty()) {
        HoldRelayWrite(std::move(write));
        return RelaySend::Held;
    }
    const quint64 serial = sSerial + 1; // the one SendRelayWrite gives it
    const RelaySend sent = SendRelayWrite(std::move(write));
    if (sent != RelaySend::Queued)
        return sent;
    const bool waits = std::any_of(sWaiting.cbegin(), sWaiting.cend(),
                                   [serial](const RelayWrite& w) { return w.serial == serial; });
    return waits ? RelaySend::Queued : RelaySend::Stored;
}

void hv::HoldRelayWrite(RelayWrite write)
{
    write.serial = ++sSerial;
    sWaiting.append(std::move(write));
    flushLater();
}

void hv::FlushRelayWrites()
{
    if (sWaiting.isEmpty()) {
        if (QCoreApplication::instance())
            retryTimer().stop();
        return;
    }
    const ReentryGuard guard(sWriting);
    if (!guard.Entered())
        return;
    {
        // Tried every few seconds: a failing main server is tried as the
        // periodic reads try it, and the send has told the user already.
        PeriodicServerTick tick(QStringLiteral("relay writes"));
        while (!tick.Skipped() && !sWaiting.isEmpty()) {
            // A copy: a command sent during the write's wait joins the list.
            RelayWrite next = sWaiting.first();
            const Fate fate = runSteps(next, false);
            if (sWaiting.isEmpty())
                break; // forgotten meanwhile
            if (fate == Fate::Waits || fate == Fate::Away) {
                sWaiting.first() = std::move(next); // what is still to do
                tick.Fail();
                break;
            }
            sWaiting.removeFirst();
            if (fate == Fate::Refused)
                refusedAfterWaiting(next);
            else if (fate == Fate::Unsettled)
                unsettled(next);
            else if (fate == Fate::Lost)
                lostAfterWaiting(next);
        }
    }
    if (!QCoreApplication::instance())
        return;
    if (sWaiting.isEmpty()) {
        retryTimer().stop();
        return;
    }
    flushLater();
}

bool hv::StoreWaitingRelayWrites(int ms)
{
    // A write under way below this call could not end before it returns.
    if (sWaiting.isEmpty() || sWriting)
        return sWaiting.isEmpty();
    QElapsedTimer elapsed;
    elapsed.start();
    FlushRelayWrites();
    // The outbox's own tries go on meanwhile (its timer, the server's answer).
    while (!sWaiting.isEmpty() && elapsed.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(int(std::min<qint64>(100, ms - elapsed.elapsed())), &loop, &QEventLoop::quit);
        if (loop.exec(QEventLoop::ExcludeUserInputEvents) < 0)
            break; // the application has been told to exit
    }
    return sWaiting.isEmpty();
}

void hv::DropWaitingRelayWrites(const QString& group)
{
    if (group.isEmpty())
        return;
    // The first is being written while a flush runs: the flush puts back what is left of it.
    const qsizetype from = sWriting ? 1 : 0;
    for (qsizetype i = sWaiting.size() - 1; i >= from; --i)
        if (sWaiting.at(i).group == group)
            sWaiting.removeAt(i);
}

QStringList hv::WaitingRelayWriteNames()
{
    QStringList names;
    for (const RelayWrite& write : sWaiting)
        names << write.what;
    return names;
}

void hv::ClearRelayWrites()
{
    sWaiting.clear();
    sFlushOnAnswer = false;
    sSenderWaits = 0;
    sSenderRefused = false;
    if (QCoreApplication::instance())
        retryTimer().stop();
}
