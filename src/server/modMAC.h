#pragma once
#include <QString>

// The hardware address of a network adapter: six two-digit upper-case
// hexadecimal numbers joined by blanks ("00 0C 29 3A 4B 5C"). Adapter n is the
// n-th real interface (not loopback, with a hardware address), counted from 0.
// "00 00 00 00 00 00" when there is no such adapter; the empty text for a
// number outside 0..255.
QString GetMACAddress(int adapterNumber);

namespace hv {
// The text form of six address bytes (exposed for tests).
QString FormatMACAddress(const QByteArray& sixBytes);
} // namespace hv
