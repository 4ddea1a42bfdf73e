#pragma once
// The user's own address: the IP-echo exchange of a profile behind a firewall,
// the hook of the address picker, and the machine's local address.
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

// The echo reply (an IPv4 or IPv6 unicast address in its plain written form,
// else the empty text) and its arrival
// flag. The log-on clears both before it asks.
extern QString gIPFromServer;
extern bool gIPFromServerArrived;

namespace hv {
// Longest reply taken: an IPv6 address text with a line end fits easily.
constexpr qsizetype kMaxEchoReply = 128;

// The address in an echo reply: its first line, blanks trimmed, when that is
// one unicast IPv4 or IPv6 address without a scope, in its plain written form;
// the empty text for anything else, and for a reply longer than kMaxEchoReply
// bytes.
QString EchoReplyAddress(QByteArrayView reply);

// The echo client of the log-on (sckGetIPAddress). It connects to the echo
// host, sends nothing, gathers the reply until the line ends, the service
// closes or no further piece has come for a short while, and then sets
// gIPFromServer / gIPFromServerArrived and closes. A reply that is no address
// arrives as the empty text.
class IPEchoClient : public QObject {
    Q_OBJECT
public:
    static IPEchoClient& instance();

    // Connects to the host and port (settings "MainServer"/"EchoHost",
    // "EchoPort" when not given). A reply is taken only from the connection
    // made here and only until Close: a reply that comes later (after the
    // log-on's wait, or after the user picked an address) is dropped.
    void Connect(const QString& host = {}, quint16 port = 0);
    void Close();
    // The host and port Connect used last, as "host:port".
    QString Target() const { return m_target; }
    // After the log-on's wait: a reply gathered so far but never ended (the
    // service neither sent a line end nor closed) is taken when it is whole.
    void FinishPending();
    QTcpSocket& sckGetIPAddress() { return m_socket; }
    // Why the connection of the last Connect failed before any reply (refused,
    // host not found, ...), else the empty text: no reply can come then.
    QString Failure() const { return m_failure; }

private:
    IPEchoClient();
    void sckGetIPAddress_DataArrival();
    void finish();

    QTcpSocket m_socket;
    QByteArray m_buffer;
    QTimer m_quiet; // a reply without line end is whole once the pieces stop
    QString m_target;
    QString m_failure;
    bool m_accepting = false;
};

// The address dialog, shown modally when the echo gives nothing. It stores the
// chosen address in gMyProfile->CurrentIPAddress and saves the local profiles.
// The dialog installs it; tests install a recording one.
using AddressPickerHook = std::function<void()>;
void SetAddressPicker(AddressPickerHook picker);
// Shows the picker; false when none is installed (nothing changes then).
// While the picker is open a second call opens no second one (true). `note`
// says why it opens (the log-on: the echo service gave no address), for the
// picker to show beside its own texts; AddressPickerNote gives it meanwhile.
bool ShowAddressPicker(const QString& note = {});
QString AddressPickerNote();
// The picker's Select stores an address: it counts the choice, so that a
// log-on waiting for the echo meanwhile keeps the user's choice.
void NoteAddressPicked();

// The address this machine is reached at for a profile with or without a
// firewall: without, LocalIPAddress(); with, the echo's reply, waited for in
// one-second steps (one line in the dialogue box and the debug log says what
// is awaited; a connection that failed ends the wait), else the picker, shown
// at most once per call, with a note that the echo service did not answer. An address the
// user picks while the echo is awaited wins over a later reply. rAddress
// keeps its value when neither gives one.
void FindAdvertisedAddress(bool vbBehindFirewall, QString& rAddress);

// The address other players reach this machine at: the configured
// "Network"/"ListenAddress", else the first IPv4 address of an interface that
// is up and not loopback, else 127.0.0.1. Needs no listening socket.
QString LocalIPAddress();

} // namespace hv