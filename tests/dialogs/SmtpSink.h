#pragma once
// A small SMTP relay on a random loopback address for the mail tests: it
// speaks enough SMTP for one plain-text message per connection, offers no
// STARTTLS and no AUTH, and records what it was told. A silent sink accepts
// connections and never answers.
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace hvtest {

class SmtpSink : public QObject {
public:
    struct Message {
        QByteArray mailFrom; // the MAIL FROM line's argument
        QList<QByteArray> rcptTo;
        QByteArray data;     // after DATA, dot-stuffing undone, without the final CR LF . CR LF
    };

    explicit SmtpSink(bool silent = false) : m_silent(silent)
    {
        auto* rng = QRandomGenerator::global();
        for (int attempt = 0; attempt < 20 && !m_server.isListening(); ++attempt) {
            const QHostAddress address(QStringLiteral("127.%1.%2.%3")
                                           .arg(rng->bounded(1, 255))
                                           .arg(rng->bounded(0, 256))
                                           .arg(rng->bounded(1, 255)));
            m_server.listen(address, 0);
        }
        connect(&m_server, &QTcpServer::newConnection, this, &SmtpSink::accept);
    }

    bool IsListening() const { return m_server.isListening(); }
    QString Host() const { return m_server.serverAddress().toString(); }
    int Port() const { return m_server.serverPort(); }
    // Stops listening; the address then refuses connections.
    void Close() { m_server.close(); }

    int connections = 0;
    QList<QByteArray> commands; // every command line received, in order
    QList<Message> messages;

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++connections;
            socket->setParent(this);
            if (m_silent)
                continue;
            // The state lives as long as the connection that reads into it,
            // whichever of the socket and the sink goes first.
            auto state = std::make_shared<State>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, state] { read(socket, *state); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->write("220 sink ESMTP\r\n");
        }
    }

    struct State {
        QByteArray buffer;
        bool inData = false;
        Message message;
    };

    void read(QTcpSocket* socket, State& s)
    {
        s.buffer += socket->readAll();
        qsizetype end;
        while ((end = s.buffer.indexOf("\r\n")) >= 0) {
            const QByteArray line = s.buffer.left(end);
            s.buffer.remove(0, end + 2);
            if (s.inData) {
                if (line == ".") {
                    s.inData = false;
                    s.message.data.chop(2); // the CR LF before the final dot
                    messages << s.message;
                    s.message = {};
                    socket->write("250 queued\r\n");
                } else {
                    s.message.data += (line.startsWith("..") ? line.mid(1) : line) + "\r\n";
                }
                continue;
            }
            commands << line;
            const QByteArray verb = line.left(4).toUpper();
            if (verb == "EHLO")
                socket->write("250-sink\r\n250 8BITMIME\r\n");
            else if (verb == "HELO")
                socket->write("250 sink\r\n");
            else if (verb == "MAIL") {
                s.message.mailFrom = line.mid(line.indexOf(':') + 1).trimmed();
                socket->write("250 ok\r\n");
            } else if (verb == "RCPT") {
                s.message.rcptTo << line.mid(line.indexOf(':') + 1).trimmed();
                socket->write("250 ok\r\n");
            } else if (verb == "DATA") {
                s.inData = true;
                socket->write("354 go ahead\r\n");
            } else if (verb == "QUIT") {
                socket->write("221 bye\r\n");
                socket->disconnectFromHost();
            } else {
                socket->write("502 not here\r\n");
            }
        }
    }

    QTcpServer m_server;
    bool m_silent;
};

} // namespace hvtest
