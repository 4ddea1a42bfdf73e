#include "ContactList.h"

#include "ChatLinks.h"
#include "ErrorBox.h"
#include "ListViewModel.h"
#include "MainSurface.h"
#include "Sound.h"
#include "UserProfiles.h"
#include "modFileStuff.h"
#include "modFunctions.h"
#include "modLookups.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QScopedValueRollback>

std::shared_ptr<ContactList> gContactList;

namespace {
const QString kSource = QStringLiteral("ContactList");
const QString kDeleted = QStringLiteral("Deleted");
const QString kServer = QStringLiteral("Server");
const QString kConnect = QStringLiteral("Connect");

void objectNotSet(const QString& procedure)
{
    hv::ShowErrorBox(kSource, procedure, hv::NotSetError());
}

bool isOwnProfile(const QString& uniqueID)
{
    if (!gUserProfiles)
        return false;
    for (const hv::UserProfilePtr& p : gUserProfiles->Profiles())
        if (p && p->UniqueID == uniqueID)
            return true;
    return false;
}

bool isDead(int state) { return state == 0 || state == 8 || state == 9; }

// Switches the refresh timer off for the scope and back to its earlier state.
class RefreshTimerOff {
public:
    RefreshTimerOff()
    {
        if (hv::mainSurface) {
            m_was = hv::mainSurface->TimerEnabled(hv::MainSurface::Timer::tmrRefreshContactList);
            hv::mainSurface->SetTimerEnabled(hv::MainSurface::Timer::tmrRefreshContactList, false);
        }
    }
    ~RefreshTimerOff()
    {
        if (hv::mainSurface)
            hv::mainSurface->SetTimerEnabled(hv::MainSurface::Timer::tmrRefreshContactList, m_was);
    }
    RefreshTimerOff(const RefreshTimerOff&) = delete;
    RefreshTimerOff& operator=(const RefreshTimerOff&) = delete;

private:
    bool m_was = false;
};
} // namespace

int ContactList::StatusIcon(const QString& status)
{
    if (status == QLatin1String("Offline"))
        return 1;
    if (status == QLatin1String("Online"))
        return 2;
    if (status == QLatin1String("Awaiting A Challenge"))
        return 12;
    if (status == QLatin1String("Playing In A Match"))
        return 24;
    return 0;
}

hv::UserProfilePtr ContactList::Contact(int position) const
{
    return (position >= 1 && position <= Count()) ? m_contacts[position - 1] : nullptr;
}

hv::ListViewModel* ContactList::pane() const
{
    if (m_pane)
        return m_pane.data();
    return hv::mainSurface ? hv::mainSurface->ListView1() : nullptr;
}

bool ContactList::stillCurrent(bool wasCurrent) const { return !wasCurrent || gContactList.get() == this; }

bool ContactList::AddContact(const hv::UserProfilePtr& voUserProfile, bool /*bAddToFile*/)
{
    if (!voUserProfile) {
        objectNotSet(QStringLiteral("AddContact"));
        return false;
    }
    if (m_contacts.size() > kMaxContacts)
        return false;
    if (GetUserProfileFromUniqueID(voUserProfile->UniqueID))
        return false;
    if (isOwnProfile(voUserProfile->UniqueID))
        return false;

    m_contacts.append(voUserProfile);
    if (hv::ListViewModel* p = pane())
        p->Add(voUserProfile->UniqueUserName, StatusIcon(voUserProfile->OnOffLineStatus));
    if (!rewrite(QStringLiteral("AddContact")))
        return false; // reported; the contact stays listed for this run
    Refresh();
    return true;
}

bool ContactList::AddContactRefreshOff(const hv::UserProfilePtr& voUserProfile)
{
    const RefreshTimerOff off;
    return AddContact(voUserProfile, true);
}

void ContactList::removeAt(qsizetype index)
{
    const hv::UserProfilePtr contact = m_contacts[index];
    if (hv::ChatLinks* links = hv::InstalledChatLinks(); links && contact->SocketIndex != 0) {
        if (contact->SocketName == kServer || contact->SocketName == kConnect)
            links->CloseChatSocket(contact->SocketName, contact->SocketIndex);
    }
    m_contacts.removeAt(index);
    if (hv::ListViewModel* p = pane())
        p->Remove(int(index) + 1);
    if (hv::mainSurface)
        hv::mainSurface->SetCurrentContact(QString());
}

