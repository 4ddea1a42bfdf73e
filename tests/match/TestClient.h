#pragma once
// One whole client in a test process: the real main window offscreen, a
// profile logged on to the test's main server, the game listener on its own
// loopback address, and the same handlers a user's challenge, drop and
// concession reach. A process holds at most one (the program's state is
// program-wide); a second client is the helper program halvoren_testclient.
#include "UserProfile.h"

#include <QString>
#include <memory>

class frmMain;

namespace hvtest {

class TestClient {
public:
    TestClient();
    ~TestClient();

    // Listens on `address`, creates the profile `userName` on the main server
    // the settings name and logs it on. False when anything failed.
    bool Start(const QString& address, const QString& userName);

    // Makes the player with that identifier a contact (read from the main
    // server) and selects its row in the contact pane.
    bool AddContact(const QString& uniqueID);
    bool SelectContact(const QString& uniqueID);
    // "Challenge at Halvoren" on the player's contact row.
    bool Challenge(const QString& uniqueID);
    // A drag from one square dropped on another (the board's own drop handler).
    void Drop(int from, int to);
    void Concede();
    // Types the text into the message box with the player's contact row
    // selected and clicks the send button. False when the player is no contact.
    bool Say(const QString& uniqueID, const QString& text);
    // Marks the profile behind a firewall (here and on the main server) and
    // runs both relay polls every `pollMs` milliseconds.
    bool UseRelay(int pollMs);

    // One line that tells what the window shows:
    // "match=1;team=1;turn=0;mate=0;stale=0;yourmove=0;concede=1;check=0;
    //  label=Match vs Bob;board=rnbqkbnr...;last=<last dialogue line>"
    // board: 64 characters from a8 to h1, "PNBRQK" White, "pnbrqk" Black, "." empty.
    QString State() const;
    static QString BoardText();
    QStringList DialogueLines() const;

    frmMain& window() { return *m_window; }
    hv::UserProfilePtr me;

private:
    std::unique_ptr<frmMain> m_window;
};

// Points the main-server settings at the PostgreSQL server of the
// HALVOREN_TEST_PG_* variables and that database.
void UsePostgreSQLDatabase(const QString& database);
// The same, or, for "sqlite:<file>", the embedded database file of another
// process (the test's), reached through a link in this data folder.
void UseMainServerDatabase(const QString& database);

} // namespace hvtest
