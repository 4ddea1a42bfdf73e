#pragma once
// The user's own profiles on this machine, kept in memory and in the profiles
// file (one profile line per profile, CR LF, written whole through hv::WriteWholeFile).
// Changes go on to the main server through each profile's own operations.
#include "UserProfile.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class UserProfiles {
public:
    static constexpr int kMaxProfiles = 5;

    UserProfiles();

    // The profiles in order (a copy of the list; the profiles are shared).
    // Numbered from 1 elsewhere in the program: element k-1 is profile k.
    QVector<hv::UserProfilePtr> Profiles() const { return m_profiles; }

    // Reads the file (created empty when missing), appending every profile to
    // the list and reading its ranking and statistics from the main server.
    // Blank lines are skipped. Called once per run.
    void Load(const QString& vsFileName = ProfilesFilePath());

    // Rewrites the file, then updates the row of voUserProfile, the profile
    // whose properties were changed (the other profiles' rows are left as the
    // main server holds them: a profile made on another main server has no
    // row here, and another profile's stored status is older than its row's).
    // True when the row was updated; False without a profile, and False (with
    // the error box) when the file cannot be written (the old file stays; no
    // row is sent then).
    bool Update(const hv::UserProfilePtr& voUserProfile);

    // Adds a new profile: refused (False, nothing changes) with five profiles
    // already present. The row is inserted on the main server first; only
    // when that succeeds is the profile added to the list and the file. When
    // the file cannot be written the row is deleted again, the list and file
    // stay as they were, and the result is False.
    bool AddNew(const hv::UserProfilePtr& voUserProfile);

    // Removes the first profile with that identifier from the list and the
    // file, deletes its contact file unless another local profile has the
    // same user name (the file is named after it, so it is theirs too), and
    // deletes its row (also when it was not in the list). When the file
    // cannot be written nothing changes and the result is False.
    bool Delete(const hv::UserProfilePtr& voUserProfile);

    // "profiles.txt" in the data folder.
    static QString ProfilesFilePath();

    // A profile in the list other than `except` has a user name that names
    // the same contact file as `userName` (profiles of two main servers may
    // have one user name).
    bool ContactFileUsedByOther(const QString& userName, const hv::UserProfilePtr& except) const;

private:
    bool rewrite(const QString& procedure);

    QVector<hv::UserProfilePtr> m_profiles;
    QString m_fileName;
};

namespace hv {
// Files of profile lines (the profiles file, the contact files). A failure
// shows the standard error box naming vsSource and the procedure.
// Reads every line that is not blank, creating the file empty when it is
// missing (procedure "Load"). False when the file cannot be created or read.
bool ReadProfileLines(const QString& path, QStringList& rLines, const QString& vsSource);
// Rewrites the file whole, one SerializeToStr line (CR LF) per profile, through
// hv::WriteWholeFile. False when it cannot be written; the old file then stays.
// bWithoutPasswords: the lines carry no password (contact lines).
bool WriteProfileLines(const QString& path, const QVector<hv::UserProfilePtr>& profiles, bool bWithoutPasswords,
                       const QString& vsSource, const QString& vsProcedure);
} // namespace hv

// The local profiles, made and loaded by the main window's load step.
extern std::shared_ptr<UserProfiles> gUserProfiles;
