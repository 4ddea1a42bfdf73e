// Start-up as a fresh process, beside three anchors as fresh processes in the
// same run (an empty Qt window; one with a line of text; one with a line of
// text and every library the program loads, so that the program's figure
// splits into what its libraries cost and what it does itself), started in
// interleaved rounds: from starting the process to the first paint of its window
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
#include <algorithm>
#include <benchmark/benchmark.h>
#include <optional>
#include <vector>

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

// Starts a program and reads its lines until "ready": the seconds from the
// start to that line, and the milliseconds that the "splash" line gave; no
// value (and the reason in `error`) when it did not get there.
std::optional<double> runToReady(const QString& program, const QStringList& arguments, double* splashMs,
                                 QString* error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        *error = QStringLiteral("the program did not start");
        return std::nullopt;
    }
    while (true) {
        if (!process.canReadLine() && !process.waitForReadyRead(20000)) {
            *error = QStringLiteral("no ready line; stderr: ") + QString::fromLocal8Bit(process.readAllStandardError());
            process.kill();
            process.waitForFinished();
            return std::nullopt;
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
                *error = QStringLiteral("the program ended during start-up");
                process.waitForFinished();
                return std::nullopt;
            }
        }
    }
}

// The programs started as fresh processes: the three anchors and the program.
struct FreshProcess {
    const char* name;
    const char* program;
    QStringList arguments;
    bool splash;
};

const std::vector<FreshProcess>& freshProcesses()
{
    static const std::vector<FreshProcess> processes = {
        {"FreshProcessEmptyWindow", HALVOREN_EMPTY_WINDOW, {}, false},
        {"FreshProcessWindowWithText", HALVOREN_EMPTY_WINDOW, {QStringLiteral("--text")}, false},
        {"FreshProcessWindowWithTextAndProgramLibraries", HALVOREN_LIBRARIES_WINDOW, {QStringLiteral("--text")}, false},
        {"FreshProcessProgram", HALVOREN_STARTUP_PROGRAM, {}, true},
    };
    return processes;
}

constexpr int kRounds = 10;

struct Samples {
    std::vector<double> seconds;
    double splashSum = 0;
    QString error;
};

// Every fresh process, run in rounds: each round starts each program once,
// in an order that moves by one per round, so that the anchors and the
// program share whatever load the machine has meanwhile.
const std::vector<Samples>& interleavedSamples()
{
    static const std::vector<Samples> samples = [] {
        const std::vector<FreshProcess>& processes = freshProcesses();
        std::vector<Samples> all(processes.size());
        for (int round = 0; round < kRounds; ++round) {
            for (size_t k = 0; k < processes.size(); ++k) {
                const size_t i = (k + size_t(round)) % processes.size();
                Samples& mine = all[i];
                if (!mine.error.isEmpty())
                    continue;
                double splash = 0;
                const std::optional<double> seconds =
                    runToReady(QString::fromLocal8Bit(processes[i].program), processes[i].arguments,
                               processes[i].splash ? &splash : nullptr, &mine.error);
                if (!seconds)
                    continue;
                mine.seconds.push_back(*seconds);
                mine.splashSum += splash;
            }
        }
        return all;
    }();
    return samples;
}

// One fresh process's figures from the interleaved rounds: its mean as the
// time, with its smallest, median and largest start.
void BM_FreshProcess(benchmark::State& state, size_t which)
{
    const Samples& samples = interleavedSamples()[which];
    if (!samples.error.isEmpty()) {
        state.SkipWithError(qPrintable(samples.error));
        return;
    }
    size_t next = 0;
    for (auto _ : state)
        state.SetIterationTime(samples.seconds[next++ % samples.seconds.size()]);
    std::vector<double> sorted = samples.seconds;
    std::sort(sorted.begin(), sorted.end());
    state.counters["min_ms"] = sorted.front() * 1e3;
    state.counters["median_ms"] = sorted[sorted.size() / 2] * 1e3;
    state.counters["max_ms"] = sorted.back() * 1e3;
    if (freshProcesses()[which].splash)
        state.counters["splash_ms"] = samples.splashSum / double(samples.seconds.size());
}

void registerFreshProcesses()
{
    for (size_t i = 0; i < freshProcesses().size(); ++i)
        benchmark::RegisterBenchmark(freshProcesses()[i].name, BM_FreshProcess, i)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kRounds);
}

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

    registerFreshProcesses();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
