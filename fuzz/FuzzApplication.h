#pragma once
// The program's surroundings for the targets that need them: the application
// object on the offscreen platform, temporary data and settings folders (in
// memory where the machine has /dev/shm), and message boxes answered by the
// tests' recorder instead of a user.
#include "TestSupport.h"
#include "modFileStuff.h"

#include <QApplication>
#include <QFileInfo>

namespace hvfuzz {

// Called once from LLVMFuzzerInitialize.
inline void StartApplication(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program syncs every file it writes; in memory that costs nothing.
    if (qEnvironmentVariableIsEmpty("TMPDIR") && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        qputenv("TMPDIR", "/dev/shm");
    hvtest::PrepareEnvironment();
    static QApplication app(*argc, *argv);
    QApplication::setOrganizationName(QStringLiteral("Halvoren"));
    QApplication::setApplicationName(QStringLiteral("Halvoren"));
    hvtest::Boxes::Install();
    // The debug log records every rule calculation; the readers are under
    // test, not the log, and writing it would take most of each run.
    hv::SetDebugLogEnabled(false);
}

} // namespace hvfuzz

// The system's font configuration keeps what it loads for the first text laid
// out, and Qt's caches are still held when the process ends; neither is a
// leak of ours. Every input is still checked for leaks as it runs. (Read by
// the leak checker at start; include this header in one file per target.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0:leak_check_at_exit=0"; }
