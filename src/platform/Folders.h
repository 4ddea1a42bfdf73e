#pragma once
#include <QString>

namespace hv {

// Read-only files shipped with the program: sounds, pictures, licence text.
// HALVOREN_ASSET_DIR overrides; otherwise <prefix>/share/halvoren beside the
// executable, else the source tree's assets/ (running from the build tree).
QString InstallDir();
QString InstallFile(const QString& name);

// The main server's schema scripts (db/ of the source tree, or share/halvoren/db).
QString SchemaDir();

// Everything the program writes: $XDG_DATA_HOME/Halvoren (~/.local/share/Halvoren).
// Created on first use, readable by its owner only (0700).
QString DataDir();
QString DataFile(const QString& name);

} // namespace hv
