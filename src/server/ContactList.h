#pragma once
// The contacts of the active profile, held in step in three places: the list
// in memory, the contact pane (ListView1: row k always shows contact k) and the
// profile's contact file (one profile line per contact, written whole).
// Presence is polled from the main server by Refresh, every 30 seconds.
#include "UserProfile.h"

#include <QPointer>
#include <QString>
#include <QVector>
#include <memory>

namespace hv {
class ListViewModel;
}

class ContactList : public std::enable_shared_from_this<ContactList> {
public:
    // AddContact accepts while the list holds at most this many contacts.
    static constexpr int kMaxContacts = 50;

    // The contacts in order (a copy of the list; the contacts are the shared
    // objects themselves). Element k-1 is contact k, shown on pane row k.
    QVector<hv::UserProfilePtr> Contacts() const { return m_contacts; }
    int Count() const { return int(m_contacts.size()); }
    // Contact k (from 1); none outside 1..Count().
    hv::UserProfilePtr Contact(int position) const;

    // Appends a contact, its pane row and its file line, then refreshes.
    // False (nothing changes) when more than 50 contacts are listed, the
    // player is already a contact, is one of the user's own profiles, or no
    // profile is given (error box). bAddToFile is not consulted: the file is
    // always rewritten. Callers switch tmrRefreshContactList off around it.
    bool AddContact(const hv::UserProfilePtr& voUserProfile, bool bAddToFile);
    // AddContact with tmrRefreshContactList switched off around it and back
    // to its earlier state after.
    bool AddContactRefreshOff(const hv::UserProfilePtr& voUserProfile);

    // Removes the first contact with that identifier (closing its chat link,
    // taking its pane row, emptying lblCurrentContact) and rewrites the file,
    // also when none matched.
    void DeleteContact(const hv::UserProfilePtr& voUserProfile);

    // Reads the contact file at vsFileName (created empty when missing; make
    // the path with ContactFilePath(user name)), looks up every contact's
    // status and addresses, appends one player awaiting a challenge when the
    // main server has one who is neither a contact nor one of the user's own
    // profiles, and fills the pane. The lookups can wait and run other
    // handlers: a refresh then returns at once, and the file is rewritten
    // after the load when a contact was added or removed meanwhile.
    void Load(const QString& vsFileName, hv::ListViewModel* rlsvContacts);

    // Rewrites the contact file whole (a failed write keeps the old file).
    // Contact lines never carry a password.
    bool Update();

    // The contact file in use. setFileName points the list at the file's new
    // path after the profile's user name changed and the file was moved there.
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& vsFileName) { m_fileName = vsFileName; }

    // Reads every contact's status, repairs dead chat links, sets the icons,
    // plays the online sound, removes contacts whose row is gone and restores
    // the selection. Safe against additions and removals made by handlers
    // that run while it waits; a refresh started inside another, or while
    // the list is loading, returns at once.
    void Refresh();

    hv::UserProfilePtr GetUserProfileFromSocketIndexAndName(const QString& vsSocketName, int viSocketIndex) const;
    hv::UserProfilePtr GetUserProfileFromCurrentIPAddress(const QString& vsCurrentIPAddress) const;
    hv::UserProfilePtr GetUserProfileFromUniqueID(const QString& vsUniqueID) const;

    // The pane's small icon for a status text: 1, 2, 12, 24, or 0 for none.
    static int StatusIcon(const QString& status);

private:
    hv::ListViewModel* pane() const;
    void removeAt(qsizetype index);
    // Rewrites the contact file; a failure is reported under that procedure's name.
    bool rewrite(const QString& procedure);
    bool stillCurrent(bool wasCurrent) const;
    // The steps of Refresh.
    bool refreshStatuses(bool wasCurrent);
    bool repairChatLink(const hv::UserProfilePtr& contact, bool wasCurrent);
    void removeDeleted();
    void restoreSelection(const hv::UserProfilePtr& selected, int selectedRow);

    QVector<hv::UserProfilePtr> m_contacts;
    QString m_fileName;
    QPointer<hv::ListViewModel> m_pane;
    bool m_refreshing = false;
    bool m_loading = false;
    bool m_rewriteAfterLoad = false;
};

// The contacts of the active profile; replaced by a new, loaded list when
// another profile becomes active.
extern std::shared_ptr<ContactList> gContactList;
