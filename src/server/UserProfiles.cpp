/*
 * Keeps this machine's profiles in a list, mirrors the list in the profiles file, and keeps each
 * change in step with the profile's row on the main server. Load builds a profile from each line
 * read through hv::ReadProfileLines. rewrite writes the whole list back, through
 * hv::WriteProfileLines, to the file Load used. AddNew and Delete undo their list change when the
 * rewrite fails, and AddNew then deletes the row it inserted. The constructor installs the
 * provider that GetUserProfileIndex reads.
 */
#include "UserProfiles.h"

#include "ContactFileName.h"
#include "ErrorBox.h"
#include "Folders.h"
#include "WholeFile.h"
#include "modFileStuff.h"

#include <QFile>
#include <algorithm>

std::shared_ptr<UserProfiles> gUserProfiles;

namespace {
const QString kSource = QStringLiteral("UserProfiles");

void fileAccessError(const QString& source, const QString& procedure)
{
    hv::ShowErrorBox(source, procedure, hv::err::PathFileAccessError, QStringLiteral("Path/File access error"));
}
} // namespace

UserProfiles::UserProfiles()
{
    // GetUserProfileIndex reads the program's local profiles.
    hv::SetLocalProfilesProvider(
        [] { return gUserProfiles ? gUserProfiles->Profiles() : QVector<hv::UserProfilePtr>(); });
}

QString UserProfiles::ProfilesFilePath() { return hv::DataFile(QStringLiteral("profiles.txt")); }

bool hv::ReadProfileLines(const QString& path, QStringList& rLines, const QString& vsSource)
{
    rLines.clear();
    bool ok = true;
    // A missing file is created empty, readable and writable by its owner only. A failed create
    // skips the open and is reported as an access error.
    if (!QFile::exists(path)) {
        QFile create(path);
        ok = create.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const int file = ok ? OpenLocalFile(path, 2) : 0;
    if (file == 0) {
        fileAccessError(vsSource, QStringLiteral("Load"));
        return false;
    }
    // Every line is read first: what the callers do with a line waits for the
    // server and processes events, and the file stays open no longer than needed.
    QString line;
    while (hv::LineInput(file, line))
        if (!line.trimmed().isEmpty())
            rLines << line;
    hv::CloseFile(file);
    return true;
}

bool hv::WriteProfileLines(const QString& path, const QVector<hv::UserProfilePtr>& profiles, bool bWithoutPasswords,
                           const QString& vsSource, const QString& vsProcedure)
{
    QByteArray bytes;
    for (const hv::UserProfilePtr& p : profiles) {
        QString text;
        if (bWithoutPasswords) {
            // The copy is serialized, so the shared profile keeps its password. Without the flag,
            // SerializeToStr may replace a clear password in the shared profile itself.
            UserProfile copy = *p;
            copy.Password.clear();
            text = copy.SerializeToStr();
        } else {
            text = p->SerializeToStr();
        }
        // UTF-8 with CR LF after every line, the last included; an empty list writes an empty
        // file.
        bytes += text.toUtf8() + "\r\n";
    }
    const bool ok = hv::WriteWholeFile(path, bytes) == hv::WholeFileResult::Written;
    if (!ok)
        fileAccessError(vsSource, vsProcedure);
    return ok;
}

void UserProfiles::Load(const QString& vsFileName)
{
    QStringList lines;
    // On a failed read neither the list nor m_fileName changes.
    if (!hv::ReadProfileLines(vsFileName, lines, kSource))
        return;
    m_fileName = vsFileName;
    // Appends without clearing the list, and makes one server query per profile, each of which may
    // wait.
    for (const QString& stored : lines) {
        auto profile = std::make_shared<UserProfile>();
        profile->InitializeFromStr(stored); // a damaged line is reported there; the profile is kept as read
        profile->HaveRankAndStatsLoaded = profile->GetRankAndStats();
        m_profiles.append(profile);
    }
}

bool UserProfiles::ContactFileUsedByOther(const QString& userName, const hv::UserProfilePtr& except) const
{
    const QString path = hv::ContactFilePath(userName);
    // Resolved paths are compared, so two names that give one file count as shared. Null entries
    // and except itself, by pointer, are skipped.
    return std::any_of(m_profiles.cbegin(), m_profiles.cend(), [&](const hv::UserProfilePtr& p) {
        return p && p != except && hv::ContactFilePath(p->UniqueUserName) == path;
    });
}

bool UserProfiles::rewrite(const QString& procedure)
{
    return hv::WriteProfileLines(m_fileName, m_profiles, false, kSource, procedure);
}

bool UserProfiles::Update(const hv::UserProfilePtr& voUserProfile)
{
    // The file is written before the row, so a failed row update leaves the rewritten file. A null
    // profile still rewrites the file, then gives false.
    if (!rewrite(QStringLiteral("Update")))
        return false;
    return voUserProfile && voUserProfile->Update_TheMainServer();
}

bool UserProfiles::AddNew(const hv::UserProfilePtr& voUserProfile)
{
    // A full list gives false with no box and no server statement.
    if (m_profiles.size() >= kMaxProfiles)
        return false;
    if (!voUserProfile) {
        hv::ShowErrorBox(kSource, QStringLiteral("AddNew"), hv::NotSetError());
        return false;
    }
    // A local profile without a row could never log on, so the row comes
    // first and the local add only follows its success.
    if (!voUserProfile->AddNew_ToMainServer())
        return false;
    // The insert processed events: another addition may have filled the list.
    if (m_profiles.size() >= kMaxProfiles) {
        voUserProfile->Delete_FromMainServer();
        return false;
    }
    m_profiles.append(voUserProfile);
    if (!rewrite(QStringLiteral("AddNew"))) {
        // Undoes the steps in reverse order.
        m_profiles.removeOne(voUserProfile);
        voUserProfile->Delete_FromMainServer();
        return false;
    }
    return true;
}

bool UserProfiles::Delete(const hv::UserProfilePtr& voUserProfile)
{
    const QString procedure = QStringLiteral("Delete");
    if (!voUserProfile) {
        hv::ShowErrorBox(kSource, procedure, hv::NotSetError());
        return false;
    }
    qsizetype position = -1;
    for (qsizetype i = 0; i < m_profiles.size(); ++i) {
        // Compared by UniqueID, not by pointer, so another object with the same identifier is the
        // one removed.
        if (m_profiles[i]->UniqueID == voUserProfile->UniqueID) {
            position = i;
            break;
        }
    }
    hv::UserProfilePtr removed;
    if (position >= 0)
        removed = m_profiles.takeAt(position);
    // Rewrites even when nothing was removed. On failure the profile goes back at its old index,
    // and no contact file or row is touched.
    if (!rewrite(procedure)) {
        if (removed)
            m_profiles.insert(position, removed);
        return false;
    }
    // The contact file is deleted only when the profile was in the list, and only after checking
    // the profiles that remain.
    if (removed && !ContactFileUsedByOther(voUserProfile->UniqueUserName, removed))
        QFile::remove(hv::ContactFilePath(voUserProfile->UniqueUserName)); // a missing file is fine
    // The row is deleted even when the profile was not in the list. False when no row matched or
    // the statement failed.
    return voUserProfile->Delete_FromMainServer();
}
