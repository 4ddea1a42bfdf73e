#include "Challenge.h"
#include "GameCommand.h"
#include "MainSurface.h"
#include "frmMain.h"
#include "frmIPAddresses.h"
#include "modFunctions.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Halvoren"));
    app.setApplicationName(QStringLiteral("Halvoren"));
    // The main server is described before any statement runs.
    gConnectionString = ConnectionString();
    InstallGameCommandSender();
    InstallGameCommandDispatcher();
    InstallAddressPicker();

    frmMain window;
    gMainSurface = &window;
    // Until start-up logs a player on, the window shows the starting position, locked.
    window.InitializeGameBoard();
    window.show();
    const int result = app.exec();
    gMainSurface = nullptr;
    return result;
}
