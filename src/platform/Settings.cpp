#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace hv {

namespace {
constexpr SettingDefault kDefaults[] = {
    {"Startup", "LastActiveUserProfile", ""},
    {"Startup", "Eula", ""},
    {"Startup", "ML", ""},
    {"MainServer", "Driver", "QSQLITE"},
    {"MainServer", "Host", "127.0.0.1"},
    {"MainServer", "Port", "5432"},
    {"MainServer", "Database", "halvoren"},
    {"MainServer", "User", "tolbu"},
    {"MainServer", "Password", "tolbu"},
    {"MainServer", "ConnectTimeout", "5"},   // seconds to open a connection
    {"MainServer", "StatementTimeout", "5"}, // seconds a statement may run
    {"MainServer", "LockTimeout", "3"},      // seconds a statement may wait for a lock
    {"MainServer", "KeepAliveIdle", "5"},    // seconds of silence before the first probe
    {"MainServer", "KeepAliveInterval", "2"},
    {"MainServer", "KeepAliveCount", "3"},
    {"MainServer", "EchoHost", "127.0.0.1"},
    {"MainServer", "EchoPort", "2000"},
    {"MainServer", "WebHost", "http://127.0.0.1"},
    {"MainServer", "SupportEmail", "support@halvoren.example"},
    {"Network", "ListenAddress", ""},
    {"Network", "OpponentSilence", "300"}, // seconds without a command from a relayed opponent
    // The mail relay; an empty host is the main server's host. STARTTLS is
    // required unless plain text is allowed and the relay is on this machine.
    {"Mail", "Host", ""},
    {"Mail", "Port", "587"},
    {"Mail", "Sender", "validation@halvoren.example"},
    {"Mail", "User", ""},
    {"Mail", "Password", ""},
    {"Mail", "AllowPlainText", "false"},
    {"Mail", "Timeout", "30"},
    // The updater's signing key: a file name in the install folder, or a path.
    {"Updater", "PublicKeyFile", "hvupdate-key.pem"},
};

quint64 sGeneration = 0;

QSettings& store()
{
    static QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Halvoren"), QStringLiteral("Halvoren"));
    return s;
}

QString defaultOf(const QString& group, const QString& key)
{
    for (const auto& d : kDefaults)
        if (group == QLatin1String(d.group) && key == QLatin1String(d.key))
            return QString::fromUtf8(d.value);
    return {};
}
} // namespace

const SettingDefault* SettingDefaults(int* count)
{
    if (count)
        *count = int(std::size(kDefaults));
    return kDefaults;
}

QVariant GetSetting(const QString& group, const QString& key)
{
    QSettings& s = store();
    s.sync();
    const QString path = group + QLatin1Char('/') + key;
    if (s.contains(path))
        return s.value(path);
    return defaultOf(group, key);
}

QString GetSettingText(const QString& group, const QString& key) { return GetSetting(group, key).toString(); }

int GetSettingInt(const QString& group, const QString& key) { return GetSetting(group, key).toInt(); }

void SaveSetting(const QString& group, const QString& key, const QVariant& value)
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
    s.setValue(group + QLatin1Char('/') + key, value);
    ++sGeneration;
    s.sync();
    QFile::setPermissions(s.fileName(), ownerOnly);
}

quint64 SettingsGeneration() { return sGeneration; }

} // namespace hv
