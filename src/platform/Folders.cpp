#include "Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef HALVOREN_SHARE_FROM_BIN
#define HALVOREN_SHARE_FROM_BIN "../share/halvoren"
#endif

namespace hv {

namespace {
QString firstExisting(const QStringList& candidates)
{
    for (const QString& c : candidates)
        if (!c.isEmpty() && QDir(c).exists())
            return QDir(c).absolutePath();
    // None there: name the first place looked at, for the error that follows.
    for (const QString& c : candidates)
        if (!c.isEmpty())
            return QDir(c).absolutePath();
    return QString();
}

QString installedShare()
{
    return QCoreApplication::instance()
        ? QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromUtf8(HALVOREN_SHARE_FROM_BIN)
        : QString();
}

// The source tree serves only a program that runs inside the build tree it
// was built in: that tree's root holds HalvorenBuildTree.txt, which names the
// source folders ("assets=...", "db=..."). The program's folder lies at most a
// few levels below the root; an installed program finds no such file.
QString fromSourceTree(const char* key)
{
    if (!QCoreApplication::instance())
        return QString();
    QDir dir(QCoreApplication::applicationDirPath());
    for (int up = 0; up < 4; ++up) {
        QFile file(dir.filePath(QStringLiteral("HalvorenBuildTree.txt")));
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            const QByteArray prefix = QByteArray(key) + '=';
            while (!file.atEnd()) {
                const QByteArray line = file.readLine(4096).trimmed();
                if (line.startsWith(prefix))
                    return QString::fromUtf8(line.mid(prefix.size()));
            }
            return QString();
        }
        if (!dir.cdUp())
            break;
    }
    return QString();
}
} // namespace

bool IsInsideFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString p = QDir(path).canonicalPath();
    const QString f = QDir(folder).canonicalPath();
    if (p.isEmpty() || f.isEmpty())
        return false;
    return p == f || p.startsWith(f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'));
}

QString InstallDir()
{
    return firstExisting({qEnvironmentVariable("HALVOREN_ASSET_DIR"), installedShare(),
                          fromSourceTree("assets")});
}

QString InstallFile(const QString& name) { return InstallDir() + QLatin1Char('/') + name; }

QString SchemaDir()
{
    const QString share = installedShare();
    return firstExisting({qEnvironmentVariable("HALVOREN_DB_DIR"), share.isEmpty() ? QString() : share + "/db",
                          fromSourceTree("db")});
}

QString DataDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Halvoren");
    // It holds the profiles with their password verifiers and the embedded
    // database: made owner-only whenever it is made or first used.
    static QString prepared;
    if (prepared != dir || !QFileInfo::exists(dir)) {
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        prepared = dir;
    }
    return dir;
}

QString DataFile(const QString& name) { return DataDir() + QLatin1Char('/') + name; }

} // namespace hv
