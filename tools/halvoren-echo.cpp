// halvoren-echo [address] [port] [--while-used FILE]
//
// The IP-echo service that clients behind a firewall ask for their public
// address at log-on: every connection is answered with the caller's address
// as plain text (dotted form for IPv4, no line end) and then closed. The
// caller sends nothing. Listens on all addresses and port 2000 unless told
// otherwise. With --while-used, it ends once no program holds a lock on FILE:
// each client that relies on a service it (or another client) started beside
// it holds a shared lock on that file for as long as it runs.
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString callerText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    QString usedFile;
    const qsizetype option = args.indexOf(QStringLiteral("--while-used"));
    if (option >= 0 && option + 1 < args.size()) {
        usedFile = args.at(option + 1);
        args.remove(option, 2);
    }
    if (args.size() > 2 || args.contains(QStringLiteral("-h")) || args.contains(QStringLiteral("--help"))
        || args.contains(QStringLiteral("--while-used"))) {
        err << "usage: halvoren-echo [address] [port] [--while-used FILE]   (defaults: all addresses, 2000)\n";
        return 2;
    }
    QHostAddress address(QHostAddress::Any);
    if (!args.isEmpty() && !address.setAddress(args.at(0))) {
        err << "halvoren-echo: not an address: " << args.at(0) << "\n";
        return 2;
    }
    bool ok = true;
    const uint port = args.size() > 1 ? args.at(1).toUInt(&ok) : 2000;
    if (!ok || port == 0 || port > 65535) {
        err << "halvoren-echo: not a port: " << args.at(1) << "\n";
        return 2;
    }

    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (QTcpSocket* caller = server.nextPendingConnection()) {
            QObject::connect(caller, &QTcpSocket::disconnected, caller, &QObject::deleteLater);
            caller->write(callerText(caller->peerAddress()).toLatin1());
            caller->disconnectFromHost();
        }
    });
    if (!server.listen(address, quint16(port))) {
        err << "halvoren-echo: cannot listen on " << address.toString() << ":" << port << ": "
            << server.errorString() << "\n";
        return 1;
    }
    if (!usedFile.isEmpty()) {
        const int used = ::open(QFile::encodeName(usedFile).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (used < 0) {
            err << "halvoren-echo: cannot open " << usedFile << "\n";
            return 1;
        }
        // An exclusive lock is had only when no user holds its shared one.
        auto* watch = new QTimer(&app);
        QObject::connect(watch, &QTimer::timeout, &app, [used] {
            if (::flock(used, LOCK_EX | LOCK_NB) == 0)
                QCoreApplication::quit();
        });
        watch->start(250);
    }
    err << "halvoren-echo: listening on " << server.serverAddress().toString() << ":" << server.serverPort() << "\n";
    err.flush();
    return app.exec();
}
