#include "frmContacts.h"

#include "ColumnSizer.h"
#include "ContactList.h"
#include "ErrorBox.h"
#include "Fonts.h"
#include "Twips.h"
#include "MainSurface.h"
#include "ProfileManager.h"
#include "RecordSet.h"
#include "SearchResultsModel.h"
#include "frmContactsSearch.h"
#include "modFunctions.h"
#include "modLookups.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QItemSelectionModel>
#include <QTreeView>

#include <algorithm>
#include <tuple>

namespace {

const QString kSource = QStringLiteral("frmContacts");

QFont labelFont() { return hv::Fonts::Wide(9.75, true); }
QFont buttonFont() { return hv::Fonts::Wide(8.25, true); }
QFont listFont() { return hv::Fonts::Wide(8.25); }

const QStringList& headerTexts()
{
    static const QStringList texts = {
        QStringLiteral("User Name"),           QStringLiteral("FirstName"),     QStringLiteral("LastName"),
        QStringLiteral("City"),                QStringLiteral("StateProv"),     QStringLiteral("Country"),
        QStringLiteral("Age"),                 QStringLiteral("Sex"),           QStringLiteral("HomePage"),
        QStringLiteral("Employment"),          QStringLiteral("Email1"),        QStringLiteral("Email2"),
        QStringLiteral("AdditionalInfo"),      QStringLiteral("OnOfflineStatus"), QStringLiteral("CurrentWorldRanking"),
        QStringLiteral("MatchesPlayed"),       QStringLiteral("MatchesWon"),    QStringLiteral("MatchesLost")};
    return texts;
}

QPointer<frmContacts>& instancePointer()
{
    static QPointer<frmContacts> instance;
    return instance;
}

// Switches the main window's contact refresh off for the time it lives and
// back on at its end, whatever happened in between.
class RefreshPaused {
public:
    RefreshPaused()
    {
        if (hv::mainSurface)
            hv::mainSurface->SetTimerEnabled(hv::MainSurface::Timer::tmrRefreshContactList, false);
    }
    ~RefreshPaused()
    {
        if (hv::mainSurface)
            hv::mainSurface->SetTimerEnabled(hv::MainSurface::Timer::tmrRefreshContactList, true);
    }
    RefreshPaused(const RefreshPaused&) = delete;
    RefreshPaused& operator=(const RefreshPaused&) = delete;
};

} // namespace

frmContacts* frmContacts::Instance()
{
    QPointer<frmContacts>& instance = instancePointer();
    if (!instance)
        instance = new frmContacts(dynamic_cast<QWidget*>(hv::mainSurface));
    return instance;
}

void frmContacts::ShowContacts()
{
    frmContacts* dialog = Instance();
    if (!dialog->m_loaded)
        dialog->Form_Load();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

QSize frmContacts::ClientSize() { return {hv::Px(10095), hv::Px(5550)}; }

frmContacts::frmContacts(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmContacts"));
    setWindowTitle(QStringLiteral("Manage Contacts"));
    setModal(false);
    setFixedSize(ClientSize());
    buildControls();
}

namespace {

// A caption in the labels' font, never narrower than its text.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setObjectName(QLatin1String(name));
    l->setFont(labelFont());
    l->setGeometry(geometry.adjusted(0, 0, std::max(0, l->sizeHint().width() - geometry.width()), 0));
    return l;
}

QLineEdit* makeBox(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* t = new QLineEdit(parent);
    t->setObjectName(QLatin1String(name));
    t->setGeometry(geometry);
    return t;
}

QComboBox* makeList(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->setFont(listFont());
    c->setGeometry(geometry);
    return c;
}

} // namespace

