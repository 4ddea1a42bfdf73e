#include "RelayOutbox.h"

#include "MainSurface.h"
#include "ReentryGuard.h"
#include "modMain.h"
#include "ServerOutage.h"
#include "modFileStuff.h"
#include "modFunctions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>

#include <algorithm>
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

// Removes the stored row of a write whose release the server refused: no
// poll would ever take it. Made again, as the write was, until the server
// answers; the write then counts as refused.
hv::StatementOutcome withdraw(hv::RelayWrite& write)
{
    write.withdrawing = true;
    const hv::StatementOutcome outcome = hv::RunRepeatableWrite(write.withdrawSql, write.withdrawValues, false);
    if (outcome == hv::StatementOutcome::Refused)
        WriteToLog(hv::LogPath(), QStringLiteral("Relay writes: a row whose release was refused could not be "
                                                 "removed; the recipient's next log-on clears it"));
    return outcome == hv::StatementOutcome::Done ? hv::StatementOutcome::Refused : outcome;
}

// The release of a stored row.
hv::StatementOutcome release(hv::RelayWrite& write, bool report)
{
    const hv::StatementOutcome outcome = hv::RunRepeatableWrite(write.sql, write.values, report);
    if (outcome != hv::StatementOutcome::Refused || write.withdrawSql.isEmpty())
        return outcome;
    return withdraw(write);
}

// Makes what is left of the write: the row, then its release. A step that
// is stored is taken off, so that the write holds only what is still to do.
hv::StatementOutcome runSteps(hv::RelayWrite& write, bool report)
{
    if (write.withdrawing)
        return withdraw(write);
    if (write.releaseSql.isEmpty() && !write.withdrawSql.isEmpty())
        return release(write, report); // the row is stored: its release is left
    hv::StatementOutcome outcome = hv::RunRepeatableWrite(write.sql, write.values, report);
    if (outcome != hv::StatementOutcome::Done || write.releaseSql.isEmpty())
        return outcome;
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
        hv::WhenServerAnswers([] {
            sFlushOnAnswer = false;
            hv::FlushRelayWrites();
        });
    }
}

// The server refused a write that waited: its sender is told, or the user.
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
    if (write.refused() != hv::RelayRefusal::TakenBack || write.group.isEmpty())
        return;
    // What followed it was made on what has been taken back.
    sWaiting.removeIf([&write](const hv::RelayWrite& w) { return w.group == write.group; });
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
    StatementOutcome outcome = StatementOutcome::Refused;
    {
        const ReentryGuard guard(sWriting);
        outcome = runSteps(write, true);
    }
    RelaySend result = RelaySend::Stored;
    if (outcome == StatementOutcome::Refused) {
        result = RelaySend::NotSent;
    } else if (outcome != StatementOutcome::Done) {
        // No link could be had, or no answer came: it is made again until the
        // server answers, ahead of any sent during its wait.
        sWaiting.prepend(std::move(write));
        result = outcome == StatementOutcome::Unknown ? RelaySend::Uncertain : RelaySend::Held;
    }
    FlushRelayWrites(); // what was sent during the wait, in order
    return result;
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
            const StatementOutcome outcome = runSteps(next, false);
            if (sWaiting.isEmpty())
                break; // forgotten meanwhile
            if (outcome == StatementOutcome::Unknown || outcome == StatementOutcome::Unreachable) {
                sWaiting.first() = std::move(next); // what is still to do
                tick.Fail();
                break;
            }
            sWaiting.removeFirst();
            if (outcome == StatementOutcome::Refused)
                refusedAfterWaiting(next);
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
