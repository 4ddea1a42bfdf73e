#pragma once
// The program's own version, set in the top-level CMakeLists.txt.
#include <QString>

namespace hv {

constexpr int VersionMajor = HALVOREN_VERSION_MAJOR;
constexpr int VersionMinor = HALVOREN_VERSION_MINOR;
constexpr int VersionRevision = HALVOREN_VERSION_PATCH;

// "major.minor.revision", e.g. "1.2.15".
inline QString VersionText()
{
    return QStringLiteral("%1.%2.%3").arg(VersionMajor).arg(VersionMinor).arg(VersionRevision);
}

} // namespace hv
