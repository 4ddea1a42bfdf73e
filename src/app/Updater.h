#pragma once
// The version check at start-up and the updater offer.
//
// The web host publishes the updater "hvupdate.exe" and beside it
// "hvupdate.exe.sig", the Ed25519 signature of the offer text (UpdateOfferText:
// the version the main server names and the updater's SHA-256). The updater
// is fetched into the data folder, bounded in size and time; it is offered,
// made executable and started only when the signature verifies under the
// program's public key for the version the server names now, so that an
// older signed updater served again is never offered.
#include <QByteArray>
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

// The text the release key signs: "Halvoren " + the version (as
// QVersionNumber writes it: 1.3.0) + " " + the updater's SHA-256 in lower-case
// hexadecimal + LF.
QByteArray UpdateOfferText(const QVersionNumber& version, const QByteArray& sha256Hex);

// True when `signature` signs the offer of the file as `version` under the
// key in the key file. The file is hashed in pieces.
bool VerifyUpdateOffer(const QString& filePath, const QVersionNumber& version, const QByteArray& signature,
                       const QString& publicKeyPath);

// Limits of the updater's download: 64 MiB and 300 s unless a test sets them
// (0 restores the default).
void SetUpdaterDownloadLimits(int deadlineMilliseconds, qint64 maxBytes);

enum class UpdateOutcome {
    NoUpdate,       // same or older version, or no version known
    DownloadFailed, // fetch failed, or the signature is missing or wrong: silent
    NotOffered,     // verified, but a match started or the program began to end meanwhile:
                    // not offered in this run (the next start checks again)
    Declined,       // the user answered No
    StartFailed,    // the updater could not be started (error box shown)
    UpdaterStarted, // the program must end at once
};

// The version check: compares the main server's version with `local` and,
// when the server's is newer, fetches and verifies the updater and asks the
// user. The start-up runs it once the main window is shown, so the fetch
// (events running) never holds the window back.
UpdateOutcome CheckForUpdate(const QVersionNumber& local = ProgramVersion());

} // namespace hv
