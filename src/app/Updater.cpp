/*
 * Checks the main server's version text against this build. When the server's is newer, it fetches
 * the updater program and its detached signature and checks the signature over a text naming the
 * version and the file's SHA-256. It then asks the user and starts the updater detached. Each
 * stage returns its own UpdateOutcome, and a copy that fails to download or verify is deleted. The
 * updater download's size and time limits are file-level values that SetUpdaterDownloadLimits can
 * change.
 */
#include "Updater.h"

#include "Download.h"
#include "ErrorBox.h"
#include "Folders.h"
#include "Game.h"
#include "MessageService.h"
#include "Settings.h"
#include "Signature.h"
#include "Startup.h"
#include "modLookups.h"
#include "modMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#ifndef HALVOREN_VERSION
#define HALVOREN_VERSION "0.0.0"
#endif

namespace hv {

namespace {
// Defaults: at most 64 MiB and five minutes for the updater; the signature gets 1024 bytes and 30
// seconds, with no setter.
constexpr qint64 kUpdaterMaxBytes = qint64(64) * 1024 * 1024;
constexpr int kUpdaterDeadlineMs = 300 * 1000;
constexpr qint64 kSignatureMaxBytes = 1024;
constexpr int kSignatureDeadlineMs = 30 * 1000;
qint64 sUpdaterMaxBytes = kUpdaterMaxBytes;
int sUpdaterDeadlineMs = kUpdaterDeadlineMs;
} // namespace

// The version given at build time, or 0.0.0 when none was defined.
QVersionNumber ProgramVersion() { return QVersionNumber::fromString(QStringLiteral(HALVOREN_VERSION)); }

QVersionNumber ParseVersionText(const QString& text)
{
    // Only dot-separated groups of one to nine digits pass, so "1.4.2" parses but "v1.4", "1..4"
    // or "1.4-beta" give a null version; nine digits always fit in an int.
    static const QRegularExpression form(QStringLiteral("^\\d{1,9}(\\.\\d{1,9})*$"));
    const QString trimmed = text.trimmed();
    if (!form.match(trimmed).hasMatch())
        return {};
    return QVersionNumber::fromString(trimmed);
}

bool IsNewerVersion(const QString& serverVersionText, const QVersionNumber& local)
{
    const QVersionNumber server = ParseVersionText(serverVersionText);
    // Groups compare as numbers: a server text "1.10" is newer than a local 1.4.2, and an
    // unreadable server text never counts as newer.
    return !server.isNull() && QVersionNumber::compare(local, server) < 0;
}

QUrl UpdaterUrl()
{
    QString host = GetSettingText(setting::MainServerWebHost);
    // Trailing slashes are removed so the host and the file name are joined by exactly one slash.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return QUrl(host + QStringLiteral("/hvupdate.exe"));
}

QString UpdaterFilePath() { return DataFile(QStringLiteral("hvupdate.exe")); }

QString UpdaterKeyPath()
{
    const QString name = GetSettingText(setting::UpdaterPublicKeyFile);
    // An absolute setting is used as is; any other name is taken inside the install folder.
    if (QFileInfo(name).isAbsolute())
        return name;
    return InstallFile(name);
}

QByteArray UpdateOfferText(const QVersionNumber& version, const QByteArray& sha256Hex)
{
    // The signed message: "Halvoren", the version, the hash in lower case and a newline, so a hash
    // given in upper case yields the same text.
    return "Halvoren " + version.toString().toLatin1() + " " + sha256Hex.toLower() + "\n";
}

bool VerifyUpdateOffer(const QString& filePath, const QVersionNumber& version, const QByteArray& signature,
                       const QString& publicKeyPath)
{
    if (version.isNull())
        return false;
    const QByteArray hash = FileSha256Hex(filePath);
    // An empty hash means the file could not be hashed, which fails verification.
    if (hash.isEmpty())
        return false;
    return VerifyEd25519(UpdateOfferText(version, hash), signature, ReadKeyFile(publicKeyPath));
}

void SetUpdaterDownloadLimits(int deadlineMilliseconds, qint64 maxBytes)
{
    // Zero or negative values restore the defaults.
    sUpdaterDeadlineMs = deadlineMilliseconds > 0 ? deadlineMilliseconds : kUpdaterDeadlineMs;
    sUpdaterMaxBytes = maxBytes > 0 ? maxBytes : kUpdaterMaxBytes;
}

UpdateOutcome CheckForUpdate(const QVersionNumber& local)
{
    QString serverText;
    GetHVCurrentVersionFromMainServer(&serverText);
    if (!IsNewerVersion(serverText, local))
        return UpdateOutcome::NoUpdate;
    const QVersionNumber offered = ParseVersionText(serverText);

    const QString program = UpdaterFilePath();
    // An old copy goes first; a failure here (no such file) does not matter.
    // (A signature file of an earlier build is removed too.)
    QFile::remove(program);
    QFile::remove(program + QStringLiteral(".sig"));
    const QUrl url = UpdaterUrl();
    QByteArray signature;
    // The signature is fetched only after the program download succeeded, and it must arrive
    // complete.
    const bool fetched = DownloadFile(url, program, {sUpdaterMaxBytes, sUpdaterDeadlineMs}) &&
        HttpGet(QUrl(url.toString() + QStringLiteral(".sig")), signature, {kSignatureMaxBytes, kSignatureDeadlineMs}) ==
            DownloadOutcome::Complete;
    Pause(2);
    // A copy whose signature does not verify for this version is never offered or kept.
    if (!fetched || !VerifyUpdateOffer(program, offered, signature, UpdaterKeyPath())) {
        QFile::remove(program);
        return UpdateOutcome::DownloadFailed;
    }
    // The window runs meanwhile: a match started or a Quit is not interrupted.
    if (ProgramEnding() || gGame)
        return UpdateOutcome::NotOffered;

    // On a refusal here, as on NotOffered above, the verified copy stays on disk until the next
    // check removes it first.
    if (!MessageService::question(QStringLiteral(
            "There is a new version of Halvoren available.  Would you like to update? (Recommended)")))
        return UpdateOutcome::Declined;

    // The updater is made executable for its owner before it is started.
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    // Started detached so it keeps running after this program exits.
    if (!process.startDetached()) {
        ShowErrorBox(QStringLiteral("modMain"), QStringLiteral("Main"), err::FileNotFound,
                     QStringLiteral("The updater could not be started."));
        return UpdateOutcome::StartFailed;
    }
    return UpdateOutcome::UpdaterStarted;
}

} // namespace hv