void ContactList::DeleteContact(const hv::UserProfilePtr& voUserProfile)
{
    if (!voUserProfile) {
        objectNotSet(QStringLiteral("DeleteContact"));
        return;
    }
    for (qsizetype i = 0; i < m_contacts.size(); ++i) {
        if (m_contacts[i]->UniqueID == voUserProfile->UniqueID) {
            removeAt(i);
            break;
        }
    }
    rewrite(QStringLiteral("DeleteContact"));
}

void ContactList::Load(const QString& vsFileName, hv::ListViewModel* rlsvContacts)
{
    // The lookups below can wait and run other handlers; a refresh tick then
    // must not rewrite the file from the contacts read so far.
    const QScopedValueRollback loading(m_loading, true);
    m_pane = rlsvContacts;
    QStringList lines;
    if (!hv::ReadProfileLines(vsFileName, lines, kSource))
        return;
    m_fileName = vsFileName;

    // A statement that fails after its retries ends the lookups: the main
    // server is out, and the contacts not looked up yet keep their stored
    // values rather than each costing the full retries and boxes again.
    const int failuresBefore = hv::MainServerFailures();
    auto serverOut = [failuresBefore] { return hv::MainServerFailures() != failuresBefore; };
    for (const QString& stored : lines) {
        auto contact = std::make_shared<UserProfile>();
        contact->InitializeFromStr(stored);
        contact->Password.clear(); // a contact's password is none of this machine's business
        if (!serverOut())
            contact->OnOffLineStatus = GetUserProfileStatusFromMainServerFromUniqueID(contact->UniqueID);
        if (!serverOut())
            contact->CurrentIPAddress = GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(contact->UniqueID);
        if (!serverOut())
            contact->CurrentMACAddress = GetUserProfileCurrentMACAddressFromMainServerFromUniqueID(contact->UniqueID);
        m_contacts.append(contact);
    }

    hv::UserProfilePtr waiting = serverOut() ? nullptr : GetUserProfileAwaitingAChallenge();
    if (waiting) {
        if (!GetUserProfileFromUniqueID(waiting->UniqueID) && !isOwnProfile(waiting->UniqueID))
            m_contacts.append(waiting);
    }

    if (hv::ListViewModel* p = pane()) {
        p->Clear();
        for (const hv::UserProfilePtr& c : m_contacts)
            p->Add(c->UniqueUserName, StatusIcon(c->OnOffLineStatus));
    }

    // A contact was added or removed while the file was being read.
    if (m_rewriteAfterLoad) {
        m_loading = false;
        m_rewriteAfterLoad = false;
        rewrite(QStringLiteral("Load"));
    }
}

bool ContactList::Update() { return rewrite(QStringLiteral("Update")); }

bool ContactList::rewrite(const QString& procedure)
{
    if (m_loading) {
        // The lines not read yet would be lost: Load rewrites when it ends.
        m_rewriteAfterLoad = true;
        return true;
    }
    return hv::WriteProfileLines(m_fileName, m_contacts, true, kSource, procedure);
}

void ContactList::Refresh()
{
    if (m_refreshing || m_loading)
        return;
    // Handlers run while this waits and may replace gContactList: keep this
    // list alive until the refresh ends.
    const std::shared_ptr<ContactList> keepAlive = weak_from_this().lock();
    const QScopedValueRollback refreshing(m_refreshing, true);
    const bool wasCurrent = gContactList.get() == this;

    // The selected contact (the object, and its row as a fallback).
    hv::UserProfilePtr selected;
    int selectedRow = 0;
    if (hv::ListViewModel* p = pane(); p && p->Count() > 0 && !m_contacts.isEmpty()) {
        selectedRow = p->SelectedIndex();
        selected = Contact(selectedRow);
    }
    if (!refreshStatuses(wasCurrent))
        return; // another profile's list has taken the pane
    removeDeleted();
    restoreSelection(selected, selectedRow);
}

