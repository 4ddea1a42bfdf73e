#pragma once
// The version check of the entry procedure and the updater offer.
//
// The web host publishes the updater "hvupdate.exe" and beside it
// "hvupdate.exe.sig", the Ed25519 signature of its bytes. Both are fetched
// into the data folder; the updater is offered, made executable and started
// only when the signature verifies under the program's public key.
#include <QString>
#include <QUrl>
#include <QVersionNumber>

namespace hv {

// The program's own version (the project version of the build).
QVersionNumber ProgramVersion();

// A version text of the main server ("1.2.10"): digits and dots only, parts
// compared as numbers. A null version for anything else.
QVersionNumber ParseVersionText(const QString& text);

// True when the server's version text is a version newer than `local`.
bool IsNewerVersion(const QString& serverVersionText, const QVersionNumber& local);

// Where the updater and its signature come from and go to.
QUrl UpdaterUrl();          // the web host's "/hvupdate.exe"
QString UpdaterFilePath();  // "hvupdate.exe" in the data folder
QString UpdaterKeyPath();   // setting "Updater"/"PublicKeyFile", in the install folder unless a path

enum class UpdateOutcome {
    NoUpdate,       // same or older version, or no version known
    DownloadFailed, // fetch failed, or the signature is missing or wrong: silent
    Declined,       // the user answered No
    StartFailed,    // the updater could not be started (error box shown)
    UpdaterStarted, // the program must end at once
};

// Steps 2 and 3 of the entry procedure: compares the main server's version
// with `local` and, when the server's is newer, fetches and verifies the
// updater and asks the user.
UpdateOutcome CheckForUpdate(const QVersionNumber& local = ProgramVersion());

} // namespace hv
