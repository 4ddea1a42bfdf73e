/*
 * Browses and edits the local profiles held by gUserProfiles. The window has two modes. In
 * Browsing, it pages through the profiles by position and shows one at a time. In Adding, it
 * clears the boxes for a new profile. setMode switches the enabled state of every button and the
 * matching keyboard action together, so keys and plates always agree. Each click handler goes
 * through runCommand, which ignores clicks while another command runs and turns std::exception
 * into an error box. Statistics come from the profile and may wait on the server. Status and
 * address are shown only for the active profile and are refreshed whenever the window is
 * activated.
 */
#include "frmUserProfiles.h"

#include "DialogControls.h"
#include "ErrorBox.h"
#include "MessageService.h"
#include "ProfileDisplay.h"
#include "Twips.h"
#include "UserProfiles.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QScreen>

using hv::ImageButton;

namespace {
// The source name given to every error box from this dialog.
const QString kSource = QStringLiteral("frmUserProfiles");

struct BoxLayout {
    const char* field;   // the UserProfile member, "UniqueUserName"
    const char* caption; // "User Name"
    int maxLength;
    // All positions are in twips, converted by the hv helpers.
    int captionLeft, left, top, width, height;
};

// In tab order, which follows the layout: down the left column (user name,
// password, first and last name, age, sex, home page, employment, the e-mail
// addresses), then down the right one (city, state/prov, country, additional
// info).
const BoxLayout kBoxes[] = {
    {"UniqueUserName", "User Name", 30, 120, 1560, 360, 2535, 285},
    {"Password", "Password", 10, 120, 1560, 720, 2535, 285},
    {"FirstName", "First Name", 20, 120, 1560, 1080, 2535, 285},
    {"LastName", "Last Name", 20, 120, 1560, 1440, 2535, 285},
    {"Age", "Age", 3, 360, 1320, 2160, 495, 285},
    {"Sex", "Sex", 1, 360, 1440, 2520, 375, 285},
    {"HomePage", "Home Page", 50, 120, 1440, 3240, 2655, 285},
    {"Employment", "Employment", 30, 120, 1440, 3600, 2655, 285},
    {"Email1", "Email1", 30, 120, 1440, 3960, 2655, 285},
    {"Email2", "Email2", 30, 120, 1440, 4320, 2655, 285},
    {"City", "City", 30, 4320, 6000, 0, 2295, 285},
    {"StateProv", "State/Prov", 20, 4320, 6000, 360, 2295, 285},
    {"Country", "Country", 30, 4320, 6000, 720, 2295, 285},
    {"AdditionalInfo", "Additional Info", 150, 4320, 6000, 1080, 2295, 915},
};

// name becomes the plate's objectName and its key in m_buttons. command is the matching action's
// objectName in m_actions.
struct ButtonSpec {
    const char* name;    // "imgSave"
    const char* caption; // drawn on the plate, "&" before the key letter
    const char* command; // the keyboard action, "cmdSave"; none for the arrows
    int left, top, width, height;
};

// setMode and Form_Load look up plates and actions by these names, so a renamed entry must also be
// renamed in their tables.
const ButtonSpec kButtons[] = {
    {"imgCancel", "&Cancel", "cmdCancel", 1680, 6960, 1050, 375},
    {"imgDelete", "&Delete", "cmdDelete", 2760, 6960, 1050, 375},
    {"imgAddNew", "&Add New", "cmdAddNewProfile", 3840, 6960, 1050, 375},
    {"imgUpdate", "&Update", "cmdUpdate", 4920, 6960, 1050, 375},
    {"imgSave", "&Save", "cmdSave", 6000, 6960, 1050, 375},
    {"imgExit", "E&xit", "cmdExit", 7080, 6960, 1050, 375},
    // Wider than the other plates, so that its longer caption reads whole.
    {"imgSetCurrent", "Set Curren&t", "cmdSetCurrent", 120, 6000, 1335, 375},
    {"picPrevious", "<< Previous", nullptr, 120, 7440, 1080, 405},
    {"picNext", "Next >>", nullptr, 7440, 7440, 1080, 405},
};

// Shown each time add mode opens, including when Cancel reopens it.
const QString kAddModeText = QStringLiteral("User Name, Password and Email fields are required for a new profile.");
} // namespace

