/*
 * Turns six address bytes into blank-joined upper-case hexadecimal text, and finds the n-th
 * network adapter, counting from 0. Adapters are counted in the order Qt lists them, and only
 * those that are not loopback and report six bytes that are not all zero count.
 */
#include "modMAC.h"

#include <QNetworkInterface>

QString hv::FormatMACAddress(const QByteArray& sixBytes)
{
    QStringList parts;
    for (int i = 0; i < 6; ++i) {
        // A short array is padded with 00, so the text always has six parts. For example, two
        // bytes 0A 1B give "0A 1B 00 00 00 00".
        const int b = i < sixBytes.size() ? static_cast<unsigned char>(sixBytes.at(i)) : 0;
        parts << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return parts.join(QLatin1Char(' '));
}

QString GetMACAddress(int adapterNumber)
{
    if (adapterNumber < 0 || adapterNumber > 255)
        return {};
    int n = 0;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QString hw = iface.hardwareAddress(); // "AA:BB:CC:DD:EE:FF"
        const QByteArray bytes = QByteArray::fromHex(hw.toLatin1().replace(':', QByteArray()));
        if (bytes.size() != 6 || bytes == QByteArray(6, '\0'))
            continue;
        // n counts only adapters that passed both filters, so skipped interfaces never take a
        // number.
        if (n++ == adapterNumber)
            return hv::FormatMACAddress(bytes);
    }
    return hv::FormatMACAddress(QByteArray(6, '\0'));
}
