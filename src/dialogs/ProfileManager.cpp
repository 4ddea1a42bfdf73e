/*
 * Keeps at most one profile manager and one profile view window alive through function-local
 * QPointers. Each QPointer becomes null when its window is deleted. Each Show call therefore
 * either reuses the open window or makes a new one that deletes itself on close.
 */
#include "ProfileManager.h"

#include "MessageService.h"
#include "frmUserProfile.h"
#include "frmUserProfiles.h"

#include <QPointer>

namespace hv {

namespace {
QPointer<frmUserProfiles>& manager()
{
    static QPointer<frmUserProfiles> window;
    return window;
}

QPointer<frmUserProfile>& view()
{
    static QPointer<frmUserProfile> window;
    return window;
}

void bringToFront(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}
} // namespace

QString NoProfileSavedText()
{
    return QStringLiteral("No player profile was saved.  Halvoren needs a profile to log you on and will now close.");
}

bool ShowProfileManagerModal(QWidget* parent)
{
    {
        frmUserProfiles dialog(parent);
        // The pointer watches a dialog on the stack; it turns null when the block ends and the
        // dialog is destroyed.
        manager() = &dialog;
        dialog.exec();
    }
    // gMyProfile is read only after the modal dialog has been destroyed.
    if (gMyProfile)
        return true;
    MessageService::information(NoProfileSavedText());
    return false;
}

void ShowProfileManager(QWidget* parent)
{
    if (!manager()) {
        auto* dialog = new frmUserProfiles(parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        manager() = dialog;
    }
    bringToFront(manager());
}

frmUserProfiles* OpenProfileManager() { return manager(); }

void ShowProfileView(const hv::UserProfilePtr& profile, QWidget* parent)
{
    if (!view()) {
        auto* window = new frmUserProfile(parent);
        window->setAttribute(Qt::WA_DeleteOnClose);
        view() = window;
    }
    // Held in a QPointer so that a window deleted during Init is not touched afterwards.
    const QPointer<frmUserProfile> window = view();
    bringToFront(window);
    window->Init(profile);
    if (window && profile)
        window->setWindowTitle(QStringLiteral("Player Profile - ") + profile->UniqueUserName);
}

frmUserProfile* OpenProfileView() { return view(); }

} // namespace hv