// The order matters: setMode, called from Form_Load, looks up both the plates and the actions, so
// both must be built first.
frmUserProfiles::frmUserProfiles(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmUserProfiles"));
    setWindowTitle(QStringLiteral("Halvoren - Player Profiles"));
    setFixedSize(ClientSize());
    hv::UseDarkPalette(this);
    buildControls();
    buildKeyboard();
    // Places the dialog's centre on the centre of the primary screen's available area. The dialog
    // is not moved when there is no screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    Form_Load();
}

frmUserProfiles::~frmUserProfiles() = default;

QSize frmUserProfiles::ClientSize() { return QSize(hv::Px(8610), hv::Px(7995)); }

QString frmUserProfiles::MessageText() const { return m_lblMessageDisplay->text(); }

void frmUserProfiles::buildControls()
{
    QWidget* previous = nullptr;
    for (const BoxLayout& place : kBoxes) {
        const QString field = QString::fromLatin1(place.field);
        hv::MakeCaption(this, QString::fromLatin1(place.caption), place.captionLeft, place.top,
                        place.left - place.captionLeft - 60);
        QLineEdit* box = hv::MakeTextBox(this, QStringLiteral("txt") + field, place.maxLength, place.left, place.top,
                                         place.width, place.height);
        // The password box masks its text like the confirmation box below it. DisplayProfileOnForm
        // always empties it.
        if (field == QLatin1String("Password"))
            box->setEchoMode(QLineEdit::Password);
        m_boxes.insert(field, box);
        if (previous)
            setTabOrder(previous, box);
        previous = box;
    }

    // Limited to 10 characters, the same limit as the Password box.
    m_txtConfirmPassword = hv::MakeTextBox(this, QStringLiteral("txtConfirmPassword"), 10, 1560, 6120, 1335);
    m_txtConfirmPassword->setEchoMode(QLineEdit::Password);

    m_chkBehindFirewall = new QCheckBox(QStringLiteral("Firewall /Router"), this);
    m_chkBehindFirewall->setObjectName(QStringLiteral("chkBehindFirewall"));
    m_chkBehindFirewall->setGeometry(hv::TwipsRect(240, 6480, 2400, 285));
    // Only the user's own clicks give the notice; the dialog setting the box does not.
    connect(m_chkBehindFirewall, &QCheckBox::clicked, this, &frmUserProfiles::chkBehindFirewall_Click);
    // The confirmation box and the firewall box stand under the left
    // column: they follow Email2, and the right column follows them.
    QWidget* email2 = m_boxes.value(QStringLiteral("Email2"));
    QWidget* city = m_boxes.value(QStringLiteral("City"));
    // setTabOrder moves the second widget after the first. That breaks the Email2 → City link made
    // by the loop and inserts these two between them.
    setTabOrder(email2, m_txtConfirmPassword);
    setTabOrder(m_txtConfirmPassword, m_chkBehindFirewall);
    setTabOrder(m_chkBehindFirewall, city);

    hv::MakeCaption(this, QStringLiteral("Date Created"), 120, 0, 1380);
    m_lblDateCreated = hv::MakeValueLabel(this, QStringLiteral("lblDateCreated"), 1440, 0, 2655);
    hv::MakeCaption(this, QStringLiteral("Status"), 120, 5040, 1300);
    m_lblOnOffLineStatus = hv::MakeValueLabel(this, QStringLiteral("lblOnOffLineStatus"), 1440, 5040, 2655);
    hv::MakeCaption(this, QStringLiteral("Current IP Address"), 120, 5400, 1800);
    m_lblCurrentIPAddress = hv::MakeValueLabel(this, QStringLiteral("lblCurrentIPAddress"), 1920, 5400, 2175);

    // Same layout as the view window: rows 360 twips apart from 2400, and labels in
    // StatisticFields order so texts can be paired by index.
    int top = 2400;
    for (const hv::StatisticField& f : hv::StatisticFields()) {
        hv::MakeCaption(this, QString::fromLatin1(f.caption), 4560, top, 2160);
        m_statistics << hv::MakeValueLabel(this, QString::fromLatin1(f.name), 6720, top, 1770);
        top += 360;
    }

    for (const ButtonSpec& place : kButtons) {
        auto* button = new ImageButton(QString::fromLatin1(place.caption), QString::fromLatin1(place.name), this);
        button->setGeometry(hv::TwipsRect(place.left, place.top, place.width, place.height));
        // Keyed by the objectName that the plate carries, which is the name field of kButtons.
        m_buttons.insert(button->objectName(), button);
    }
    connect(m_buttons[QStringLiteral("imgCancel")], &QAbstractButton::clicked, this, &frmUserProfiles::imgCancel_Click);
    connect(m_buttons[QStringLiteral("imgDelete")], &QAbstractButton::clicked, this, &frmUserProfiles::imgDelete_Click);
    connect(m_buttons[QStringLiteral("imgAddNew")], &QAbstractButton::clicked, this, &frmUserProfiles::imgAddNew_Click);
    connect(m_buttons[QStringLiteral("imgUpdate")], &QAbstractButton::clicked, this, &frmUserProfiles::imgUpdate_Click);
    connect(m_buttons[QStringLiteral("imgSave")], &QAbstractButton::clicked, this, &frmUserProfiles::imgSave_Click);
    connect(m_buttons[QStringLiteral("imgExit")], &QAbstractButton::clicked, this, &frmUserProfiles::imgExit_Click);
    connect(m_buttons[QStringLiteral("imgSetCurrent")], &QAbstractButton::clicked, this,
            &frmUserProfiles::imgSetCurrent_Click);
    connect(m_buttons[QStringLiteral("picPrevious")], &QAbstractButton::clicked, this,
            &frmUserProfiles::picPrevious_Click);
    connect(m_buttons[QStringLiteral("picNext")], &QAbstractButton::clicked, this, &frmUserProfiles::picNext_Click);

    // The client area ends 45 twips above the line's full height.
    m_lblMessageDisplay = new QLabel(this);
    // The messages carry user names: shown as they are, never as markup.
    m_lblMessageDisplay->setTextFormat(Qt::PlainText);
    m_lblMessageDisplay->setObjectName(QStringLiteral("lblMessageDisplay"));
    // The label's bottom edge is at 7440 + 555 = 7995 twips, the client height.
    m_lblMessageDisplay->setGeometry(hv::TwipsRect(1200, 7440, 6225, 555));
    m_lblMessageDisplay->setAlignment(Qt::AlignCenter);
    m_lblMessageDisplay->setWordWrap(true);
}

