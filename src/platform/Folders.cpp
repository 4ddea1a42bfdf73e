#include "Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef HALVOREN_SOURCE_ASSET_DIR
#define HALVOREN_SOURCE_ASSET_DIR ""
#endif
#ifndef HALVOREN_SOURCE_DB_DIR
#define HALVOREN_SOURCE_DB_DIR ""
#endif

namespace hv {

namespace {
QString firstExisting(const QStringList& candidates)
{
    for (const QString& c : candidates)
        if (!c.isEmpty() && QDir(c).exists())
            return QDir(c).absolutePath();
    return candidates.isEmpty() ? QString() : candidates.last();
}

QString installedShare()
{
    return QCoreApplication::instance()
        ? QCoreApplication::applicationDirPath() + QStringLiteral("/../share/halvoren")
        : QString();
}
} // namespace

QString InstallDir()
{
    return firstExisting({qEnvironmentVariable("HALVOREN_ASSET_DIR"), installedShare(),
                          QString::fromUtf8(HALVOREN_SOURCE_ASSET_DIR)});
}

QString InstallFile(const QString& name) { return InstallDir() + QLatin1Char('/') + name; }

QString SchemaDir()
{
    const QString share = installedShare();
    return firstExisting({qEnvironmentVariable("HALVOREN_DB_DIR"), share.isEmpty() ? QString() : share + "/db",
                          QString::fromUtf8(HALVOREN_SOURCE_DB_DIR)});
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
