// halvoren-echo [address] [port]
//
// The IP-echo service that clients behind a firewall ask for their public
// address at log-on: every connection is answered with the caller's address
// as plain text (dotted form for IPv4, no line end) and then closed. The
// caller sends nothing. Listens on all addresses and port 2000 unless told
// otherwise.
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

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
    const QStringList args = app.arguments().mid(1);
    if (args.size() > 2 || args.contains(QStringLiteral("-h")) || args.contains(QStringLiteral("--help"))) {
        err << "usage: halvoren-echo [address] [port]   (defaults: all addresses, 2000)\n";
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
    err << "halvoren-echo: listening on " << server.serverAddress().toString() << ":" << server.serverPort() << "\n";
    err.flush();
    return app.exec();
}