void frmUserProfiles::buildKeyboard()
{
    // Each entry pairs an action name with its Alt key and a pointer to the member function it
    // calls.
    const struct {
        const char* name;
        QKeySequence key;
        void (frmUserProfiles::*handler)();
    } commands[] = {
        {"cmdAddNewProfile", QKeySequence(Qt::ALT | Qt::Key_A), &frmUserProfiles::cmdAddNewProfile_Click},
        {"cmdUpdate", QKeySequence(Qt::ALT | Qt::Key_U), &frmUserProfiles::cmdUpdate_Click},
        {"cmdSave", QKeySequence(Qt::ALT | Qt::Key_S), &frmUserProfiles::cmdSave_Click},
        {"cmdDelete", QKeySequence(Qt::ALT | Qt::Key_D), &frmUserProfiles::cmdDelete_Click},
        {"cmdExit", QKeySequence(Qt::ALT | Qt::Key_X), &frmUserProfiles::cmdExit_Click},
        {"cmdCancel", QKeySequence(Qt::ALT | Qt::Key_C), &frmUserProfiles::cmdCancel_Click},
        {"cmdSetCurrent", QKeySequence(Qt::ALT | Qt::Key_T), &frmUserProfiles::cmdSetCurrent_Click},
    };
    for (const auto& c : commands) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(c.name));
        action->setShortcut(c.key);
        // WindowShortcut lets the keys work from any control in the dialog, not only a focused
        // button.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, c.handler);
        addAction(action);
        // Stored by name so that setMode and keyPressEvent can enable, check and trigger each
        // action.
        m_actions.insert(action->objectName(), action);
    }
}

// ---------------------------------------------------------------- modes and lines

