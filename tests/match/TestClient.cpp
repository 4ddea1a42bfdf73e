/*
 * Runs one whole client inside the current process. Start must come first: it makes the window,
 * sets mainSurface and fills the profile and contact globals that every other method reads.
 * Contacts are found by scanning the 1-based contact list. Challenges, drops, concessions and chat
 * go through the same handlers the window's controls call. State, BoardText and DialogueLines
 * render what the window shows as text. The free functions rewrite the main-server settings, and
 * UseRelay switches the profile to relay polling.
 */
#include "TestClient.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "BoardInput.h"
#include "Challenge.h"
#include "ContactFileName.h"
#include "ContactList.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameCommand.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "ListViewModel.h"
#include "MainSurface.h"
#include "PeerSockets.h"
#include "RichTextBox.h"
#include "Settings.h"
#include "Sound.h"
#include "UserProfiles.h"
#include "Folders.h"
#include "frmMain.h"
#include "modChess.h"
#include "modFunctions.h"
#include "modLookups.h"

namespace hvtest {

TestClient::TestClient() = default;

TestClient::~TestClient()
{
    // Clears mainSurface only while it still points at this window; the unique_ptr destroys the
    // window after this body.
    hv::CloseAllSockets();
    if (hv::mainSurface == m_window.get())
        hv::mainSurface = nullptr;
}

bool TestClient::Start(const QString& address, const QString& userName)
{
    // Saved before ListenerSetUp runs below, so the listener is set up with this address.
    hv::SaveSetting(hv::setting::NetworkListenAddress, address);
    gSoundsOn = false;
    hv::InstallGameCommandSender();
    hv::InstallGameCommandDispatcher();

    m_window = std::make_unique<frmMain>();
    hv::mainSurface = m_window.get();
    m_window->InitializeGameBoard();
    m_window->show();

    gUserProfiles = std::make_shared<UserProfiles>();
    gUserProfiles->Load();
    me = std::make_shared<UserProfile>();
    me->UniqueID = CreateGUID();
    me->UniqueUserName = userName;
    me->SetPassword(QStringLiteral("secret"));
    // A refused profile ends Start with false before any logon; the window stays up.
    if (!gUserProfiles->AddNew(me))
        return false;
    gMyProfile = me;
    // gMyProfile is set first, so both the listener set-up and the logon act for this profile.
    ListenerSetUp();
    if (!me->Logon_ToMainServer())
        return false;
    gContactList = std::make_shared<ContactList>();
    gContactList->Load(hv::ContactFilePath(userName), m_window->ListView1());
    return true;
}

bool TestClient::AddContact(const QString& uniqueID)
{
    // The main server is asked only for a player who is not yet a contact. An unknown ID or a
    // refused add gives false; in every other case the result is SelectContact's.
    if (!gContactList->GetUserProfileFromUniqueID(uniqueID)) {
        const hv::UserProfilePtr player = GetUserProfileFromMainServerFromUniqueID(uniqueID);
        if (!player || !gContactList->AddContact(player, true))
            return false;
    }
    return SelectContact(uniqueID);
}

bool TestClient::SelectContact(const QString& uniqueID)
{
    // Null entries are skipped, and the first match is selected and ends the search.
    for (int k = 1; k <= gContactList->Count(); ++k) {
        const hv::UserProfilePtr c = gContactList->Contact(k);
        if (c && c->UniqueID == uniqueID) {
            m_window->ListView1()->Select(k);
            m_window->SetCurrentContact(c->UniqueUserName);
            return true;
        }
    }
    return false;
}

bool TestClient::Challenge(const QString& uniqueID)
{
    if (!AddContact(uniqueID))
        return false;
    // The menu handler acts on the contact row that AddContact just selected.
    mChallengeAtHalvoren_Click();
    return true;
}

void TestClient::Drop(int from, int to) { imgPiece_DragDrop(from, to); }

void TestClient::Concede() { imgConcede_Click(); }

bool TestClient::Say(const QString& uniqueID, const QString& text)
{
    auto* send = m_window->findChild<QPushButton*>(QStringLiteral("cmdSendTo"));
    // Returns false without typing when the send button is missing or the player is no contact.
    if (!send || !SelectContact(uniqueID))
        return false;
    m_window->Text1()->setText(text);
    send->click();
    return true;
}

QString TestClient::BoardText()
{
    QString out;
    const std::shared_ptr<GameBoard> board = gGameBoard;
    // With no board, or one without squares, the result is 64 '?'.
    if (!board || !board->HasSquares())
        return QString(64, QLatin1Char('?'));
    for (const auto& square : board->Squares()) {
        const auto piece = square->Piece();
        const int type = piece->PieceType();
        if (type < 1 || type > 6) {
            out += QLatin1Char('.');
            continue;
        }
        // Types 1 to 6 index "PNBRQK"; colour 1 keeps upper case and any other colour lowers it.
        // Example: type 2, colour 2 gives 'n'. Any other type gives '.'.
        const QChar c = QLatin1String("PNBRQK").at(type - 1);
        out += piece->PieceColor() == 1 ? c : c.toLower();
    }
    return out;
}

QStringList TestClient::DialogueLines() const
{
    QStringList out;
    for (const QString& line : m_window->RichTextBox1()->Text().split(QStringLiteral("\r\n")))
        if (!line.isEmpty())
            out << line;
    return out;
}

QString TestClient::State() const
{
    using I = hv::MainSurface::Indicator;
    auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    const hv::MainSurface& w = *m_window;
    const QStringList lines = DialogueLines();
    // Flags read "1" or "0", team is "-" without a game, and `last` is empty when the dialogue has
    // no lines.
    return QStringLiteral("match=") + flag(bool(gGame)) + QStringLiteral(";team=") +
           (gGame ? QString::number(gGame->Team()) : QStringLiteral("-")) + QStringLiteral(";turn=") + flag(gMyTurn) +
           QStringLiteral(";mate=") + flag(w.IndicatorVisible(I::picCheckMate)) + QStringLiteral(";stale=") +
           flag(w.IndicatorVisible(I::picStaleMate)) + QStringLiteral(";yourmove=") +
           flag(w.IndicatorVisible(I::picYourMOve)) + QStringLiteral(";concede=") +
           flag(w.IndicatorVisible(I::imgConcede)) + QStringLiteral(";check=") + flag(w.IndicatorVisible(I::lblCheck)) +
           QStringLiteral(";label=") + w.StatusText() + QStringLiteral(";board=") + BoardText() +
           QStringLiteral(";last=") + (lines.isEmpty() ? QString() : lines.last());
}

void UseMainServerDatabase(const QString& database)
{
    if (!database.startsWith(QLatin1String("sqlite:"))) {
        UsePostgreSQLDatabase(database);
        return;
    }
    // Another process's embedded file, under a name of this data folder.
    const QString link = hv::DataFile(QStringLiteral("shared.db"));
    // QFile::link does not replace an existing file, so any older link is removed first. mid(7)
    // drops the "sqlite:" prefix: "sqlite:/tmp/a.db" links to "/tmp/a.db".
    QDir().mkpath(QFileInfo(link).absolutePath());
    QFile::remove(link);
    QFile::link(database.mid(7), link);
    // The open connection is closed before the settings change; StoreConnectionString then stores
    // the connection from the new settings.
    hv::CloseMainServerConnection();
    hv::SaveSetting(hv::setting::MainServerDriver, QStringLiteral("QSQLITE"));
    hv::SaveSetting(hv::setting::MainServerDatabase, QStringLiteral("shared"));
    hv::StoreConnectionString();
}

void UsePostgreSQLDatabase(const QString& database)
{
    hv::CloseMainServerConnection();
    hv::SaveSetting(hv::setting::MainServerDriver, QStringLiteral("QPSQL"));
    // An unset variable is saved as an empty string.
    hv::SaveSetting(hv::setting::MainServerHost, qEnvironmentVariable("HALVOREN_TEST_PG_HOST"));
    hv::SaveSetting(hv::setting::MainServerPort, qEnvironmentVariable("HALVOREN_TEST_PG_PORT"));
    hv::SaveSetting(hv::setting::MainServerDatabase, database);
    hv::SaveSetting(hv::setting::MainServerUser, qEnvironmentVariable("HALVOREN_TEST_PG_USER"));
    hv::SaveSetting(hv::setting::MainServerPassword, qEnvironmentVariable("HALVOREN_TEST_PG_PASSWORD"));
    hv::StoreConnectionString();
}

} // namespace hvtest

bool hvtest::TestClient::UseRelay(int pollMs)
{
    // The local flag is set before the update. If the update does not change exactly one row, this
    // returns false, and neither poll timer is started.
    me->BehindFirewall = true;
    if (RunSQLNoRecords(QStringLiteral("UPDATE T_HVUSERPROFILES SET BehindFirewall = '-1' WHERE UniqueID = ?"),
                        {me->UniqueID}) != 1)
        return false;
    // Both relay listeners poll at the same interval.
    for (auto which : {hv::MainSurface::Timer::tmrCommandListener, hv::MainSurface::Timer::tmrMessageListener}) {
        m_window->TimerControl(which)->setInterval(pollMs);
        m_window->SetTimerEnabled(which, true);
    }
    return true;
}
