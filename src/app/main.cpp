#include "LocalEchoService.h"
#include "MainSurface.h"
#include "Startup.h"
#include "frmMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Halvoren"));
    app.setApplicationName(QStringLiteral("Halvoren"));

    // With the embedded main server the echo service of the log-on runs here,
    // for as long as the program does.
    hv::LocalEchoService echo;
    echo.StartIfNeeded();

    hv::EntryResult entry = Main();
    if (!entry.window)
        return entry.exitCode;
    const int result = app.exec();
    // The window goes before the application object.
    entry.window.reset();
    return result;
}