void frmUserProfiles::setMode(Mode mode)
{
    // Stored first; RefreshPresence reads it to stay out of add mode.
    m_mode = mode;
    // Cancel and Save are on only while adding; every other plate and key is on only while
    // browsing. Exit is therefore off in add mode, and Esc cancels instead.
    const bool browsing = mode == Mode::Browsing;
    const bool adding = mode == Mode::Adding;
    const struct {
        const char* button;
        const char* command;
        bool on;
    } states[] = {
        {"imgSetCurrent", "cmdSetCurrent", browsing}, {"imgCancel", "cmdCancel", adding},
        {"imgDelete", "cmdDelete", browsing},         {"imgAddNew", "cmdAddNewProfile", browsing},
        {"imgSave", "cmdSave", adding},               {"imgUpdate", "cmdUpdate", browsing},
        {"imgExit", "cmdExit", browsing},             {"picPrevious", nullptr, browsing},
        {"picNext", nullptr, browsing},
    };
    // The keyboard follows the buttons: a command is never reachable in a mode
    // whose button is off.
    for (const auto& s : states) {
        // operator[] is used, so a name that is not in the map would insert a null pointer here.
        m_buttons[QString::fromLatin1(s.button)]->setEnabled(s.on);
        if (s.command)
            m_actions[QString::fromLatin1(s.command)]->setEnabled(s.on);
    }
    // Every mode change empties and hides the confirmation box.
    hideConfirmPassword();
}

void frmUserProfiles::hideConfirmPassword()
{
    // A typed password never stays behind in a hidden box.
    m_txtConfirmPassword->clear();
    m_txtConfirmPassword->hide();
}

void frmUserProfiles::showMessage(const QString& text)
{
    // Each message, even a repeated one, also goes out through MessageDisplayed.
    m_lblMessageDisplay->setText(text);
    emit MessageDisplayed(text);
}

void frmUserProfiles::showPosition(const hv::UserProfilePtr& profile)
{
    // Shows "Profile 3" for the third position and "Profile 0" for no profile or one with no
    // position.
    showMessage(QStringLiteral("Profile ") + QString::number(profile ? profile->GetUserProfileIndex() : 0));
}

// A profile is active when it is the very object in gMyProfile or shares its position. Position 0
// never matches, so two profiles without a position are not taken as the same.
bool frmUserProfiles::isActive(const hv::UserProfilePtr& profile) const
{
    if (!profile || !gMyProfile)
        return false;
    if (profile == gMyProfile)
        return true;
    const int position = profile->GetUserProfileIndex();
    return position != 0 && position == gMyProfile->GetUserProfileIndex();
}

// Resets only the groups asked for: statistics to the texts for no profile, presence to "Offline"
// and "-".
void frmUserProfiles::showDefaults(bool statistics, bool presence)
{
    if (statistics) {
        const QStringList texts = hv::StatisticTexts(nullptr);
        for (int i = 0; i < m_statistics.size(); ++i)
            m_statistics[i]->setText(texts.value(i));
    }
    if (presence) {
        m_lblOnOffLineStatus->setText(QStringLiteral("Offline"));
        m_lblCurrentIPAddress->setText(QStringLiteral("-"));
    }
}

// Works as a re-entrancy guard. If a command lets events run while it waits, a second click
// arrives with m_running at 1 and is dropped.
void frmUserProfiles::runCommand(const QString& handler, const std::function<void()>& command)
{
    // A command that waits for the main server lets other clicks run: they
    // are ignored meanwhile, and the dialog cannot be closed under it.
    if (m_running > 0)
        return;
    ++m_running;
    try {
        command();
    } catch (const std::exception& e) {
        // Only std::exception is caught. Its message is shown in the error box, and the command's
        // partial effects remain.
        hv::ShowErrorBox(kSource, handler, hv::err::InvalidProcedureCall, QString::fromLocal8Bit(e.what()));
    }
    --m_running;
}

// ---------------------------------------------------------------- opening and showing

void frmUserProfiles::Form_Load()
{
    hideConfirmPassword();
    setMode(Mode::Browsing);
    // Update starts off after the first setMode. The second setMode below turns it back on only
    // once a profile is shown, so it stays off on the early returns.
    m_buttons[QStringLiteral("imgUpdate")]->setEnabled(false);
    m_actions[QStringLiteral("cmdUpdate")]->setEnabled(false);
    // The dialog opens on the active profile.
    m_displayed = gMyProfile;
    // With no active profile, the dialog goes straight to add mode, provided the profile limit
    // allows it.
    if (!m_displayed) {
        addNew();
        return;
    }
    if (!gUserProfiles) {
        hv::ShowErrorBox(kSource, QStringLiteral("Form_Load"), hv::NotSetError());
        return;
    }
    setMode(Mode::Browsing);
    DisplayProfileOnForm(m_displayed);
    showPosition(m_displayed);
}

