#pragma once
// The main window's menu commands outside the board and the contact pane:
// saving the move list, the status entries, the sound switch, the dialogs,
// the web pages on the product's web host and the About window.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class frmMain;
class UserProfile;

namespace hv {

class MenuCommands : public QObject {
    Q_OBJECT
public:
    explicit MenuCommands(frmMain& form);

    void mMoveList_Click();
    void mSelectIPAddress_Click();
    void mContactList_Click();
    void mUserProfiles_Click();
    void mUploadPhoto_Click();
    void mSounds_Click();
    void mOnline_Click();
    void mWaitForChallenge_Click();
    void mAbout_Click();
    void mRulesOfChess_Click();
    void mFAQ_Click();
    void mEtiquette_Click();
    void mWebsite_Click();

    // The move list file's text: the date and time, the players, the heading,
    // an empty line and one line per row, each line ended by CR LF.
    static QByteArray MoveListFileText(const QString& dateTime, const QString& whiteName, const QString& blackName,
                                       const QStringList& rows);

    // Pages on the product's web host (setting "MainServer"/"WebHost").
    static QUrl WebHost();
    static QUrl WebPage(const QString& path);
    // The player statistics page of a profile, its identifier percent-encoded.
    static QUrl PlayerStatsPage(const QString& uniqueID);
    // The dialogue box's line when a page could not be opened.
    static QString PageNotOpenedText(const QUrl& url);

    // The save dialog's starting point: the user's documents folder (else
    // the home folder) and a name from the date and time and the players.
    static QString SuggestedMoveListPath(const QDateTime& when, const QString& whiteName, const QString& blackName);
    static QString MoveListFilter();

    // Tests: the save dialog (given the owner, title, suggested path and
    // filter; the chosen file name or "" when cancelled).
    using SaveFileChooser = std::function<QString(QWidget* owner, const QString& title, const QString& suggested,
                                                  const QString& filter)>;
    static void SetSaveFileChooser(SaveFileChooser chooser);

private:
    void setStatus(bool awaiting, const char* procedure);
    // The line (and, when made, the label) for a status change.
    void showStatusChange(const UserProfile& me, const QString& words, bool made);
    void openPage(const QUrl& url);
    void connectEntry(const char* name, void (MenuCommands::*handler)());

    frmMain& m_form;
};

} // namespace hv
