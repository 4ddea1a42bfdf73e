// A second client for the start-up tests: runs the real entry procedure in
// its own process (settings and listen address from its environment), prints
// every box it is shown, and "READY <caption>|<status>" once the main window
// is up, then quits with the Quit command's unload step. On stderr,
// "ENTRY <ms>": how long the entry procedure took, timed inside this process
// (its start on a busy machine is not counted).
#include "MessageService.h"
#include "Sound.h"
#include "Startup.h"
#include "frmMain.h"
#include "Wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Halvoren"));
    app.setApplicationName(QStringLiteral("Halvoren"));
    hv::MessageService::setResponder([](const hv::BoxRequest& request) {
        std::printf("BOX %s\n", qPrintable(request.text));
        std::fflush(stdout);
        return hv::BoxAnswer::No;
    });
    Sound::SetDeviceCheck([] { return false; });
    hv::SetWaitFunction(hv::WaitKind::Sound, [](int) {});
    // The splash's and the load's pauses are over at once.
    hv::SetWaitFunction(hv::WaitKind::Pause, [](int) {});

    QElapsedTimer entryTime;
    entryTime.start();
    hv::EntryResult entry = Main();
    std::fprintf(stderr, "ENTRY %lld\n", static_cast<long long>(entryTime.elapsed()));
    std::fflush(stderr);
    if (!entry.window) {
        std::printf("ENDED %d\n", entry.exitCode);
        return 1;
    }
    std::printf("READY %s|%s\n", qPrintable(entry.window->windowTitle()), qPrintable(entry.window->StatusText()));
    std::fflush(stdout);
    hv::SetProgramEnd([](int) {});
    mQuitForm_Click();
    entry.window.reset();
    return 0;
}
