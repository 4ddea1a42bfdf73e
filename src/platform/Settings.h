#pragma once
// The per-user settings store: QSettings, organisation and application
// "Halvoren". Every key the program uses stands in the table below with its
// default; readers and writers name a key of the table, never a text.
#include <QString>
#include <QVariant>

namespace hv {

// One key of the store: its group, its name and the value read while
// nothing is stored.
struct SettingKey {
    const char* group;
    const char* key;
    const char* defaultText;

    // The default as a whole number (0 when it is not one).
    constexpr int defaultInt() const
    {
        int n = 0;
        for (const char* c = defaultText; *c; ++c) {
            if (*c < '0' || *c > '9')
                return 0;
            n = n * 10 + (*c - '0');
        }
        return n;
    }
};

// The table of keys and defaults.
namespace setting {
inline constexpr SettingKey StartupLastActiveUserProfile{"Startup", "LastActiveUserProfile", ""};
inline constexpr SettingKey StartupEula{"Startup", "Eula", ""};
inline constexpr SettingKey StartupML{"Startup", "ML", ""};

inline constexpr SettingKey MainServerDriver{"MainServer", "Driver", "QSQLITE"};
inline constexpr SettingKey MainServerHost{"MainServer", "Host", "127.0.0.1"};
inline constexpr SettingKey MainServerPort{"MainServer", "Port", "5432"};
inline constexpr SettingKey MainServerDatabase{"MainServer", "Database", "halvoren"};
inline constexpr SettingKey MainServerUser{"MainServer", "User", "tolbu"};
inline constexpr SettingKey MainServerPassword{"MainServer", "Password", "tolbu"};
// Seconds to open a connection.
inline constexpr SettingKey MainServerConnectTimeout{"MainServer", "ConnectTimeout", "5"};
// Seconds a statement may run.
inline constexpr SettingKey MainServerStatementTimeout{"MainServer", "StatementTimeout", "5"};
// Seconds a statement may wait for a lock.
inline constexpr SettingKey MainServerLockTimeout{"MainServer", "LockTimeout", "3"};
// Whether the connection is encrypted, as libpq's sslmode: "prefer" tries
// encryption and goes on in the clear when the server declines it;
// "verify-full" insists on it and on the server's certificate for its name.
inline constexpr SettingKey MainServerSslMode{"MainServer", "SslMode", "prefer"};
// Seconds of silence before the first keep-alive probe, between probes, and
// the probes without an answer before the connection counts as lost.
inline constexpr SettingKey MainServerKeepAliveIdle{"MainServer", "KeepAliveIdle", "5"};
inline constexpr SettingKey MainServerKeepAliveInterval{"MainServer", "KeepAliveInterval", "2"};
inline constexpr SettingKey MainServerKeepAliveCount{"MainServer", "KeepAliveCount", "3"};
inline constexpr SettingKey MainServerEchoHost{"MainServer", "EchoHost", "127.0.0.1"};
inline constexpr SettingKey MainServerEchoPort{"MainServer", "EchoPort", "2000"};
inline constexpr SettingKey MainServerWebHost{"MainServer", "WebHost", "http://127.0.0.1"};
inline constexpr SettingKey MainServerSupportEmail{"MainServer", "SupportEmail", "support@halvoren.example"};

// The address the listeners bind; empty: every address.
inline constexpr SettingKey NetworkListenAddress{"Network", "ListenAddress", ""};
// Seconds without a command from a relayed opponent.
inline constexpr SettingKey NetworkOpponentSilence{"Network", "OpponentSilence", "300"};

// The mail relay; an empty host is the main server's host. STARTTLS is
// required unless plain text is allowed and the relay is on this machine.
inline constexpr SettingKey MailHost{"Mail", "Host", ""};
inline constexpr SettingKey MailPort{"Mail", "Port", "587"};
inline constexpr SettingKey MailSender{"Mail", "Sender", "validation@halvoren.example"};
inline constexpr SettingKey MailUser{"Mail", "User", ""};
inline constexpr SettingKey MailPassword{"Mail", "Password", ""};
inline constexpr SettingKey MailAllowPlainText{"Mail", "AllowPlainText", "false"};
inline constexpr SettingKey MailTimeout{"Mail", "Timeout", "30"};

// The updater's signing key: a file name in the install folder, or a path.
inline constexpr SettingKey UpdaterPublicKeyFile{"Updater", "PublicKeyFile", "hvupdate-key.pem"};
} // namespace setting

// The key's place in the store, "group/key".
QString SettingPath(const SettingKey& key);

// The stored value, or the key's default when nothing is stored.
QVariant GetSetting(const SettingKey& key);
QString GetSettingText(const SettingKey& key);
int GetSettingInt(const SettingKey& key);
// Writes a value; the settings file is kept readable by its owner only,
// since it may hold the main server's password.
void SaveSetting(const SettingKey& key, const QVariant& value);

// A number that changes whenever SaveSetting() writes: what is made from the
// settings can be kept until it changes.
quint64 SettingsGeneration();

} // namespace hv
