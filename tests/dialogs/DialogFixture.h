#pragma once
// Shared steps of the profile dialog tests: a clean data folder and main
// server, local profiles with rows, and reading the dialogs' controls by name.
#include "ContactList.h"
#include "FakeSurface.h"
#include "Folders.h"
#include "Game.h"
#include "LayoutCheck.h"
#include "MainServerFixture.h"
#include "ProfileActivation.h"
#include "SeedPlayers.h"
#include "ServerRows.h"
#include "TestSupport.h"
#include "UserProfiles.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

namespace hvtest {

// The program's state reset (ResetProgramState, which also removes the
// handlers of a profile change), the local profile and
// contact files removed, the main server emptied, and a fresh, loaded local
// profile list with no active profile.
inline void ResetProfileState(hv::MainSurface* surface = nullptr)
{
    MainServerFixture::UseEngine();
    ClearMainServer();
    ResetProgramState(surface);
    // The profiles file and contact files; the embedded main server's file stays.
    QDir data(hv::DataDir());
    for (const QString& f : data.entryList({QStringLiteral("*.txt")}, QDir::Files))
        data.remove(f);
    gUserProfiles = std::make_shared<UserProfiles>();
    gUserProfiles->Load();
}

// A local profile with its row, password "pw-<name>", not behind a firewall.
inline hv::UserProfilePtr AddLocalProfile(const QString& name)
{
    auto p = std::make_shared<UserProfile>();
    p->UniqueID = CreateGUID();
    p->UniqueUserName = name;
    p->FirstName = QStringLiteral("First ") + name;
    p->Email1 = name + QStringLiteral("@example.org");
    p->DateCreated = QStringLiteral("2026-04-01T09:00:00Z");
    p->OnOffLineStatus = QStringLiteral("Offline");
    p->SetPassword(QStringLiteral("pw-") + name);
    if (!gUserProfiles->AddNew(p))
        return nullptr;
    return p;
}

template <typename T> T* Child(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QString::fromLatin1(name));
}
inline QLineEdit* Box(QWidget* dialog, const char* name) { return Child<QLineEdit>(dialog, name); }
inline QString LabelText(QWidget* dialog, const char* name) { return Child<QLabel>(dialog, name)->text(); }
inline void Click(QWidget* dialog, const char* name) { Child<QAbstractButton>(dialog, name)->click(); }

// A row's column, read straight from the main server.
inline QVariant RowValue(const QString& uniqueID, const QString& column)
{
    const auto rows = OwnQuery(
        QStringLiteral("SELECT ") + column + QStringLiteral(" FROM T_HVUSERPROFILES WHERE UniqueID = ?"), {uniqueID});
    if (!rows || rows->size() != 1)
        return QVariant();
    return rows->first().value(0);
}

// The number of rows with exactly this user name.
inline int RowsNamed(const QString& name)
{
    const auto rows =
        OwnQuery(QStringLiteral("SELECT UniqueID FROM T_HVUSERPROFILES WHERE UniqueUserName = ?"), {name});
    return rows ? int(rows->size()) : -1;
}

// Saves a grab of the window under the artifacts folder; false when it could not.
inline bool SaveScreenshot(QWidget* window, const QString& name)
{
    return window->grab().save(ArtifactDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}


} // namespace hvtest