void frmUserProfiles::DisplayProfileOnForm(const hv::UserProfilePtr& profile)
{
    if (!profile) {
        hv::ShowErrorBox(kSource, QStringLiteral("DisplayProfileOnForm"), hv::NotSetError());
        return;
    }
    const hv::WaitCursor wait;
    const hv::UserProfilePtr p = profile; // statistics below wait for the server
    m_lblDateCreated->setText(hv::DateCreatedDisplay(p->DateCreated));
    hv::ShowProfileTexts(m_boxes, *p);
    // The stored password is a verifier and is never shown: the box stays
    // empty, and Update keeps the stored password while it is empty.
    m_boxes[QStringLiteral("Password")]->clear();
    m_chkBehindFirewall->setChecked(p->BehindFirewall);

    // The || short-circuits, so the server is asked only when the statistics are not already
    // loaded.
    const bool read = p->HaveRankAndStatsLoaded || p->GetRankAndStats();
    if (read) {
        const QStringList texts = hv::StatisticTexts(p.get());
        for (int i = 0; i < m_statistics.size(); ++i)
            m_statistics[i]->setText(texts.value(i));
    } else {
        // The user name is included in the message as plain text, since the label does not parse
        // markup.
        showMessage(QStringLiteral("Unable to retrieve Rank and Stats for ") + p->UniqueUserName + QStringLiteral("."));
        // Only the statistics are reset here; showPresence below sets the status and address.
        showDefaults(true, false);
    }
    showPresence(p);
}

void frmUserProfiles::showPresence(const hv::UserProfilePtr& p)
{
    // The active profile's own status and address, as they are now; a
    // profile that holds none yet (never logged on) shows the defaults.
    if (isActive(p)) {
        // Blank or space-only values fall back to the defaults, so "  " shows as "Offline".
        const QString status = p->OnOffLineStatus.trimmed();
        const QString address = p->CurrentIPAddress.trimmed();
        m_lblOnOffLineStatus->setText(status.isEmpty() ? QStringLiteral("Offline") : status);
        m_lblCurrentIPAddress->setText(address.isEmpty() ? QStringLiteral("-") : address);
    } else {
        showDefaults(false, true);
    }
}

void frmUserProfiles::RefreshPresence()
{
    // Does nothing in add mode, so the defaults shown for a new profile are not overwritten.
    if (m_mode == Mode::Browsing && m_displayed)
        showPresence(m_displayed);
}

void frmUserProfiles::changeEvent(QEvent* event)
{
    // Status and address change outside the dialog (the Status menu, the
    // address picker, a match): shown afresh whenever the dialog is activated.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        RefreshPresence();
    QDialog::changeEvent(event);
}

// ---------------------------------------------------------------- paging

void frmUserProfiles::picNext_Click() { runCommand(QStringLiteral("picNext_Click"), [this] { next(); }); }
// The paging plates exist only in browsing mode, and both go through runCommand because showing a
// profile may wait for statistics.
void frmUserProfiles::picPrevious_Click()
{
    runCommand(QStringLiteral("picPrevious_Click"), [this] { previous(); });
}

void frmUserProfiles::next()
{
    if (!gUserProfiles)
        return;
    const QVector<hv::UserProfilePtr> profiles = gUserProfiles->Profiles();
    // GetUserProfileIndex is treated as the 1-based position in Profiles(), so at(position) is the
    // next profile. For example, with three profiles and position 2, it shows at(2), "Profile 3".
    // With no displayed profile, position 0 shows the first.
    const int position = m_displayed ? m_displayed->GetUserProfileIndex() : 0;
    // At the last position, for example 3 of 3, nothing changes and no message is shown.
    if (position >= profiles.size())
        return;
    m_displayed = profiles.at(position);
    DisplayProfileOnForm(m_displayed);
    showPosition(m_displayed);
}

void frmUserProfiles::previous()
{
    if (!gUserProfiles)
        return;
    const QVector<hv::UserProfilePtr> profiles = gUserProfiles->Profiles();
    const int position = m_displayed ? m_displayed->GetUserProfileIndex() : 0;
    // Positions 0 and 1 have nothing before them. From position 3, at(1) gives the second profile.
    if (position <= 1)
        return;
    m_displayed = profiles.at(position - 2);
    DisplayProfileOnForm(m_displayed);
    showPosition(m_displayed);
}

