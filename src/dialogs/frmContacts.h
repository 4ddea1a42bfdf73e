#pragma once
// "Manage Contacts": the player search. The user types parts of a player's
// name, place or e-mail address, picks a status and a ranking band, and adds
// a found player to the active profile's contacts. One object serves the whole
// run; closing the window unloads it, and the next opening loads it again.
#include "ImageList.h"
#include "SearchResultsModel.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
namespace hv {
class ColumnSizer;
class RecordSet;
}

class frmContacts : public QDialog {
    Q_OBJECT
public:
    // The one dialog of the run (made on first use, owned by the main window
    // when there is one).
    static frmContacts* Instance();
    // What Settings > "Contact List..." and an empty contact list call: shows
    // the dialog without blocking, loading it first when it is closed.
    static void ShowContacts();

    // The client area, 10095 x 5550 twips.
    static QSize ClientSize();

    // The identifiers of the last search's rows in the order the main server
    // gave them; none before the first search that ran a query. Row k of the
    // result list was added together with item k, whatever order it shows now.
    std::optional<hv::SearchResultIds> mcolSRGuids;
    // The rows of the last search.
    std::shared_ptr<hv::RecordSet> SearchRecordset;
    // The next header click sorts ascending when true, descending when false.
    bool bSortedDescending = false;

    QTreeView* lsvSearchResults() const { return m_lsvSearchResults; }
    // The rows the list shows.
    hv::SearchResultsModel* SearchResults() const { return m_results; }
    // The position in mcolSRGuids (from 1) of the selected row's player; 0
    // when no row is selected.
    int SelectedResultIndex() const;
    // That player's identifier; the empty text when no row is selected.
    QString SelectedResultUniqueID() const;

    // --- handlers; each pair runs one operation and names itself in its error box
    void Form_Load();
    void imgSearch_Click();
    void cmdSearch_Click();
    void imgAddContact_Click();
    void cmdAddContact_Click();
    void imgCancel_Click();
    void cmdCancel_Click();
    void lsvSearchResults_ColumnClick(int column);
    void lsvSearchResults_DblClick();
    // The main window's "Contact Form" > "View Profile": the profile view with
    // the selected row's player, read afresh from the main server. The search
    // connects it to that menu entry when it first pops the menu up.
    void mContacts_ViewProfile_Click();

    // The status icon number of a status text (trimmed, exact): 1, 2, 12, 24,
    // or 0 for none.
    static int StatusIcon(const QString& status);

protected:
    void reject() override;

private:
    explicit frmContacts(QWidget* parent);
    void buildControls();
    void buildSearchBoxes();
    void buildResultList();
    void buildButtons();
    void unload();
    void search(const QString& procedure);
    void addContact();
    void applySort();

    QLineEdit* m_txtUniqueUserName = nullptr;
    QLineEdit* m_txtFirstName = nullptr;
    QLineEdit* m_txtLastName = nullptr;
    QLineEdit* m_txtCity = nullptr;
    QLineEdit* m_txtCountry = nullptr;
    QLineEdit* m_txtStateProv = nullptr;
    QLineEdit* m_txtEmail = nullptr;
    QComboBox* m_lstStatus = nullptr;
    QComboBox* m_lstRank = nullptr;
    QLabel* m_lblResultsCount = nullptr;
    QTreeView* m_lsvSearchResults = nullptr;
    hv::SearchResultsModel* m_results = nullptr;
    hv::ColumnSizer* m_columnSizer = nullptr;

    hv::ImageList m_ImageList1;
    bool m_loaded = false;
    quint64 m_searchGeneration = 0;
    // Earlier searches' rows, freed a piece at a time while the window is idle
    // (100,000 rows cost as much to free as to read).
    std::vector<std::shared_ptr<hv::RecordSet>> m_releasing;
    QTimer m_releaseTimer;
    void releaseSome();
    // The list's own sorting: off in a freshly loaded window, then the key and
    // order of the last header click, kept for later searches.
    bool m_sorted = false;
    int m_sortColumn = 0;
    bool m_sortDescending = false;
};
