#include "ContactPane.h"

#include "Challenge.h"
#include "ContactList.h"
#include "ErrorBox.h"
#include "ErrorTrap.h"
#include "Folders.h"
#include "GUID.h"
#include "ListViewModel.h"
#include "MessageService.h"
#include "PictureBox.h"
#include "ProfileManager.h"
#include "ProfilePicture.h"
#include "StatementOutcome.h"
#include "UserProfile.h"
#include "Wait.h"
#include "frmMain.h"
#include "modLookups.h"
#include "modPictures.h"

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QTreeView>

namespace {

using T = hv::MainSurface::Timer;

// The contact of the pane's selected row; none without a selection.
hv::UserProfilePtr selectedContact(frmMain& form)
{
    const std::shared_ptr<ContactList> list = gContactList;
    const int row = form.ListView1()->SelectedIndex();
    return list && row >= 1 ? list->Contact(row) : nullptr;
}

hv::PictureBox* picContact(frmMain& form) { return form.Picture(QStringLiteral("picContact")); }

// Shows a picture file in picContact, scaled down when it is larger than the
// box; false (the box keeps its picture) when the file cannot be read as one.
bool showPicture(frmMain& form, const QString& path)
{
    hv::PictureBox* box = picContact(form);
    if (!box || QFileInfo(path).size() == 0)
        return false;
    QPixmap picture = QPixmap::fromImage(hv::ReadProfilePicture(path));
    if (picture.isNull())
        return false;
    if (picture.width() > box->width() || picture.height() > box->height())
        picture = picture.scaled(box->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    box->SetPicture(picture);
    return true;
}

void showNoPicture(frmMain& form) { showPicture(form, hv::NoPictureFile()); }

// A player's picture file; only an identifier names a file.
QString pictureFile(const QString& uniqueID)
{
    return hv::IsGUIDText(uniqueID) ? hv::DataFile(uniqueID) : QString();
}

void revealPicture(frmMain& form)
{
    if (hv::PictureBox* box = picContact(form)) {
        box->show();
        box->update();
    }
}

} // namespace

QString hv::NoPictureFile() { return hv::InstallFile(QStringLiteral("nopic.gif")); }

void ListView1_Click(frmMain& form)
{
    // No message from here: a step that fails leaves the placeholder picture.
    const int row = form.ListView1()->SelectedIndex();
    if (row < 1)
        return;
    form.SetCurrentContact(form.ListView1()->Text(row));
    const hv::UserProfilePtr contact = selectedContact(form);
    hv::UserProfilePtr fresh;
    if (contact) {
        // A read that fails (the main server away, or refusing it) shows no
        // box: its box is kept here and dropped, and the placeholder shows.
        const hv::StatementOutcomes outcomes(hv::StatementOutcomes::Failures::Kept);
        fresh = GetUserProfileFromMainServerFromUniqueID(contact->UniqueID);
        if (outcomes.AnyFailed())
            fresh = nullptr;
    }

    bool shown = false;
    const QString file = fresh ? pictureFile(fresh->UniqueID) : QString();
    if (fresh && fresh->HasPicture && !file.isEmpty()) {
        // An empty or unreadable cached file counts as missing.
        shown = showPicture(form, file);
        if (!shown)
            shown = DownloadPicture(fresh->UniqueID) && showPicture(form, file);
    }
    if (!shown)
        showNoPicture(form);
    revealPicture(form);
}

void ListView1_DblClick(frmMain& form)
{
    hv::RunTrapped("frmMain", "ListView1_DblClick", [&form] {
        QMenu* menu = form.Menu(QStringLiteral("mCLPopup"));
        if (!menu)
            hv::ThrowNotSet();
        menu->popup(QCursor::pos());
    });
}

void mViewProfile_Click(frmMain& form)
{
    hv::RunTrapped("frmMain", "mViewProfile_Click", [&form] {
        // The contact as the list holds it; nothing is read afresh.
        const hv::UserProfilePtr contact = selectedContact(form);
        if (!contact)
            hv::ThrowNotSet();
        hv::ShowProfileView(contact, &form);
    });
}

void mRefreshPhoto_Click(frmMain& form)
{
    const hv::UserProfilePtr contact = selectedContact(form);
    if (!contact)
        return;
    const hv::UserProfilePtr fresh = GetUserProfileFromMainServerFromUniqueID(contact->UniqueID);
    bool shown = false;
    const QString file = fresh ? pictureFile(fresh->UniqueID) : QString();
    if (fresh && fresh->HasPicture && !file.isEmpty()) {
        QFile::remove(file);
        shown = DownloadPicture(fresh->UniqueID) && showPicture(form, file);
    }
    if (!shown)
        showNoPicture(form);
    revealPicture(form);
}

void mDeleteContact_Click(frmMain& form)
{
    hv::RunTrapped("frmMain", "mDeleteContact_Click", [&form] {
        const std::shared_ptr<ContactList> list = gContactList;
        const hv::UserProfilePtr contact = selectedContact(form);
        if (!list || !contact)
            hv::ThrowNotSet();
        if (!hv::MessageService::question(QStringLiteral("Are you sure you would like to Delete ") +
                                          contact->UniqueUserName + QStringLiteral(" ?")))
            return;
        // Another profile's list has taken the pane while the question was open.
        if (gContactList != list)
            return;
        form.SetTimerEnabled(T::tmrRefreshContactList, false);
        const auto resume = qScopeGuard([&form] { form.SetTimerEnabled(T::tmrRefreshContactList, true); });
        list->DeleteContact(contact);
    });
}

void hv::ConnectContactPane(frmMain* form)
{
    // User names are shown as they are, never read as markup.
    if (auto* label = form->findChild<QLabel*>(QStringLiteral("lblCurrentContact")))
        label->setTextFormat(Qt::PlainText);
    QTreeView* view = form->ListView1View();
    // A click reads the contact's profile, which can wait for the main
    // server: it runs from the event loop once the click's own mouse event
    // is over and no other main-server wait is under way. Inside the event, a
    // press made during the wait would be forgotten; inside another wait, its
    // read would first wait for that one's answer, and then for its own.
    QObject::connect(view, &QTreeView::clicked, form, [form] {
        const QPointer<frmMain> alive(form);
        hv::ServerWait::WhenDone([alive] {
            if (alive)
                ListView1_Click(*alive);
        });
    });
    QObject::connect(view, &QTreeView::doubleClicked, form, [form] { ListView1_DblClick(*form); });
    // The pop-up's commands run from the event loop once the menu's own mouse
    // event is over. A command that waits (a challenge's set-up lasts
    // seconds) must not run inside that event: when it returned, the toolkit
    // would finish the menu's event and forget the button pressed meanwhile,
    // and the release of a drag begun on the new board would be lost.
    const auto entry = [form](const char* name, void (*handler)(frmMain&)) {
        QObject::connect(
            form->MenuEntry(QLatin1String(name)), &QAction::triggered, form, [form, handler] { handler(*form); },
            Qt::QueuedConnection);
    };
    entry("mViewProfile", mViewProfile_Click);
    entry("mRefreshPhoto", mRefreshPhoto_Click);
    entry("mDeleteContact", mDeleteContact_Click);
    QObject::connect(
        form->MenuEntry(QStringLiteral("mChallengeAtHalvoren")), &QAction::triggered, form,
        [] { mChallengeAtHalvoren_Click(); }, Qt::QueuedConnection);
}