void frmContacts::buildControls()
{
    buildSearchBoxes();
    buildResultList();
    buildButtons();

    // The Tab key follows the layout: down the name boxes and the rank list,
    // the status list, down the right-hand boxes, then the Search button, the
    // results and the two buttons under them.
    QWidget* order[] = {m_txtUniqueUserName,
                        m_txtFirstName,
                        m_txtLastName,
                        m_lstRank,
                        m_lstStatus,
                        m_txtCity,
                        m_txtCountry,
                        m_txtStateProv,
                        m_txtEmail,
                        findChild<QPushButton*>(QStringLiteral("imgSearch")),
                        m_lsvSearchResults,
                        findChild<QPushButton*>(QStringLiteral("imgAddContact")),
                        findChild<QPushButton*>(QStringLiteral("imgCancel"))};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// The search's boxes and lists with their labels.
void frmContacts::buildSearchBoxes()
{
    makeLabel(this, "lblUserName", QStringLiteral("User Name"), hv::TwipsRect(600, 240, 1215, 255));
    m_txtUniqueUserName = makeBox(this, "txtUniqueUserName", hv::TwipsRect(1920, 240, 2535, 375));
    makeLabel(this, "lblFirstName", QStringLiteral("First Name"), hv::TwipsRect(600, 720, 1215, 255));
    m_txtFirstName = makeBox(this, "txtFirstName", hv::TwipsRect(1920, 720, 2535, 375));
    makeLabel(this, "lblLastName", QStringLiteral("Last Name"), hv::TwipsRect(600, 1200, 1335, 255));
    m_txtLastName = makeBox(this, "txtLastName", hv::TwipsRect(1920, 1200, 2535, 375));
    // The right-hand boxes, each with its label ending just before it. They
    // sit a little further right than drawn, so that the status list can show
    // "Awaiting A Challenge" whole.
    auto rightPair = [&](const char* labelName, const QString& text, const char* boxName, int top, int height) {
        QLabel* l = makeLabel(this, labelName, text, hv::TwipsRect(0, top, 0, 255));
        const QRect field = hv::TwipsRect(7335, top, 2280, height);
        l->move(field.left() - hv::Px(90) - l->width(), l->y());
        return std::make_pair(l, makeBox(this, boxName, field));
    };
    QLabel* lblCity = nullptr;
    std::tie(lblCity, m_txtCity) = rightPair("lblCity", QStringLiteral("City"), "txtCity", 240, 375);
    m_txtCountry = rightPair("lblCountry", QStringLiteral("Country"), "txtCountry", 720, 375).second;
    m_txtStateProv = rightPair("lblStateProv", QStringLiteral("State/Prov"), "txtStateProv", 1200, 375).second;
    m_txtEmail = rightPair("lblEmail", QStringLiteral("Email"), "txtEmail", 1680, 405).second;

    // One-row lists: a drop-down list shows the chosen item, as tall as a text box.
    makeLabel(this, "lblStatus", QStringLiteral("Status:"), hv::TwipsRect(4515, 0, 1695, 255));
    m_lstStatus = makeList(this, "lstStatus", hv::TwipsRect(4515, 240, 1695, 375));
    m_lstStatus->setGeometry(m_lstStatus->geometry().adjusted(
        0, 0, std::max(0, lblCity->x() - hv::Px(90) - m_lstStatus->geometry().right()), 0));
    makeLabel(this, "lblRank", QStringLiteral("Rank:"), hv::TwipsRect(1920, 1680, 975, 255));
    m_lstRank = makeList(this, "lstRank", hv::TwipsRect(2640, 1680, 1815, 375));
    m_txtEmail->setMaxLength(20);
}

// The result line and the result list, with the freeing of earlier results.
void frmContacts::buildResultList()
{
    // The result line has room for two lines, so that the longest message
    // wraps instead of running off the window; the list starts below it.
    m_lblResultsCount = makeLabel(this, "lblResultsCount", QString(), hv::TwipsRect(1680, 2100, 10095 - 1680 - 120, 510));
    m_lblResultsCount->setWordWrap(true);
    m_lblResultsCount->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_releaseTimer.setInterval(0);
    connect(&m_releaseTimer, &QTimer::timeout, this, &frmContacts::releaseSome);

    m_lsvSearchResults = new QTreeView(this);
    m_results = new hv::SearchResultsModel(this);
    m_results->SetHeaders(headerTexts());
    m_lsvSearchResults->setModel(m_results);
    // Columns as wide as their texts: an address of the longest length a
    // profile keeps (30 characters) shows whole; only longer texts (a home
    // page, the additional info) stop at the widest column.
    m_columnSizer = new hv::ColumnSizer(m_lsvSearchResults, hv::Px(6000));
    m_lsvSearchResults->setObjectName(QStringLiteral("lsvSearchResults"));
    m_lsvSearchResults->setGeometry(hv::TwipsRect(0, 2640, 10095, 2415));
    m_lsvSearchResults->setRootIsDecorated(false);
    m_lsvSearchResults->setUniformRowHeights(true);
    m_lsvSearchResults->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lsvSearchResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lsvSearchResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lsvSearchResults->setIconSize(QSize(18, 18));
    m_lsvSearchResults->setSortingEnabled(false);
    m_lsvSearchResults->header()->setSectionsClickable(true);
    m_lsvSearchResults->header()->setStretchLastSection(false);
    connect(m_lsvSearchResults->header(), &QHeaderView::sectionClicked, this,
            &frmContacts::lsvSearchResults_ColumnClick);
    connect(m_lsvSearchResults, &QTreeView::doubleClicked, this, [this] { lsvSearchResults_DblClick(); });
}

// Picture buttons, and the push buttons for the same commands beyond the
// right edge of the client area.
void frmContacts::buildButtons()
{
    auto button = [&](const char* name, const QString& text, const QRect& geometry, void (frmContacts::*handler)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setFont(buttonFont());
        // Never narrower than its text; a widened button near the right edge
        // grows to the left.
        QRect r = geometry.adjusted(0, 0, std::max(0, b->sizeHint().width() - geometry.width()), 0);
        const int edge = ClientSize().width() - hv::Px(60);
        if (geometry.left() < ClientSize().width() && r.right() > edge)
            r.moveRight(std::max(geometry.right(), edge));
        b->setGeometry(r);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    button("imgSearch", QStringLiteral("Search"), hv::TwipsRect(240, 1920, 1050, 375), &frmContacts::imgSearch_Click);
    button("imgAddContact", QStringLiteral("Add Contact"), hv::TwipsRect(240, 5160, 1050, 375),
           &frmContacts::imgAddContact_Click);
    button("imgCancel", QStringLiteral("Cancel"), hv::TwipsRect(9000, 5160, 1050, 375), &frmContacts::imgCancel_Click);
    for (QPushButton* hidden : {button("cmdSearch", QStringLiteral("Search"), hv::TwipsRect(10320, 2400, 1215, 375),
                                       &frmContacts::cmdSearch_Click),
                                button("cmdAddContact", QStringLiteral("Add Contact"), hv::TwipsRect(10320, 2880, 1215, 375),
                                       &frmContacts::cmdAddContact_Click),
                                button("cmdCancel", QStringLiteral("Cancel"), hv::TwipsRect(10320, 3360, 1095, 375),
                                       &frmContacts::cmdCancel_Click)})
        hidden->setFocusPolicy(Qt::NoFocus);
}

void frmContacts::Form_Load()
{
    m_ImageList1.Clear();
    if (hv::mainSurface && hv::mainSurface->ImageList1())
        m_ImageList1 = *hv::mainSurface->ImageList1();

    QHash<int, QIcon> icons;
    for (int icon : {1, 2, 12, 24})
        if (const std::optional<QPixmap> picture = m_ImageList1.Picture(icon))
            icons.insert(icon, QIcon(*picture));
    m_results->SetStatusIcons(icons);
    m_results->Clear();
    m_lsvSearchResults->header()->setSortIndicatorShown(false);
    m_sorted = false;

    m_lstStatus->clear();
    m_lstStatus->addItems(hv::ContactSearchStatuses());
    m_lstStatus->setCurrentIndex(0);
    m_lstRank->clear();
    m_lstRank->addItems(hv::ContactSearchRanks());
    m_lstRank->setCurrentIndex(0);

    for (QLineEdit* edit : {m_txtUniqueUserName, m_txtFirstName, m_txtLastName, m_txtCity, m_txtCountry,
                            m_txtStateProv, m_txtEmail})
        edit->clear();
    m_lblResultsCount->clear();
    m_loaded = true;
}

void frmContacts::unload()
{
    m_columnSizer->Stop();
    m_results->Clear();
    m_lblResultsCount->clear();
    m_loaded = false;
}

// Closing the window (Cancel, its Close command, Escape) ends here: the
// window is hidden and unloaded.
void frmContacts::reject()
{
    QDialog::reject();
    unload();
}

int frmContacts::StatusIcon(const QString& status) { return ContactList::StatusIcon(status.trimmed()); }

int frmContacts::SelectedResultIndex() const
{
    const QModelIndexList selected = m_lsvSearchResults->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return 0;
    return m_results->RecordRow(selected.first().row()) + 1;
}

QString frmContacts::SelectedResultUniqueID() const
{
    const int position = SelectedResultIndex();
    if (position < 1 || !mcolSRGuids || position > mcolSRGuids->size())
        return {};
    return mcolSRGuids->at(position - 1);
}

void frmContacts::imgSearch_Click() { search(QStringLiteral("imgSearch_Click")); }
void frmContacts::cmdSearch_Click() { search(QStringLiteral("cmdSearch_Click")); }
void frmContacts::imgAddContact_Click() { addContact(); }
void frmContacts::cmdAddContact_Click() { addContact(); }
void frmContacts::imgCancel_Click() { close(); }
void frmContacts::cmdCancel_Click() { close(); }

void frmContacts::search(const QString& procedure)
{
    hv::ContactSearchInput input;
    input.UniqueUserName = m_txtUniqueUserName->text();
    input.FirstName = m_txtFirstName->text();
    input.LastName = m_txtLastName->text();
    input.City = m_txtCity->text();
    input.StateProv = m_txtStateProv->text();
    input.Country = m_txtCountry->text();
    input.Email = m_txtEmail->text();
    input.Status = m_lstStatus->currentText();
    input.Rank = m_lstRank->currentText();

    const std::optional<hv::ContactSearchQuery> query = hv::BuildContactSearch(input);
    if (!query) {
        m_lblResultsCount->setText(QStringLiteral("The search would generate too many results.  Please narrow your "
                                                  "search by entering some info or changing Status or Rank."));
        return;
    }

    m_columnSizer->Stop();
    m_results->Clear();
    if (SearchRecordset) {
        m_releasing.push_back(std::move(SearchRecordset));
        m_releaseTimer.start();
    }
    mcolSRGuids = hv::SearchResultIds();
    const quint64 generation = ++m_searchGeneration;
    std::shared_ptr<hv::RecordSet> rows = RunSQL(query->sql, query->values);
    // The statement runner can wait and let other handlers run: a later search
    // or a closing of the window then has the last word.
    if (generation != m_searchGeneration || !m_loaded)
        return;
    SearchRecordset = rows;
    if (!rows)
        return; // the statement runner has reported it
    if (!rows->IsOpen()) {
        hv::ShowErrorBox(kSource, procedure, hv::err::DatabaseError, rows->ErrorText());
        return;
    }
    const int count = rows->RecordCount();
    if (count <= 0) {
        m_lblResultsCount->setText(QStringLiteral("Search found no matches."));
        return;
    }
    m_lblResultsCount->setText(QStringLiteral("Search found ") + QString::number(count) + QStringLiteral(" matches."));

    // The list and the identifiers read the record set's rows as they are:
    // one reset of the list's model, whatever the number of rows, and one
    // sort when a header click asked for one.
    mcolSRGuids = hv::SearchResultIds(rows);
    m_columnSizer->Hold();
    m_results->Fill(rows, 1, 13);
    applySort();
    // Columns as wide as their texts (a long list's a few at a time, while
    // the window runs).
    m_columnSizer->Start();

    for (QLineEdit* edit : {m_txtUniqueUserName, m_txtFirstName, m_txtLastName, m_txtCity, m_txtCountry,
                            m_txtStateProv, m_txtEmail})
        edit->clear();
}

void frmContacts::releaseSome()
{
    constexpr qsizetype kRowsPerStep = 5000;
    while (!m_releasing.empty()) {
        std::shared_ptr<hv::RecordSet>& rows = m_releasing.front();
        // A set someone else still holds is theirs to free.
        if (rows && rows.use_count() == 1 && rows->DropLastRows(kRowsPerStep))
            return;
        m_releasing.erase(m_releasing.begin());
    }
    m_releaseTimer.stop();
}

void frmContacts::addContact()
{
    if (m_results->rowCount() == 0)
        return;
    const QModelIndexList selected = m_lsvSearchResults->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const QString shownName = m_results->Text(selected.first().row(), 0);
    const QString id = SelectedResultUniqueID();

    hv::UserProfilePtr profile = GetUserProfileFromMainServerFromUniqueID(id);
    bool added = false;
    {
        RefreshPaused paused;
        // A player who is gone from the main server since the search gives no
        // profile: there is nothing to add.
        if (profile && gContactList)
            added = gContactList->AddContact(profile, false);
    }
    const QString name = profile ? profile->UniqueUserName : shownName;
    m_lblResultsCount->setText(added ? QStringLiteral("Successfully added contact ") + name + QLatin1Char('.')
                                     : QStringLiteral("Could not add contact ") + name + QLatin1Char('.'));
}

void frmContacts::lsvSearchResults_ColumnClick(int column)
{
    m_sortColumn = column;
    m_sortDescending = !bSortedDescending;
    m_sorted = true;
    applySort();
    bSortedDescending = !bSortedDescending;
}

void frmContacts::applySort()
{
    if (!m_sorted)
        return;
    const Qt::SortOrder order = m_sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_results->sort(m_sortColumn, order);
    m_lsvSearchResults->header()->setSortIndicator(m_sortColumn, order);
    m_lsvSearchResults->header()->setSortIndicatorShown(true);
}

void frmContacts::lsvSearchResults_DblClick()
{
    // The main window's hidden "Contact Form" menu, at the mouse pointer.
    auto* window = dynamic_cast<QObject*>(hv::mainSurface);
    QMenu* menu = window ? window->findChild<QMenu*>(QStringLiteral("mContactsDClick")) : nullptr;
    if (!menu) {
        hv::ShowErrorBox(kSource, QStringLiteral("lsvSearchResults_DblClick"), hv::NotSetError());
        return;
    }
    if (auto* viewProfile = window->findChild<QAction*>(QStringLiteral("mContacts_ViewProfile")))
        connect(viewProfile, &QAction::triggered, this, &frmContacts::mContacts_ViewProfile_Click,
                Qt::UniqueConnection);
    menu->popup(QCursor::pos());
}

void frmContacts::mContacts_ViewProfile_Click()
{
    const QString id = SelectedResultUniqueID();
    if (id.isEmpty()) {
        hv::ShowErrorBox(QStringLiteral("frmMain"), QStringLiteral("mContacts_ViewProfile_Click"), hv::NotSetError());
        return;
    }
    // The row as it is now on the main server; a player gone since the search
    // shows nothing.
    if (const hv::UserProfilePtr profile = GetUserProfileFromMainServerFromUniqueID(id))
        hv::ShowProfileView(profile, dynamic_cast<QWidget*>(hv::mainSurface));
}
