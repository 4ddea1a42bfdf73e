// Start-up as a fresh process, beside an empty Qt window as a fresh process in
// the same run: from starting the process to the first paint of its window
// (the program's ready main window, and its splash before it), with the
// program's timed waits (the splash's three seconds, the load step's two, the
// welcome sound's two) taken out; the program is a returning user's on the
// embedded main server, agreement accepted (the version check comes after the
// ready window, once events run). Also the start-up inside one
// process that has started before (Main() again), and the resident memory.
// Run offscreen and under a virtual X server:
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOREN_BENCH=ON
//   cmake --build build-bench --target bench_startup
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_startup
//   Xvfb :45 & DISPLAY=:45 QT_QPA_PLATFORM=xcb build-bench/bench/bench_startup
#include "GUID.h"
#include "MainSurface.h"
#include "Settings.h"
#include "Sound.h"
#include "Startup.h"
#include "UserProfile.h"
#include "UserProfiles.h"
#include "ContactList.h"
#include "frmMain.h"
#include "modMain.h"
#include "Wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A clock that always reads just under a half second past a whole one, so
// that every Pause(n) lasts exactly n - 0.4999 s and can be taken out.
constexpr double kClock = 1000.4999;

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void BM_StartupToReadyWindow(benchmark::State& state)
{
    const double waits = hv::WaitDuration(kClock, 3) + hv::WaitDuration(kClock, 2);
    double rss = 0;
    for (auto _ : state) {
        hv::ResetStartupState();
        hv::SetProgramEnd([](int) {});
        QElapsedTimer timer;
        timer.start();
        hv::EntryResult entry = Main();
        const double seconds = timer.nsecsElapsed() / 1e9 - waits;
        if (!entry.window) {
            state.SkipWithError("start-up ended");
            break;
        }
        state.SetIterationTime(seconds);
        rss = residentMegabytes();
        mQuitForm_Click();
        entry.window.reset();
        gMyProfile.reset();
        gContactList.reset();
        gUserProfiles.reset();
    }
    state.counters["rss_MB"] = rss;
}
BENCHMARK(BM_StartupToReadyWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Starts a program and reads its lines until "ready"; the seconds from the
// start to that line, and the milliseconds that the "splash" line gave.
double runToReady(const QString& program, const QStringList& arguments, benchmark::State& state, double* splashMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        state.SkipWithError("the program did not start");
        return 0;
    }
    QByteArray pending;
    while (true) {
        if (!process.canReadLine() && !process.waitForReadyRead(20000)) {
            state.SkipWithError(qPrintable(QStringLiteral("no ready line; stderr: ") +
                                           QString::fromLocal8Bit(process.readAllStandardError())));
            process.kill();
            process.waitForFinished();
            return 0;
        }
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("splash ") && splashMs)
                *splashMs = line.mid(7).toDouble();
            if (line.startsWith("ready ")) {
                const double seconds = timer.nsecsElapsed() / 1e9;
                process.waitForFinished(10000);
                return seconds;
            }
            if (line.startsWith("ended")) {
                state.SkipWithError("the program ended during start-up");
                process.waitForFinished();
                return 0;
            }
        }
    }
}

void processBenchmark(benchmark::State& state, const char* program, const QStringList& arguments, bool withSplash)
{
    double splash = 0;
    double splashSum = 0;
    for (auto _ : state) {
        const double seconds =
            runToReady(QString::fromLocal8Bit(program), arguments, state, withSplash ? &splash : nullptr);
        if (seconds <= 0)
            break;
        state.SetIterationTime(seconds);
        splashSum += splash;
    }
    if (withSplash && state.iterations() > 0)
        state.counters["splash_ms"] = splashSum / double(state.iterations());
}

// The anchors first, the program last.
void BM_FreshProcessEmptyWindow(benchmark::State& state) { processBenchmark(state, HALVOREN_EMPTY_WINDOW, {}, false); }
void BM_FreshProcessWindowWithText(benchmark::State& state)
{
    processBenchmark(state, HALVOREN_EMPTY_WINDOW, {QStringLiteral("--text")}, false);
}
void BM_FreshProcessProgram(benchmark::State& state) { processBenchmark(state, HALVOREN_STARTUP_PROGRAM, {}, true); }
BENCHMARK(BM_FreshProcessEmptyWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FreshProcessWindowWithText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FreshProcessProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toUtf8());
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Halvoren"));
    app.setApplicationName(QStringLiteral("Halvoren"));

    auto* r = QRandomGenerator::global();
    hv::SaveSetting(hv::setting::NetworkListenAddress,
                    QStringLiteral("127.%1.%2.%3").arg(r->bounded(2, 255)).arg(r->bounded(256)).arg(r->bounded(2, 255)));
    hv::SaveSetting(hv::setting::StartupEula, QStringLiteral("Accepted"));
    hv::SetClock([] { return kClock; });
    Sound::SetDeviceCheck([] { return false; });
    hv::SetWaitFunction(hv::WaitKind::Sound, [](int) {});

    // A returning user: one local profile with its row.
    gUserProfiles = std::make_shared<UserProfiles>();
    gUserProfiles->Load();
    auto me = std::make_shared<UserProfile>();
    me->UniqueID = CreateGUID();
    me->UniqueUserName = QStringLiteral("bench");
    me->DateCreated = QStringLiteral("2026-01-01T00:00:00Z");
    me->OnOffLineStatus = QStringLiteral("Offline");
    if (!gUserProfiles->AddNew(me))
        return 1;
    gUserProfiles.reset();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
