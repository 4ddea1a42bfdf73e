#include "IPEcho.h"

#include "ErrorBox.h"
#include "Settings.h"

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
}

void hv::IPEchoClient::Connect(const QString& host, quint16 port)
{
    Close();
    const QString h = host.isEmpty() ? hv::GetSettingText(hv::setting::MainServerEchoHost) : host;
    const int p = port ? port : hv::GetSettingInt(hv::setting::MainServerEchoPort);
    m_socket.connectToHost(h, quint16(p > 0 && p < 65536 ? p : 2000));
}

void hv::IPEchoClient::Close()
{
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
    gIPFromServer = EchoReplyAddress(m_buffer);
    gIPFromServerArrived = true;
    Close();
}

void hv::SetAddressPicker(hv::AddressPickerHook picker) { pickerHook() = std::move(picker); }

bool hv::ShowAddressPicker()
{
    if (!pickerHook())
        return false;
    // A copy: the picker may replace the hook while it runs.
    hv::AddressPickerHook picker = pickerHook();
    picker();
    return true;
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
