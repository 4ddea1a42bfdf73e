// Arbitrary replies of the IP-echo service through the log-on's reading of
// them. Whatever is taken must be an address other players can be sent to:
// one unicast IPv4 or IPv6 host without a scope, written as it re-reads, the
// same address the reply's first line names; a reply longer than the limit
// gives nothing.
#include "FuzzSupport.h"
#include "IPEcho.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView reply(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString taken = hv::EchoReplyAddress(reply);
    if (taken.isEmpty())
        return 0;

    HV_FUZZ_CHECK(reply.size() <= hv::kMaxEchoReply);
    QHostAddress address;
    HV_FUZZ_CHECK(address.setAddress(taken));
    HV_FUZZ_CHECK(address.protocol() == QAbstractSocket::IPv4Protocol ||
                  address.protocol() == QAbstractSocket::IPv6Protocol);
    HV_FUZZ_CHECK(!address.isMulticast() && !address.isBroadcast());
    HV_FUZZ_CHECK(address != QHostAddress::AnyIPv4 && address != QHostAddress::AnyIPv6);
    HV_FUZZ_CHECK(address.scopeId().isEmpty());
    HV_FUZZ_CHECK(address.toString() == taken);
    // Plain text only: nothing that could start another line of a log or box.
    for (const QChar c : taken)
        HV_FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() < 0x7f);

    // The address the first line names, and a reply of just the taken text
    // gives it back unchanged.
    const QString firstLine = QString::fromUtf8(reply).section(QLatin1Char('\n'), 0, 0).trimmed();
    HV_FUZZ_CHECK(QHostAddress(firstLine) == address);
    HV_FUZZ_CHECK(hv::EchoReplyAddress(taken.toUtf8()) == taken);
    HV_FUZZ_CHECK(hv::EchoReplyAddress(taken.toUtf8() + "\r\n") == taken);
    return 0;
}
