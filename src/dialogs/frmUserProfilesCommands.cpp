// The profile manager's commands that change stored profiles or the active
// profile: Save, Update, Delete and Set current.
#include "frmUserProfiles.h"

#include "ContactFileName.h"
#include "ContactList.h"
#include "DialogControls.h"
#include "ErrorBox.h"
#include "GUID.h"
#include "IPEcho.h"
#include "Game.h"
#include "MainSurface.h"
#include "ProfileActivation.h"
#include "ProfileChecks.h"
#include "UserProfiles.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>

namespace {
const QString kSource = QStringLiteral("frmUserProfiles");

void objectNotSet(const QString& handler)
{
    hv::ShowErrorBox(kSource, handler, hv::NotSetError());
}
} // namespace

// Busy mode for the life of the object. Whatever way the command ends, the
// buttons do not stay off: a command still in busy mode at its end returns to
// the mode given (adding for Save, browsing for the others).
class frmUserProfiles::BusyScope {
public:
    BusyScope(frmUserProfiles* dialog, Mode after) : m_dialog(dialog), m_after(after) { dialog->setMode(Mode::Busy); }
    ~BusyScope()
    {
        if (m_dialog->m_mode == Mode::Busy)
            m_dialog->setMode(m_after);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    frmUserProfiles* m_dialog;
    Mode m_after;
};

// ---------------------------------------------------------------- handlers

void frmUserProfiles::imgSave_Click()
{
    runCommand(QStringLiteral("imgSave_Click"), [this] { save(QStringLiteral("imgSave_Click")); });
}
void frmUserProfiles::cmdSave_Click()
{
    runCommand(QStringLiteral("cmdSave_Click"), [this] { save(QStringLiteral("cmdSave_Click")); });
}
void frmUserProfiles::imgUpdate_Click()
{
    runCommand(QStringLiteral("imgUpdate_Click"), [this] { update(QStringLiteral("imgUpdate_Click")); });
}
void frmUserProfiles::cmdUpdate_Click()
{
    runCommand(QStringLiteral("cmdUpdate_Click"), [this] { update(QStringLiteral("cmdUpdate_Click")); });
}
void frmUserProfiles::imgDelete_Click() { runCommand(QStringLiteral("imgDelete_Click"), [this] { deleteProfile(); }); }
void frmUserProfiles::cmdDelete_Click() { runCommand(QStringLiteral("cmdDelete_Click"), [this] { deleteProfile(); }); }
void frmUserProfiles::imgSetCurrent_Click()
{
    runCommand(QStringLiteral("imgSetCurrent_Click"), [this] { setCurrent(); });
}
void frmUserProfiles::cmdSetCurrent_Click()
{
    runCommand(QStringLiteral("cmdSetCurrent_Click"), [this] { setCurrent(); });
}

// ---------------------------------------------------------------- the form

bool frmUserProfiles::checkForm(const hv::UserProfilePtr& updated)
{
    const QString name = m_boxes[QStringLiteral("UniqueUserName")]->text().trimmed();
    if (name.isEmpty()) {
        showMessage(QStringLiteral("Please enter a User Name up to 30 chrs."));
        return false;
    }
    const QString password = m_boxes[QStringLiteral("Password")]->text();
    // An empty box on Update keeps the stored password (the box never shows it).
    const bool keepsPassword = updated && password.isEmpty() && !updated->Password.isEmpty();
    if (!keepsPassword && password.trimmed().isEmpty()) {
        showMessage(QStringLiteral("Please enter a Password up to 10 chrs."));
        return false;
    }
    if (!updated && m_boxes[QStringLiteral("Email1")]->text().trimmed().isEmpty()) {
        showMessage(QStringLiteral("Please enter an email address."));
        return false;
    }
    if (!hv::UserNameAllowed(name)) {
        showMessage(hv::UserNameRefusedText());
        return false;
    }
    for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it) {
        // The password is stored as a verifier only, never as a field of the line.
        if (it.key() != QLatin1String("Password") && !hv::FieldAllowed(it.value()->text())) {
            showMessage(hv::FieldRefusedText());
            return false;
        }
    }
    return true;
}

