/*
 * Turns the main window's menu entries into actions. MenuCommands is a QObject child of the form:
 * the constructor connects each entry it finds to one handler. Saving the move list builds its
 * suggested path and its text from the current match, asks for a file through a chooser that can
 * be swapped out, and writes the file whole. The status entries go through hv::WriteStatus, whose
 * callback reports the outcome only if this object, the profile and the lack of a match all still
 * hold. The help entries build page URLs on the configured web host and write a red line when a
 * page cannot be opened.
 */
#include "MenuCommands.h"

#include "ErrorBox.h"
#include "IPEcho.h"
#include "Game.h"
#include "LocalTime.h"
#include "ProfileManager.h"
#include "RichTextBox.h"
#include "Settings.h"
#include "Sound.h"
#include "StatusSettle.h"
#include "UrlOpener.h"
#include "UserProfile.h"
#include "WholeFile.h"
#include "frmContacts.h"
#include "frmMain.h"
#include "frmSplash.h"
#include "modMain.h"
#include "Wait.h"

#include <QAction>
#include <QDir>
#include <QStandardPaths>
#include <QFileDialog>
#include <QPointer>
#include <QUrlQuery>

namespace hv {

namespace {
// The source name shown in this file's error boxes.
const QString kSource = QStringLiteral("frmMain");

// A function-local static shared by every MenuCommands; it stays empty until SetSaveFileChooser is
// called.
MenuCommands::SaveFileChooser& saveFileChooser()
{
    static MenuCommands::SaveFileChooser f;
    return f;
}

// An installed chooser takes the place of the file dialog; an empty result means no file was
// chosen.
QString chooseSaveFile(QWidget* owner, const QString& title, const QString& suggested, const QString& filter)
{
    if (saveFileChooser())
        return saveFileChooser()(owner, title, suggested, filter);
    return QFileDialog::getSaveFileName(owner, title, suggested, filter);
}

// A player's name as part of a file name: no folder separator, no character
// that file systems or shells trip over, no leading dot, not too long.
QString fileNamePart(const QString& name)
{
    QString part;
    for (const QChar c : name) {
        // Any other character becomes an underscore, so "a/b:c" gives "a_b_c".
        const bool plain = c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_')
                           || c == QLatin1Char('.');
        part += plain ? c : QLatin1Char('_');
    }
    // simplified() collapses and trims whitespace and left(40) caps the length. Leading dots are
    // then stripped, so ".." ends up empty and becomes "_".
    part = part.simplified().left(40);
    while (part.startsWith(QLatin1Char('.')))
        part.remove(0, 1);
    return part.isEmpty() ? QStringLiteral("_") : part;
}
} // namespace

// An empty chooser brings the file dialog back.
void MenuCommands::SetSaveFileChooser(SaveFileChooser chooser) { saveFileChooser() = std::move(chooser); }

// As a child of the form it is deleted with the form, so m_form stays valid for its whole life.
MenuCommands::MenuCommands(frmMain& form) : QObject(&form), m_form(form)
{
    connectEntry("mMoveList", &MenuCommands::mMoveList_Click);
    connectEntry("mSelectIPAddress", &MenuCommands::mSelectIPAddress_Click);
    connectEntry("mContactList", &MenuCommands::mContactList_Click);
    connectEntry("mUserProfiles", &MenuCommands::mUserProfiles_Click);
    connectEntry("mUploadPhoto", &MenuCommands::mUploadPhoto_Click);
    connectEntry("mSounds", &MenuCommands::mSounds_Click);
    connectEntry("mOnline", &MenuCommands::mOnline_Click);
    connectEntry("mWaitForChallenge", &MenuCommands::mWaitForChallenge_Click);
    connectEntry("mAbout", &MenuCommands::mAbout_Click);
    connectEntry("mRulesOfChess", &MenuCommands::mRulesOfChess_Click);
    connectEntry("mFAQ", &MenuCommands::mFAQ_Click);
    connectEntry("mEtiquette", &MenuCommands::mEtiquette_Click);
    connectEntry("mWebsite", &MenuCommands::mWebsite_Click);
}

// An entry the form does not have is left unconnected, without any message.
void MenuCommands::connectEntry(const char* name, void (MenuCommands::*handler)())
{
    if (QAction* entry = m_form.MenuEntry(QLatin1String(name)))
        connect(entry, &QAction::triggered, this, handler);
}

// --- File > Save > MoveList

QByteArray MenuCommands::MoveListFileText(const QString& dateTime, const QString& whiteName, const QString& blackName,
                                          const QStringList& rows)
{
    // The layout: a date-time line, "White - X vs. Black - Y", " - Movelist - ", a blank line,
    // then one row per line. Every line ends in CR LF, and the result is encoded as UTF-8.
    const QString crlf = QStringLiteral("\r\n");
    QString text = dateTime + crlf + QStringLiteral("White - ") + whiteName + QStringLiteral(" vs. ")
                   + QStringLiteral("Black - ") + blackName + crlf + QStringLiteral(" - Movelist - ") + crlf + crlf;
    for (const QString& row : rows)
        text += row + crlf;
    return text.toUtf8();
}

QString MenuCommands::SuggestedMoveListPath(const QDateTime& when, const QString& whiteName, const QString& blackName)
{
    // Falls back to the home folder when there is no Documents folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    // The time format holds no colon. For white "A/B" the name reads "<date> <time> A_B vs
    // <black>.txt".
    const QString name = when.toString(QStringLiteral("yyyy-MM-dd HHmm")) + QLatin1Char(' ') + fileNamePart(whiteName)
                         + QStringLiteral(" vs ") + fileNamePart(blackName) + QStringLiteral(".txt");
    return QDir(folder).filePath(name);
}

QString MenuCommands::MoveListFilter() { return QStringLiteral("Text files (*.txt);;All files (*)"); }

void MenuCommands::mMoveList_Click()
{
    // Held locally so the match cannot vanish while the dialog is open.
    const std::shared_ptr<Game> game = gGame;
    if (!game)
        return; // the rows of a finished match are not saved
    // A single timestamp serves both the suggested file name and the file's first line.
    const QDateTime now = QDateTime::currentDateTime();
    const QString fileName =
        chooseSaveFile(&m_form, QStringLiteral("Save Move List"),
                       SuggestedMoveListPath(now, game->WhiteName(), game->BlackName()), MoveListFilter());
    if (fileName.isEmpty())
        return;
    // The rows are the lines of the on-screen move list, as shown.
    const QByteArray bytes = MoveListFileText(LocalDateText(now.date()) + QLatin1Char(' ') + LocalTimeText(now.time()),
                                              game->WhiteName(), game->BlackName(), m_form.lsvMoveList()->Lines());
    // Written whole or not at all: a failed save leaves an existing file as it was.
    QString error;
    switch (WriteWholeFile(fileName, bytes, &error, false)) {
    case WholeFileResult::Written: break;
    // A file that cannot be opened and a write that fails report different error numbers.
    case WholeFileResult::OpenFailed:
        ShowErrorBox(kSource, QStringLiteral("mMoveList_Click"), err::PathFileAccessError, error);
        break;
    case WholeFileResult::WriteFailed:
        ShowErrorBox(kSource, QStringLiteral("mMoveList_Click"), err::DeviceIOError, error);
        break;
    }
}

// --- Settings

void MenuCommands::mSelectIPAddress_Click()
{
    const hv::UserProfilePtr me = gMyProfile;
    if (!me)
        return;
    // Only a profile behind a firewall gets the address picker; any other profile gets a blue line
    // instead.
    if (me->BehindFirewall) {
        hv::ShowAddressPicker();
        return;
    }
    WriteMessageToRichTextBox(
        m_form.RichTextBox1(),
        QStringLiteral("The Current Active Profile ") + me->UniqueUserName +
            QStringLiteral(" is not behind a Firewall. It is not necessary to select an IP Address."),
        hv::colour::Blue);
}

void MenuCommands::mContactList_Click() { frmContacts::ShowContacts(); }

void MenuCommands::mUserProfiles_Click() { ShowProfileManager(&m_form); }

void MenuCommands::mUploadPhoto_Click()
{
    // Opens the player-stats page for the active profile's own identifier; with no profile,
    // nothing happens.
    const hv::UserProfilePtr me = gMyProfile;
    if (me)
        openPage(PlayerStatsPage(me->UniqueID));
}

// --- Options > Sounds

void MenuCommands::mSounds_Click()
{
    // The entry has already inverted its own check mark.
    if (QAction* entry = m_form.MenuEntry(QStringLiteral("mSounds")))
        gSoundsOn = entry->isChecked();
}

// --- Status

void MenuCommands::setStatus(bool awaiting, const char* procedure)
{
    const hv::UserProfilePtr me = gMyProfile;
    // No active profile: an error box names the menu procedure that asked.
    if (!me) {
        ShowErrorBox(kSource, QLatin1String(procedure), err::ObjectVariableNotSet, ObjectVariableNotSetText());
        return;
    }
    // During a match the status stays unchanged, silently.
    if (me->OnOffLineStatus == QLatin1String("Playing In A Match"))
        return;
    const QString words = awaiting ? QStringLiteral("Awaiting A Challenge") : QStringLiteral("Online");
    // The callback holds only a QPointer to this object and a weak_ptr to the profile. If either
    // is gone by the time it runs, nothing is shown.
    hv::WriteStatus(me, words, awaiting ? hv::sound::StatusAwaitingAChallenge : hv::sound::StatusOnline,
                    [self = QPointer<MenuCommands>(this), words, weak = std::weak_ptr<UserProfile>(me)](bool made) {
                        // A match set up meanwhile has its own status and label.
                        const hv::UserProfilePtr profile = weak.lock();
                        if (self && profile && !gGame)
                            self->showStatusChange(*profile, words, made);
                    });
}

void MenuCommands::showStatusChange(const UserProfile& me, const QString& words, bool made)
{
    if (made) {
        WriteMessageToRichTextBox(m_form.RichTextBox1(),
                                  QStringLiteral("Updated ") + me.UniqueUserName + QStringLiteral("'s status to ") +
                                      words + QLatin1Char('.'),
                                  hv::colour::Blue);
        // The label gets "Awaiting Challenge", shorter than the status words written to the
        // server.
        m_form.SetStatusText(words == QLatin1String("Online") ? QStringLiteral("Online")
                                                              : QStringLiteral("Awaiting Challenge"));
    } else {
        // A failed write leaves the label unchanged and writes a red line.
        WriteMessageToRichTextBox(m_form.RichTextBox1(),
                                  QStringLiteral("Could not update ") + me.UniqueUserName +
                                      QStringLiteral("'s status to ") + words + QLatin1Char('.'),
                                  hv::colour::Red);
    }
}

void MenuCommands::mOnline_Click() { setStatus(false, "mOnline_Click"); }

void MenuCommands::mWaitForChallenge_Click() { setStatus(true, "mWaitForChallenge_Click"); }

// --- Help

void MenuCommands::mAbout_Click()
{
    // A QPointer, because WA_DeleteOnClose deletes the splash if the user closes it during the
    // wait; it is closed here only if it still exists.
    QPointer<frmSplash> splash = new frmSplash();
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    hv::Wait(hv::WaitKind::Splash, 5);
    if (splash)
        splash->close();
}

QUrl MenuCommands::WebHost()
{
    // fromUserInput turns a bare host name from the settings into a full URL.
    return QUrl::fromUserInput(GetSettingText(setting::MainServerWebHost));
}

QUrl MenuCommands::WebPage(const QString& path)
{
    // The path replaces any path in the setting, and any query and fragment there are dropped.
    QUrl url = WebHost();
    url.setPath(path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QUrl MenuCommands::PlayerStatsPage(const QString& uniqueID)
{
    QUrl url = WebPage(QStringLiteral("/scripts/playerstats.asp"));
    QUrlQuery query;
    // Every character that is not plainly safe in a query value is encoded,
    // the identifier's braces too.
    query.addQueryItem(QStringLiteral("PlayerUniqueID"), QString::fromLatin1(QUrl::toPercentEncoding(uniqueID)));
    url.setQuery(query);
    return url;
}

void MenuCommands::mRulesOfChess_Click() { openPage(WebPage(QStringLiteral("/rules.htm"))); }

void MenuCommands::mFAQ_Click() { openPage(WebPage(QStringLiteral("/scripts/hv_faq.asp"))); }

void MenuCommands::mEtiquette_Click() { openPage(WebPage(QStringLiteral("/etiquette.htm"))); }

void MenuCommands::mWebsite_Click() { openPage(WebHost()); }

QString MenuCommands::PageNotOpenedText(const QUrl& url)
{
    // toDisplayString shows the address in readable form, without percent-encoding where that is
    // possible.
    return QStringLiteral("The web page ") + url.toDisplayString() + QStringLiteral(" could not be opened.");
}

void MenuCommands::openPage(const QUrl& url)
{
    // With no web host or no browser the command would otherwise do nothing
    // visible: one line says which page it was.
    if (!OpenUrl(url))
        WriteMessageToRichTextBox(m_form.RichTextBox1(), PageNotOpenedText(url), hv::colour::Red);
}

} // namespace hv
