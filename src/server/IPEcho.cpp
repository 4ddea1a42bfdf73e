#include "IPEcho.h"

#include "ErrorBox.h"
#include "MainSurface.h"
#include "Settings.h"
#include "Wait.h"
#include "modFileStuff.h"
#include "modMain.h"

#include <QScopedValueRollback>

#include <QHostAddress>
#include <QNetworkInterface>

QString gIPFromServer;
bool gIPFromServerArrived = false;

namespace {
// The pieces of one reply come within one round trip; a service that sends
// the address without line end and keeps the connection open is taken after
// this quiet time rather than at the end of the log-on's wait.
constexpr int kQuietMs = 300;

// An address other players can be sent to: one host, IPv4 or IPv6, without a
// scope (a scope only means something on the machine that names it).
bool isUnicast(const QHostAddress& a)
{
    const auto protocol = a.protocol();
    if (protocol != QAbstractSocket::IPv4Protocol && protocol != QAbstractSocket::IPv6Protocol)
        return false;
    return !a.isMulticast() && !a.isBroadcast() && a != QHostAddress::AnyIPv4 && a != QHostAddress::AnyIPv6 &&
           a.scopeId().isEmpty();
}

int sAddressPicks = 0;
QString sPickerNote;

hv::AddressPickerHook& pickerHook()
{
    static hv::AddressPickerHook hook;
    return hook;
}
} // namespace

hv::IPEchoClient& hv::IPEchoClient::instance()
{
    static hv::IPEchoClient* client = new hv::IPEchoClient; // lives for the whole run
    return *client;
}

hv::IPEchoClient::IPEchoClient()
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &hv::IPEchoClient::FinishPending);
    connect(&m_socket, &QTcpSocket::readyRead, this, &hv::IPEchoClient::sckGetIPAddress_DataArrival);
    // A service that writes its reply and closes without a line end.
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_buffer.isEmpty())
            finish();
    });
    // No reply can come on a connection that failed (a service that closes
    // after its reply is handled above).
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (m_accepting && m_buffer.isEmpty() && error != QAbstractSocket::RemoteHostClosedError)
            m_failure = m_socket.errorString();
    });
}

void hv::IPEchoClient::Connect(const QString& host, quint16 port)
{
    Close();
    const QString h = host.isEmpty() ? hv::GetSettingText(hv::setting::MainServerEchoHost) : host;
    const int p = port ? port : hv::GetSettingInt(hv::setting::MainServerEchoPort);
    const quint16 echoPort = quint16(p > 0 && p < 65536 ? p : hv::setting::MainServerEchoPort.defaultInt());
    m_target = h + QLatin1Char(':') + QString::number(echoPort);
    m_failure.clear();
    m_accepting = true;
    m_socket.connectToHost(h, echoPort);
}

void hv::IPEchoClient::Close()
{
    m_accepting = false;
    m_quiet.stop();
    m_buffer.clear();
    m_socket.abort();
}

void hv::IPEchoClient::FinishPending()
{
    m_buffer += m_socket.read(hv::kMaxEchoReply + 1 - m_buffer.size());
    if (!m_buffer.isEmpty())
        finish();
}

void hv::IPEchoClient::sckGetIPAddress_DataArrival()
{
    m_buffer += m_socket.read(hv::kMaxEchoReply + 1 - m_buffer.size());
    if (m_buffer.size() > hv::kMaxEchoReply || m_buffer.contains('\n'))
        finish();
    else if (!m_buffer.isEmpty())
        m_quiet.start();
}

QString hv::EchoReplyAddress(QByteArrayView reply)
{
    if (reply.size() > kMaxEchoReply)
        return {};
    const QString line = QString::fromUtf8(reply).section(QLatin1Char('\n'), 0, 0).trimmed();
    QHostAddress address;
    if (!address.setAddress(line) || !isUnicast(address))
        return {};
    return address.toString();
}

void hv::IPEchoClient::finish()
{
    if (m_accepting) {
        gIPFromServer = EchoReplyAddress(m_buffer);
        gIPFromServerArrived = true;
    }
    Close();
}

void hv::SetAddressPicker(hv::AddressPickerHook picker) { pickerHook() = std::move(picker); }

bool hv::ShowAddressPicker(const QString& note)
{
    if (!pickerHook())
        return false;
    static bool open = false;
    if (open)
        return true;
    const QScopedValueRollback opened(open, true);
    const QScopedValueRollback noted(sPickerNote, note);
    // A copy: the picker may replace the hook while it runs.
    hv::AddressPickerHook picker = pickerHook();
    picker();
    return true;
}

QString hv::AddressPickerNote() { return sPickerNote; }

void hv::NoteAddressPicked()
{
    ++sAddressPicks;
    // The user's choice ends the wait for the echo; its reply is not taken.
    IPEchoClient::instance().Close();
}

void hv::FindAdvertisedAddress(bool vbBehindFirewall, QString& rAddress)
{
    if (!vbBehindFirewall) {
        rAddress = LocalIPAddress();
        return;
    }
    const int picksBefore = sAddressPicks;
    gIPFromServer.clear();
    gIPFromServerArrived = false;
    IPEchoClient& echo = IPEchoClient::instance();
    echo.Connect();
    constexpr int kEchoWaitSeconds = 11;
    const QString line = QStringLiteral("Waiting up to %1 seconds for the main server's IP-echo service (%2) to tell "
                                        "the address other players reach you at...")
                             .arg(kEchoWaitSeconds)
                             .arg(echo.Target());
    WriteToLog(hv::LogPath(), line);
    hv::WriteDialogueLine(line, hv::colour::Blue);
    int pauses = 0;
    while (!gIPFromServerArrived && sAddressPicks == picksBefore && echo.Failure().isEmpty()) {
        hv::Wait(hv::WaitKind::Server, 1);
        if (++pauses >= kEchoWaitSeconds)
            break;
    }
    if (!gIPFromServerArrived && sAddressPicks == picksBefore)
        echo.FinishPending();
    const QString failure = echo.Failure();
    echo.Close();
    if (sAddressPicks != picksBefore)
        return; // the user picked meanwhile: the picker stored it in the active profile
    if (!gIPFromServer.isEmpty()) {
        rAddress = gIPFromServer;
        return;
    }
    QString note = QStringLiteral("The main server's IP-echo service (%1) did not answer").arg(echo.Target());
    if (!failure.isEmpty())
        note += QStringLiteral(": ") + failure + QLatin1Char('.');
    else if (gIPFromServerArrived)
        note += QStringLiteral(" with an address.");
    else
        note += QStringLiteral(" within %1 seconds.").arg(kEchoWaitSeconds);
    WriteToLog(hv::LogPath(), note);
    hv::ShowAddressPicker(note);
}

QString hv::LocalIPAddress()
{
    const QString configured = hv::GetSettingText(hv::setting::NetworkListenAddress).trimmed();
    QHostAddress a;
    if (!configured.isEmpty() && a.setAddress(configured) && a != QHostAddress::AnyIPv4 && a != QHostAddress::Any &&
        a != QHostAddress::AnyIPv6)
        return a.toString();
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : iface.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback())
                return e.ip().toString();
    }
    return QStringLiteral("127.0.0.1");
}