// The status pass over the contacts listed now. Contacts added meanwhile wait
// for the next refresh; contacts removed meanwhile are skipped. Rows are
// found afresh after every wait. A status lookup that fails after its retries
// ends the pass (the server is out: one report, not one per contact); the
// rows after it stay as they are. False when a handler that ran during a wait
// gave the pane to another list.
bool ContactList::refreshStatuses(bool wasCurrent)
{
    const QVector<hv::UserProfilePtr> snapshot = m_contacts;
    const int failuresBefore = hv::MainServerFailures();
    for (const hv::UserProfilePtr& contact : snapshot) {
        if (hv::MainServerFailures() != failuresBefore)
            break;
        if (!m_contacts.contains(contact))
            continue;
        const QString oldStatus = contact->OnOffLineStatus;
        const QString newStatus = GetUserProfileStatusFromMainServerFromUniqueID(contact->UniqueID);
        if (!stillCurrent(wasCurrent))
            return false;
        contact->OnOffLineStatus = newStatus;
        if (!m_contacts.contains(contact))
            continue;
        if (!repairChatLink(contact, wasCurrent))
            return false;

        // Icon and sound.
        const qsizetype index = m_contacts.indexOf(contact);
        if (index < 0)
            continue;
        const int icon = StatusIcon(newStatus);
        if (icon != 0) {
            if (hv::ListViewModel* p = pane())
                p->SetSmallIcon(int(index) + 1, icon);
        }
        if (newStatus == QLatin1String("Online") && oldStatus != QLatin1String("Online") && gSoundsOn) {
            gSound().PlaySound(hv::sound::Online);
            if (!stillCurrent(wasCurrent))
                return false;
        }
        hv::ProcessPendingEvents();
        if (!stillCurrent(wasCurrent))
            return false;
    }
    return true;
}

// A contact's chat link that has died is closed and, when this side is the
// one that opens it, opened again. False when a handler that ran meanwhile
// gave the pane to another list.
bool ContactList::repairChatLink(const hv::UserProfilePtr& contact, bool wasCurrent)
{
    hv::ChatLinks* links = hv::InstalledChatLinks();
    if (!links || (contact->SocketName != kServer && contact->SocketName != kConnect)
        || !isDead(links->ChatSocketState(contact->SocketName, contact->SocketIndex)))
        return true;
    const bool accepted = contact->SocketName == kServer;
    links->CloseChatSocket(contact->SocketName, contact->SocketIndex);
    contact->SocketIndex = 0;
    contact->SocketName.clear();
    contact->SocketPort = 0;
    const hv::UserProfilePtr me = gMyProfile;
    const bool reopen = accepted ? (me && !me->BehindFirewall) : !contact->BehindFirewall;
    if (!reopen)
        return true;
    links->SendMessage(contact->UniqueID, QString());
    return stillCurrent(wasCurrent);
}

// Removes the contacts whose row has gone from the main server, on this list,
// each object exactly once.
void ContactList::removeDeleted()
{
    const QVector<hv::UserProfilePtr> afterPass = m_contacts;
    for (const hv::UserProfilePtr& contact : afterPass) {
        if (contact->OnOffLineStatus != kDeleted)
            continue;
        const qsizetype index = m_contacts.indexOf(contact);
        if (index < 0)
            continue;
        RefreshTimerOff timerOff;
        removeAt(index);
        rewrite(QStringLiteral("DeleteContact"));
    }
}

// Selects the contact selected before when it is still listed; otherwise the
// row at its former position (the last row when the list has become shorter),
// or the first row.
void ContactList::restoreSelection(const hv::UserProfilePtr& selected, int selectedRow)
{
    hv::ListViewModel* p = pane();
    if (!p)
        return;
    if (p->Count() == 0) {
        if (hv::mainSurface)
            hv::mainSurface->SetCurrentContact(QStringLiteral("None"));
        return;
    }
    int row = selected ? int(m_contacts.indexOf(selected)) + 1 : 0;
    if (row == 0)
        row = qBound(1, selectedRow, p->Count());
    p->Select(row);
    if (hv::mainSurface)
        hv::mainSurface->SetCurrentContact(p->Text(row));
}

hv::UserProfilePtr ContactList::GetUserProfileFromSocketIndexAndName(const QString& vsSocketName,
                                                                     int viSocketIndex) const
{
    for (const hv::UserProfilePtr& c : m_contacts)
        if (c->SocketIndex == viSocketIndex && c->SocketName == vsSocketName)
            return c;
    return nullptr;
}

hv::UserProfilePtr ContactList::GetUserProfileFromCurrentIPAddress(const QString& vsCurrentIPAddress) const
{
    for (const hv::UserProfilePtr& c : m_contacts)
        if (c->CurrentIPAddress == vsCurrentIPAddress)
            return c;
    return nullptr;
}

hv::UserProfilePtr ContactList::GetUserProfileFromUniqueID(const QString& vsUniqueID) const
{
    for (const hv::UserProfilePtr& c : m_contacts)
        if (c->UniqueID == vsUniqueID)
            return c;
    return nullptr;
}