void frmUserProfiles::writeFormInto(UserProfile& profile) const
{
    auto text = [this](const char* field) { return m_boxes[QString::fromLatin1(field)]->text(); };
    profile.UniqueUserName = text("UniqueUserName").trimmed();
    const QString password = text("Password");
    if (!password.isEmpty())
        profile.SetPassword(password);
    profile.FirstName = text("FirstName");
    profile.LastName = text("LastName");
    profile.Age = text("Age");
    profile.Sex = text("Sex");
    profile.HomePage = text("HomePage");
    profile.Employment = text("Employment");
    profile.Email1 = text("Email1").trimmed();
    profile.Email2 = text("Email2").trimmed();
    profile.City = text("City");
    profile.StateProv = text("StateProv");
    profile.Country = text("Country");
    profile.AdditionalInfo = text("AdditionalInfo");
    profile.BehindFirewall = m_chkBehindFirewall->isChecked();
}

// ---------------------------------------------------------------- Save

void frmUserProfiles::save(const QString& handler)
{
    if (!checkForm(nullptr))
        return;
    // Busy from before the name check, so a second Save cannot start while
    // the first waits for the main server.
    const BusyScope busy(this, Mode::Adding);
    const hv::WaitCursor wait;
    if (!gUserProfiles) {
        objectNotSet(handler);
        return;
    }
    const QString name = m_boxes[QStringLiteral("UniqueUserName")]->text().trimmed();
    const int taken = hv::CountPlayersNamed(name, QString(), kSource, handler);
    if (taken < 0)
        return;
    if (taken > 0) {
        showMessage(QStringLiteral("The User Name you have selected is already taken.  Please select another."));
        return;
    }

    auto profile = std::make_shared<UserProfile>();
    profile->UniqueID = CreateGUID();
    if (profile->UniqueID.isEmpty()) {
        showMessage(QStringLiteral("The new profile could not be saved. "));
        return;
    }
    profile->DateCreated = m_addModeTime.toUTC();
    writeFormInto(*profile);

    // A profile whose row could not be inserted is not kept on this machine
    // (it could never log on): the form stays in add mode with what was typed.
    if (!gUserProfiles->AddNew(profile)) {
        showMessage(QStringLiteral("The new profile could not be saved. "));
        return;
    }
    setMode(Mode::Browsing);
    m_displayed = profile;
    if (!gMyProfile)
        gMyProfile = profile;
    DisplayProfileOnForm(profile);
    showMessage(QStringLiteral("The new profile for ") + profile->UniqueUserName
                + QStringLiteral(" has been saved successfully."));
}

// ---------------------------------------------------------------- Update

void frmUserProfiles::update(const QString& handler)
{
    // The form is written into the profile it shows, never into another one.
    const hv::UserProfilePtr target = m_displayed;
    if (!target || !gUserProfiles) {
        objectNotSet(handler);
        return;
    }
    if (!checkForm(target))
        return;
    const BusyScope busy(this, Mode::Browsing);
    const hv::WaitCursor wait;
    const QString oldName = target->UniqueUserName;
    const QString newName = m_boxes[QStringLiteral("UniqueUserName")]->text().trimmed();
    if (newName != oldName) {
        const int taken = hv::CountPlayersNamed(newName, target->UniqueID, kSource, handler);
        if (taken < 0)
            return;
        if (taken > 0) {
            showMessage(QStringLiteral("The User Name you have selected is already taken.  Please select another."));
            return;
        }
    }
    const bool firewallBefore = target->BehindFirewall;
    writeFormInto(*target);
    // The active profile's address follows a changed Firewall/Router setting
    // at once: the listen address without one, the echo's reply or the
    // picker's choice with one. The rows below carry it.
    if (target == gMyProfile && target->BehindFirewall != firewallBefore)
        hv::FindAdvertisedAddress(target->BehindFirewall, target->CurrentIPAddress);
    const bool ok = gUserProfiles->Update(target);
    if (newName != oldName)
        renameContactFile(target, oldName, newName, handler);
    setMode(Mode::Browsing);
    m_displayed = target;
    DisplayProfileOnForm(target);
    if (ok)
        showMessage(QStringLiteral("The profile for ") + target->UniqueUserName
                    + QStringLiteral(" has been updated successfully."));
    else
        showMessage(QStringLiteral("The profile could not be updated. "));
}

