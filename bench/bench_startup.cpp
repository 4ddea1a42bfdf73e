// Start-up to the ready main window on the embedded main server, with the
// splash and load-step waits and the welcome sound's wait taken out: the
// entry procedure (splash, main window, load step with log-on, contact list,
// listeners, board; the version check comes after it, once events run) for a
// returning user whose agreement is accepted. Also reports the resident
// memory after start-up.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOREN_BENCH=ON
//   cmake --build build-bench --target bench_startup
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_startup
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