// ---------------------------------------------------------------- add mode, cancel, exit

void frmUserProfiles::imgAddNew_Click()
{
    runCommand(QStringLiteral("imgAddNew_Click"), [this] { addNew(); });
}
void frmUserProfiles::cmdAddNewProfile_Click()
{
    runCommand(QStringLiteral("cmdAddNewProfile_Click"), [this] { addNew(); });
}

void frmUserProfiles::addNew()
{
    // The limit is checked only when the profile list exists. At the limit, a note is shown and
    // the mode and controls stay as they were.
    if (gUserProfiles && gUserProfiles->Profiles().size() >= UserProfiles::kMaxProfiles) {
        hv::MessageService::information(QStringLiteral("The maximum number of profiles on this machine is ")
                                        + QString::number(UserProfiles::kMaxProfiles) + QStringLiteral("."));
        return;
    }
    setMode(Mode::Adding);
    // The start time is kept in m_addModeTime and shown as the creation date.
    m_addModeTime = QDateTime::currentDateTime();
    m_lblDateCreated->setText(hv::DateTimeDisplay(m_addModeTime));
    showDefaults(true, true);
    // setChecked does not emit clicked, so no firewall notice appears here.
    m_chkBehindFirewall->setChecked(true);
    // std::as_const keeps the QMap from detaching for a non-const iteration. All the boxes are
    // cleared, the password box included.
    for (QLineEdit* box : std::as_const(m_boxes))
        box->clear();
    showMessage(kAddModeText);
}

void frmUserProfiles::imgCancel_Click()
{
    runCommand(QStringLiteral("imgCancel_Click"), [this] { cancel(); });
}
void frmUserProfiles::cmdCancel_Click()
{
    runCommand(QStringLiteral("cmdCancel_Click"), [this] { cancel(); });
}

void frmUserProfiles::cancel()
{
    // With no profile to return to, cancel reopens add mode and restarts its time.
    if (!m_displayed) {
        addNew();
        return;
    }
    setMode(Mode::Browsing);
    // Redisplaying discards whatever was typed and reads the stored profile again.
    DisplayProfileOnForm(m_displayed);
    showPosition(m_displayed);
}

// Closing is refused while a command is at work (closeEvent).
void frmUserProfiles::imgExit_Click() { close(); }
// Like the plate, this goes through close(), so closeEvent can refuse it.
void frmUserProfiles::cmdExit_Click() { close(); }

void frmUserProfiles::chkBehindFirewall_Click()
{
    // The notice depends on the state the box has after the click.
    if (m_chkBehindFirewall->isChecked())
        showMessage(QStringLiteral("You have changed your Firewall setting. Your IP Address is found again when "
                                   "you Save or Update."));
    else
        showMessage(QStringLiteral("If you are unsure if you are behind a Firewall/Router, please leave this "
                                   "setting enabled - Disable if playing a game on a LAN."));
}

// ---------------------------------------------------------------- keyboard and closing

void frmUserProfiles::keyPressEvent(QKeyEvent* event)
{
    // Triggers the named action only if it is enabled and reports whether it ran. This is how
    // Enter and Esc follow the current mode.
    auto run = [this](const char* name) {
        QAction* action = m_actions.value(QString::fromLatin1(name));
        if (action && action->isEnabled()) {
            action->trigger();
            return true;
        }
        return false;
    };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Only a plain Enter, or the keypad Enter, is taken. With other modifiers, such as
        // Shift+Enter, the key goes on to QDialog's own handling.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            // Saves while adding; otherwise updates while browsing if Update is enabled.
            if (!run("cmdSave"))
                run("cmdUpdate");
            return;
        }
        break;
    case Qt::Key_Escape:
        // Esc is always consumed here, so QDialog's default Esc-to-reject never runs. It cancels
        // while adding and exits while browsing.
        if (!run("cmdCancel"))
            run("cmdExit");
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void frmUserProfiles::closeEvent(QCloseEvent* event)
{
    // A command waiting for the main server still needs the dialog.
    if (m_running > 0) {
        // Ignoring the close keeps the dialog alive for the running command; the user has to close
        // again afterwards.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void frmUserProfiles::reject()
{
    // reject() hides the dialog without a close event, so it needs the same guard as closeEvent.
    if (m_running > 0)
        return;
    QDialog::reject();
}