bool frmUserProfiles::renameContactFile(const hv::UserProfilePtr& target, const QString& oldName,
                                        const QString& newName, const QString& handler)
{
    const QString oldPath = hv::ContactFilePath(oldName);
    const QString newPath = hv::ContactFilePath(newName);
    if (oldPath == newPath)
        return true;
    // Another local profile (of another main server) may have either name:
    // its contact file is its own. Under a new name that is another's, the
    // profile shares that list from its next log-on, and its own stays under
    // the old name (the list in use goes on saving there until then).
    const bool newIsOthers = gUserProfiles && gUserProfiles->ContactFileUsedByOther(newName, target);
    const bool oldIsShared = gUserProfiles && gUserProfiles->ContactFileUsedByOther(oldName, target);
    if (newIsOthers)
        return true;
    // The contact list in use follows its file.
    if (gContactList && gContactList->fileName() == oldPath)
        gContactList->setFileName(newPath);
    if (!QFile::exists(oldPath))
        return true;
    // A file under the new name belongs to no local profile: it is left over
    // from a profile deleted elsewhere.
    if (QFile::exists(newPath))
        QFile::remove(newPath);
    if (oldIsShared ? QFile::copy(oldPath, newPath) : QFile::rename(oldPath, newPath))
        return true;
    hv::ShowErrorBox(kSource, handler, hv::err::PathFileAccessError, QStringLiteral("Path/File access error"));
    if (gContactList && gContactList->fileName() == newPath)
        gContactList->setFileName(oldPath);
    return false;
}

// ---------------------------------------------------------------- Delete

void frmUserProfiles::deleteProfile()
{
    const hv::UserProfilePtr target = m_displayed;
    if (!target || !gUserProfiles)
        return;
    if (isActive(target)) {
        showMessage(QStringLiteral("The profile you are trying to delete is currently ACTIVE.  To delete a profile, "
                                   "it must be INACTIVE."));
        return;
    }
    // The typed confirmation is checked against the profile's stored
    // password, and only once the box has been asked for.
    if (m_txtConfirmPassword->isHidden() || !target->PasswordMatches(m_txtConfirmPassword->text())) {
        showMessage(QStringLiteral("Please supply the correct password for this profile and click 'Delete'."));
        m_txtConfirmPassword->show();
        m_txtConfirmPassword->setFocus();
        m_txtConfirmPassword->selectAll();
        return;
    }
    bool serverDeleted = false;
    {
        const BusyScope busy(this, Mode::Browsing);
        serverDeleted = gUserProfiles->Delete(target);
        setMode(Mode::Browsing);
    }
    const bool removed = target->GetUserProfileIndex() == 0;
    previous();
    next();
    if (!removed)
        showMessage(QStringLiteral("The profile could not be deleted. "));
    else if (!serverDeleted)
        showMessage(QStringLiteral("The profile was removed from this machine, but could not be deleted from the Main "
                                   "Server. "));
}

// ---------------------------------------------------------------- Set current

void frmUserProfiles::setCurrent()
{
    if (gGame) {
        showMessage(QStringLiteral("There is a Game in progress.  You must either complete the game or concede before "
                                   "changing the active profile."));
        return;
    }
    const hv::UserProfilePtr target = m_displayed;
    if (!target)
        return;
    const hv::UserProfilePtr previousProfile = gMyProfile;
    if (previousProfile) {
        if (!previousProfile->LogOff_FromMainServer()) {
            showMessage(QStringLiteral("Profile ") + previousProfile->UniqueUserName
                        + QStringLiteral(" could not log off from Main Server."));
            return;
        }
        showMessage(QStringLiteral("Profile ") + previousProfile->UniqueUserName
                    + QStringLiteral(" succesfully logged off from Main Server."));
    }

    gMyProfile = target;
    if (!target->Logon_ToMainServer()) {
        showMessage(QStringLiteral("Profile ") + target->UniqueUserName
                    + QStringLiteral(" could not log on to Main Server."));
        // The previous profile stays the active one and is logged on again,
        // so the program never goes on with an active profile that is offline.
        gMyProfile = previousProfile;
        if (previousProfile)
            previousProfile->Logon_ToMainServer();
        return;
    }
    showMessage(QStringLiteral("Profile ") + target->UniqueUserName
                + QStringLiteral(" succesfully logged on to Main Server."));
    hv::NotifyProfileActivated();

    auto contacts = std::make_shared<ContactList>();
    gContactList = contacts;
    contacts->Load(hv::ContactFilePath(target->UniqueUserName),
                   hv::mainSurface ? hv::mainSurface->ListView1() : nullptr);
    if (hv::mainSurface) {
        hv::mainSurface->SetCaption(QStringLiteral("Halvoren - ") + target->UniqueUserName);
        hv::mainSurface->SetStatusText(target->OnOffLineStatus);
    }
    // The dialog shows the new active profile's status and address.
    showPresence(m_displayed);
}
