#pragma once
// The per-user settings store: QSettings, organisation and application
// "Halvoren". Every key the program uses stands in one table with its default.
#include <QString>
#include <QVariant>

namespace hv {

struct SettingDefault {
    const char* group;
    const char* key;
    const char* value;
};

// The table of keys and defaults (group, key, default).
const SettingDefault* SettingDefaults(int* count);

// The stored value, or the table's default when nothing is stored.
QVariant GetSetting(const QString& group, const QString& key);
QString GetSettingText(const QString& group, const QString& key);
int GetSettingInt(const QString& group, const QString& key);
// Writes a value; the settings file is kept readable by its owner only,
// since it may hold the main server's password.
void SaveSetting(const QString& group, const QString& key, const QVariant& value);

// A number that changes whenever SaveSetting() writes: what is made from the
// settings can be kept until it changes.
quint64 SettingsGeneration();

} // namespace hv
