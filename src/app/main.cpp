#include "Folders.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Halvoren"));
    app.setApplicationName(QStringLiteral("Halvoren"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Halvoren"));
    window.show();
    return app.exec();
}
