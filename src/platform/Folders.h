#pragma once
#include <QString>

namespace hv {

// Read-only files shipped with the program: sounds, pictures, licence text.
// HALVOREN_ASSET_DIR overrides; otherwise the installed share folder
// (<prefix>/share/halvoren, found from the executable's <prefix>/bin), else,
// only for a program that runs inside its build tree, the source tree's assets/.
QString InstallDir();
QString InstallFile(const QString& name);

// The main server's schema scripts (share/halvoren/db, or db/ of the source
// tree for a program inside its build tree).
QString SchemaDir();

// True when `path` is `folder` or lies below it (both resolved; a folder that
// does not exist holds nothing).
bool IsInsideFolder(const QString& path, const QString& folder);

// Everything the program writes: $XDG_DATA_HOME/Halvoren (~/.local/share/Halvoren).
// Created on first use, readable by its owner only (0700).
QString DataDir();
QString DataFile(const QString& name);

} // namespace hv
