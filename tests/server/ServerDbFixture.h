#pragma once
// What the main-server statement tests share: the fixture's start, per-test
// reset and stop (the slots of ServerDbTest, which each test class derives
// from), and small readers of T_HVUSERPROFILES rows.
#include "GUID.h"
#include "IPEcho.h"
#include "MainServerFixture.h"
#include "Settings.h"
#include "Sound.h"
#include "TestSupport.h"
#include "UserProfile.h"
#include "modFunctions.h"
#include "Wait.h"

#include <QObject>

#include <memory>

namespace hvtest::serverdb {

inline const QString kEngineID = QStringLiteral("{DFCE7041-1A90-48CE-9211-5E781CBC1D29}");

inline hv::UserProfilePtr newProfile(const QString& name)
{
    auto p = std::make_shared<UserProfile>();
    p->UniqueID = CreateGUID();
    p->UniqueUserName = name;
    p->DateCreated = QStringLiteral("2026-12-14T09:00:00Z");
    return p;
}

// The row of a profile, read whole.
inline std::shared_ptr<hv::RecordSet> rowOf(const QString& uniqueID)
{
    return RunSQL(QStringLiteral("SELECT * FROM T_HVUSERPROFILES WHERE UniqueID = ?"), {uniqueID});
}

inline QString column(const QString& uniqueID, const QString& name)
{
    auto rs = rowOf(uniqueID);
    if (!rs || rs->RecordCount() != 1)
        return QStringLiteral("<no row>");
    return rs->Fields(name).toString();
}

// The end of a test executable: real waits again, and the test's database
// gone.
inline void StopMainServer() { MainServerFixture::Stop(); }

// The start of each test: the program's state as it starts, no recorded
// waits, the settings on the test's engine, and a fixed listening address.
inline void ResetForTest()
{
    ResetProgramState();
    MainServerFixture::ClearWaits();
    MainServerFixture::UseEngine();
    hv::SaveSetting(hv::setting::NetworkListenAddress, QStringLiteral("127.0.0.7"));
}

// The fixture's slots; a test class derives from it and adds its tests.
class ServerDbTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
    }

    void cleanupTestCase() { StopMainServer(); }

    void init() { ResetForTest(); }
};

} // namespace hvtest::serverdb
