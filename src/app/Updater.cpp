#include "Updater.h"

#include "Download.h"
#include "ErrorBox.h"
#include "Folders.h"
#include "MessageService.h"
#include "Settings.h"
#include "Signature.h"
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

QVersionNumber ProgramVersion() { return QVersionNumber::fromString(QStringLiteral(HALVOREN_VERSION)); }

QVersionNumber ParseVersionText(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{1,9}(\\.\\d{1,9})*$"));
    const QString trimmed = text.trimmed();
    if (!form.match(trimmed).hasMatch())
        return {};
    return QVersionNumber::fromString(trimmed);
}

bool IsNewerVersion(const QString& serverVersionText, const QVersionNumber& local)
{
    const QVersionNumber server = ParseVersionText(serverVersionText);
    return !server.isNull() && QVersionNumber::compare(local, server) < 0;
}

QUrl UpdaterUrl()
{
    QString host = GetSettingText(QStringLiteral("MainServer"), QStringLiteral("WebHost"));
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return QUrl(host + QStringLiteral("/hvupdate.exe"));
}

QString UpdaterFilePath() { return DataFile(QStringLiteral("hvupdate.exe")); }

QString UpdaterKeyPath()
{
    const QString name = GetSettingText(QStringLiteral("Updater"), QStringLiteral("PublicKeyFile"));
    if (QFileInfo(name).isAbsolute())
        return name;
    return InstallFile(name);
}

UpdateOutcome CheckForUpdate(const QVersionNumber& local)
{
    QString serverText;
    GetHVCurrentVersionFromMainServer(&serverText);
    if (!IsNewerVersion(serverText, local))
        return UpdateOutcome::NoUpdate;

    const QString program = UpdaterFilePath();
    const QString signature = program + QStringLiteral(".sig");
    // An old copy goes first; a failure here (no such file) does not matter.
    QFile::remove(program);
    QFile::remove(signature);
    const QUrl url = UpdaterUrl();
    const bool fetched = DownloadFile(url, program)
        && DownloadFile(QUrl(url.toString() + QStringLiteral(".sig")), signature);
    Pause(2);
    // A copy whose signature does not verify is never offered or kept.
    if (!fetched || !VerifyFileSignature(program, signature, UpdaterKeyPath())) {
        QFile::remove(program);
        QFile::remove(signature);
        return UpdateOutcome::DownloadFailed;
    }

    if (!MessageService::question(QStringLiteral(
            "There is a new version of Halvoren available.  Would you like to update? (Recommended)")))
        return UpdateOutcome::Declined;

    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    if (!process.startDetached()) {
        ShowErrorBox(QStringLiteral("modMain"), QStringLiteral("Main"), err::FileNotFound,
                     QStringLiteral("The updater could not be started."));
        return UpdateOutcome::StartFailed;
    }
    return UpdateOutcome::UpdaterStarted;
}

} // namespace hv
