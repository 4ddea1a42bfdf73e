/*
 * Settings live in one INI file in the user's scope, reached through a single QSettings made on
 * first use. Reads sync it first and fall back to each key's default text. Writes create the file
 * owner-only, store the value, count a generation and sync.
 */
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace hv {

namespace {
quint64 sGeneration = 0;

QSettings& store()
{
    static QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Halvoren"), QStringLiteral("Halvoren"));
    return s;
}
} // namespace

QString SettingPath(const SettingKey& key)
{
    return QString::fromLatin1(key.group) + QLatin1Char('/') + QString::fromLatin1(key.key);
}

QVariant GetSetting(const SettingKey& key)
{
    QSettings& s = store();
    // Syncing before the lookup picks up what another process has written to the file since the
    // last read.
    s.sync();
    const QString path = SettingPath(key);
    if (s.contains(path))
        return s.value(path);
    // Defaults come back as text, so GetSettingInt converts them too: MainServerPort's "5432"
    // gives 5432.
    return QString::fromUtf8(key.defaultText);
}

QString GetSettingText(const SettingKey& key) { return GetSetting(key).toString(); }

int GetSettingInt(const SettingKey& key) { return GetSetting(key).toInt(); }

void SaveSetting(const SettingKey& key, const QVariant& value)
{
    QSettings& s = store();
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The file may hold the main server's password: it is made owner-only
    // before anything is written to it (a rewrite keeps the permissions).
    if (!QFileInfo::exists(s.fileName())) {
        QDir().mkpath(QFileInfo(s.fileName()).absolutePath());
        QFile file(s.fileName());
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
            file.close();
    }
    s.setValue(SettingPath(key), value);
    ++sGeneration;
    s.sync();
    QFile::setPermissions(s.fileName(), ownerOnly);
}

quint64 SettingsGeneration() { return sGeneration; }

} // namespace hv
