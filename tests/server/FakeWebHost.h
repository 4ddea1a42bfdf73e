#pragma once
// A tiny HTTP/1.1 server on loopback (127.0.0.1 unless told) for the picture download: answers every
// GET from a table of paths, records the paths asked for, and can be told to
// keep silent.
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

class FakeWebHost : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray location; // a redirect's target
        bool hideLength = false; // no Content-Length: the body ends when the link closes
        int trickleMs = 0;       // > 0: the body goes out one byte every this many ms
    };

    explicit FakeWebHost(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost))
    {
        m_server.listen(address, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
                connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    m_buffers.remove(s);
                    s->deleteLater();
                });
            }
        });
    }

    ~FakeWebHost() override
    {
        // The sockets go first: their signals reach this object's members.
        for (QTcpSocket* s : m_server.findChildren<QTcpSocket*>()) {
            s->disconnect(this);
            delete s;
        }
    }

    QString baseUrl() const { return QStringLiteral("http://%1:%2").arg(m_server.serverAddress().toString()).arg(m_server.serverPort()); }
    void setAnswer(const QString& path, int status, const QByteArray& body) { m_answers[path] = {status, body, {}}; }
    void setRedirect(const QString& path, const QByteArray& location) { m_answers[path] = {302, {}, location}; }
    void setSilent(bool silent) { m_silent = silent; }
    // An answer whose length is not announced.
    void setUnannounced(const QString& path, const QByteArray& body) { m_answers[path] = {200, body, {}, true, 0}; }
    // An answer that announces its length and sends one byte every `ms`.
    void setTrickle(const QString& path, const QByteArray& body, int ms) { m_answers[path] = {200, body, {}, false, ms}; }
    QStringList requests; // decoded request paths, in arrival order

private:
    void onData(QTcpSocket* s)
    {
        QByteArray& buffer = m_buffers[s];
        buffer += s->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffer.clear();
        const QString path = requestLine.size() > 1 ? QUrl::fromPercentEncoding(requestLine[1]) : QString();
        requests << path;
        if (m_silent)
            return;
        const Answer a = m_answers.value(path, Answer{404, QByteArray("not found"), {}});
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) + (a.status == 200 ? " OK" : " Error")
            + (a.location.isEmpty() ? QByteArray() : "\r\nLocation: " + a.location)
            + "\r\nContent-Type: application/octet-stream"
            + (a.hideLength ? QByteArray() : "\r\nContent-Length: " + QByteArray::number(a.body.size()))
            + "\r\nConnection: close\r\n\r\n";
        if (a.trickleMs <= 0) {
            s->write(reply + a.body);
            s->disconnectFromHost();
            return;
        }
        s->write(reply);
        auto* timer = new QTimer(s);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, s, [s, timer, sent, body = a.body] {
            if (*sent >= body.size()) {
                timer->stop();
                s->disconnectFromHost();
                return;
            }
            s->write(body.mid((*sent)++, 1));
        });
        timer->start(a.trickleMs);
    }

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    bool m_silent = false;
};
