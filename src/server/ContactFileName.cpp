#include "ContactFileName.h"

#include "Folders.h"

#include <QCryptographicHash>

namespace {
// In UTF-8 bytes: a file name may hold at most 255 bytes on the usual file
// systems, and ".txt" follows.
constexpr int kMaxPlainLength = 100;
constexpr int kMaxEncodedLength = 200;

// Names of the program's own files in the data folder, without ".txt";
// compared without regard to case so that the names also stay apart on a
// file system that ignores case.
bool isReservedName(const QString& name)
{
    static const char* const reserved[] = {"profiles", "log", "log.old", "history", "strategies", "hvupdate", "nopic"};
    for (const char* r : reserved)
        if (name.compare(QLatin1String(r), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isPlainChar(QChar c)
{
    if (c.isLetterOrNumber())
        return true;
    return c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char(' ') || c == QLatin1Char('.');
}

bool isSafeFileName(const QString& name)
{
    if (name.isEmpty() || name.toUtf8().size() > kMaxPlainLength)
        return false;
    if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char(' '))
        || name.endsWith(QLatin1Char('.')) || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        // Surrogates (letters outside the basic plane) are encoded rather than
        // judged half by half.
        if (c.isSurrogate() || !isPlainChar(c))
            return false;
    }
    return !isReservedName(name);
}

QString encode(const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    QString out = QStringLiteral("~");
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_'
            || b == '-';
        if (keep)
            out += QLatin1Char(char(b));
        else
            out += QString::asprintf("%%%02X", unsigned(b));
    }
    if (out.size() > kMaxEncodedLength)
        return QStringLiteral("~#")
            + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    return out;
}
} // namespace

QString hv::ContactFileName(const QString& userName)
{
    return (isSafeFileName(userName) ? userName : encode(userName)) + QStringLiteral(".txt");
}

QString hv::ContactFilePath(const QString& userName) { return hv::DataFile(hv::ContactFileName(userName)); }
