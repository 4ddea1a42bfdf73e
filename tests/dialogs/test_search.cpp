#include "ContactList.h"
#include "FakeSurface.h"
#include "GUID.h"
#include "LayoutCheck.h"
#include "MainServerFixture.h"
#include "ProfileManager.h"
#include "SearchResultsModel.h"
#include "SeedPlayers.h"
#include "ServerRows.h"
#include "Sound.h"
#include "TestSupport.h"
#include "UserProfiles.h"
#include "Wait.h"
#include "frmContacts.h"
#include "frmContactsSearch.h"
#include "frmUserProfile.h"
#include "modFunctions.h"
#include "modLookups.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QPointer>
#include <QSignalSpy>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeView>

// Players are written with designated initializers that name only the fields
// a test is about; the others keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using hvtest::Boxes;
using Timer = hv::MainSurface::Timer;

namespace {

// A player row with the fields the search looks at.
struct Player {
    QString name;
    QString status = QStringLiteral("Online");
    QVariant ranking = 0;
    QString city = QStringLiteral("Oslo");
    QString email1 = QStringLiteral("x@example.org");
    QString firstName;
    QString id = CreateGUID();
};

bool insert(const Player& p)
{
    return hvtest::OwnExec(
               QStringLiteral("INSERT INTO T_HVUSERPROFILES (UniqueID, UniqueUserName, Password, FirstName, "
                              "City, Email1, OnOffLineStatus, CurrentWorldRanking, MatchesPlayed) "
                              "VALUES (?, ?, 'pbkdf2$verifier', ?, ?, ?, ?, ?, 3)"),
               {p.id, p.name, p.firstName, p.city, p.email1, p.status, p.ranking}) == 1;
}

int playerRows() { return hvtest::RowCount(QStringLiteral("T_HVUSERPROFILES")); }

// A main window stand-in that also carries the hidden "Contact Form" menu.
struct WindowSurface : QWidget, FakeSurface {
    WindowSurface()
    {
        menu = new QMenu(QStringLiteral("Contact Form"), this);
        menu->setObjectName(QStringLiteral("mContactsDClick"));
        menu->addAction(QStringLiteral("View Profile"))->setObjectName(QStringLiteral("mContacts_ViewProfile"));
    }
    QMenu* menu;
};

} // namespace

class TestSearch : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<WindowSurface> m_surface;
    std::unique_ptr<QTemporaryDir> m_dir;
    frmContacts* m_form = nullptr;

    template <typename T> T* control(const char* name) const
    {
        T* c = m_form->findChild<T*>(QLatin1String(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }
    QLineEdit* box(const char* name) const { return control<QLineEdit>(name); }
    QString resultText() const { return control<QLabel>("lblResultsCount")->text(); }
    QTreeView* results() const { return m_form->lsvSearchResults(); }
    hv::SearchResultsModel* model() const { return m_form->SearchResults(); }
    int rowCount() const { return results()->model()->rowCount(); }

    // The texts of one column, top to bottom.
    QStringList column(int c) const
    {
        QStringList out;
        for (int i = 0; i < rowCount(); ++i)
            out << results()->model()->index(i, c).data().toString();
        return out;
    }

    void search(const QString& status = QStringLiteral("Any"), const QString& rank = QStringLiteral("Any"))
    {
        control<QComboBox>("lstStatus")->setCurrentText(status);
        control<QComboBox>("lstRank")->setCurrentText(rank);
        control<QPushButton>("imgSearch")->click();
    }

    void selectRowNamed(const QString& name)
    {
        const QModelIndexList found =
            results()->model()->match(results()->model()->index(0, 0), Qt::DisplayRole, name, -1, Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        results()->setCurrentIndex(found.first());
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
        m_surface = std::make_unique<WindowSurface>();
        hv::mainSurface = m_surface.get();
        m_form = frmContacts::Instance();
    }
    void cleanupTestCase()
    {
        gContactList.reset();
        delete m_form;
        hv::mainSurface = nullptr;
        m_surface.reset();
        hvtest::MainServerFixture::Stop();
    }
    void init()
    {
        hvtest::MainServerFixture::UseEngine();
        hvtest::ClearMainServer();
        hvtest::ResetProgramState(m_surface.get());
        Sound::SetDeviceCheck([] { return false; });
        hv::SetWaitFunction(hv::WaitKind::Sound, [](int) {});
        m_surface->timerChanges.clear();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(hvtest::MakeActiveLocalProfile(*m_dir));
        gContactList = std::make_shared<ContactList>();
        gContactList->Load(m_dir->filePath(QStringLiteral("Me.txt")), m_surface->ListView1());
        frmContacts::ShowContacts();
        QVERIFY(m_form->isVisible());
    }
    void cleanup() { m_form->close(); }

    // The statement for each kind of input: fixed pieces, bound values.
    void statement_data()
    {
        QTest::addColumn<QStringList>("boxes"); // user name, first, last, city, state, country, e-mail
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("rank");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QVariantList>("values");
        const QStringList none(7);
        auto with = [&](int i, const QString& t) {
            QStringList b = none;
            b[i] = t;
            return b;
        };
        const QString like = QStringLiteral(" LIKE ? ESCAPE '\\'");
        QTest::newRow("status only") << none << "Online" << "Any" << "OnOffLineStatus = ?" << QVariantList{"Online"};
        QTest::newRow("rank only") << none << "Any" << "Top 50"
                                   << "CurrentWorldRanking >= 1 AND CurrentWorldRanking <= 50 ORDER BY "
                                      "CurrentWorldRanking ASC"
                                   << QVariantList{};
        QTest::newRow("status and rank")
            << none << "Playing In A Match" << "Top 10"
            << "OnOffLineStatus = ? AND CurrentWorldRanking >= 1 AND CurrentWorldRanking <= 10 ORDER BY "
               "CurrentWorldRanking ASC"
            << QVariantList{"Playing In A Match"};
        QTest::newRow("e-mail only, blanks around") << with(6, "  smith ") << "Any" << "Any"
                                                    << "(Email1" + like + " OR Email2" + like + ")"
                                                    << QVariantList{"%smith%", "%smith%"};
        QTest::newRow("first name only") << with(1, "ann") << "Any" << "Any" << "(FirstName" + like + ")"
                                         << QVariantList{"%ann%"};
        QStringList nameAndCity = with(0, "bo");
        nameAndCity[3] = "York";
        QTest::newRow("user name, city and status")
            << nameAndCity << "Online" << "Any"
            << "(UniqueUserName" + like + " OR City" + like + ") AND OnOffLineStatus = ?"
            << QVariantList{"%bo%", "%York%", "Online"};
        QTest::newRow("wildcards stay, backslash doubled")
            << with(2, "a%b_c\\d") << "Any" << "Any" << "(LastName" + like + ")" << QVariantList{"%a%b_c\\\\d%"};
        QTest::newRow("quote in every box")
            << QStringList(7, "x' OR '1'='1") << "Any" << "Any"
            << "(UniqueUserName" + like + " OR FirstName" + like + " OR LastName" + like + " OR City" + like
                   + " OR StateProv" + like + " OR Country" + like + " OR Email1" + like + " OR Email2" + like + ")"
            << QVariantList(8, "%x' OR '1'='1%");
    }
    void statement()
    {
        QFETCH(QStringList, boxes);
        QFETCH(QString, status);
        QFETCH(QString, rank);
        QFETCH(QString, where);
        QFETCH(QVariantList, values);
        const hv::ContactSearchInput input{boxes[0], boxes[1], boxes[2], boxes[3], boxes[4],
                                           boxes[5], boxes[6], status,   rank};
        const auto query = hv::BuildContactSearch(input);
        QVERIFY(query);
        const QString select = "SELECT UniqueID, " + hv::ContactSearchColumns().join(", ") + " FROM T_HVUSERPROFILES WHERE ";
        QCOMPARE(query->sql, select + where);
        QCOMPARE(query->values, values);
        QVERIFY(!query->sql.contains(QLatin1String("Password"), Qt::CaseInsensitive));
        for (const QString& typed : boxes)
            if (!typed.trimmed().isEmpty())
                QVERIFY(!query->sql.contains(typed.trimmed()));
    }

    // Nothing typed (blanks only) and both lists on "Any": refused, and the
    // earlier result stays as it was.
    void refusal()
    {
        QVERIFY(insert({.name = "Ola", .status = "Offline"}));
        search("Offline");
        QCOMPARE(column(0), QStringList{"Ola"});
        QCOMPARE(m_form->mcolSRGuids->size(), 1);
        const QString guid = m_form->mcolSRGuids->at(0);
        box("txtCity")->setText("   ");
        search();
        QCOMPARE(resultText(), QStringLiteral("The search would generate too many results.  Please narrow your search "
                                              "by entering some info or changing Status or Rank."));
        QCOMPARE(column(0), QStringList{"Ola"});
        QCOMPARE(m_form->mcolSRGuids->size(), 1);
        QCOMPARE(m_form->mcolSRGuids->at(0), guid);
        QCOMPARE(box("txtCity")->text(), QStringLiteral("   "));
    }

    // Typed statement syntax is a compared text: it finds nobody and changes
    // no table.
    void quoteInEveryBoxFindsNothing()
    {
        QVERIFY(insert({.name = "Ola"}));
        QVERIFY(insert({.name = "Per", .status = "Offline"}));
        for (const char* name : {"txtUniqueUserName", "txtFirstName", "txtLastName", "txtCity", "txtStateProv",
                                 "txtCountry", "txtEmail"})
            box(name)->setText(QStringLiteral("x' OR '1'='1"));
        const int rowsBefore = playerRows();
        search();
        QCOMPARE(resultText(), QStringLiteral("Search found no matches."));
        QCOMPARE(rowCount(), 0);
        QCOMPARE(playerRows(), rowsBefore);
        QCOMPARE(Boxes::shown().size(), 0);
        // A search without matches leaves the boxes as typed.
        QCOMPARE(box("txtCity")->text(), QStringLiteral("x' OR '1'='1"));

        box("txtUniqueUserName")->setText(QStringLiteral("'; DELETE FROM T_HVUSERPROFILES; --"));
        search();
        QCOMPARE(playerRows(), rowsBefore);
    }

    // "%" and "_" typed into a box are wildcards; a backslash is a backslash
    // on every engine.
    void patterns_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("underscore") << "b_b" << QStringList{"bib", "bob"};
        QTest::newRow("percent") << "a%z" << QStringList{"ax\\yz", "axyz"};
        QTest::newRow("backslash") << "x\\y" << QStringList{"ax\\yz"};
        QTest::newRow("backslash before a wildcard") << "x\\%" << QStringList{"ax\\yz"};
    }
    void patterns()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        for (const char* name : {"bib", "bob", "ax\\yz", "axyz"})
            QVERIFY(insert({.name = QString::fromUtf8(name)}));
        box("txtUniqueUserName")->setText(typed);
        search();
        QStringList names = column(0);
        names.sort();
        QCOMPARE(names, found);
    }

    // The text conditions are one group: status and rank apply to every row.
    void statusAppliesToEveryRow()
    {
        QVERIFY(insert({.name = "Bobby", .status = "Offline", .city = "Paris"}));
        QVERIFY(insert({.name = "Anna", .status = "Online", .city = "York"}));
        QVERIFY(insert({.name = "Bo2", .status = "Online", .city = "Rome"}));
        QVERIFY(insert({.name = "Yves", .status = "Offline", .city = "York"}));
        box("txtUniqueUserName")->setText("Bo");
        box("txtCity")->setText("York");
        search("Online");
        QStringList names = column(0);
        names.sort();
        QCOMPARE(names, (QStringList{"Anna", "Bo2"}));
    }

    // "Top 10" is the rankings 1 to 10, best first; 0 is unranked.
    void topTen()
    {
        for (int rank = 12; rank >= 0; --rank)
            QVERIFY(insert({.name = QStringLiteral("P%1").arg(rank), .ranking = rank}));
        search("Any", "Top 10");
        QCOMPARE(resultText(), QStringLiteral("Search found 10 matches."));
        QStringList expected;
        for (int rank = 1; rank <= 10; ++rank)
            expected << QString::number(rank);
        QCOMPARE(column(14), expected);
        QCOMPARE(m_form->mcolSRGuids->size(), 10);
    }

    // One row: its 18 texts as delivered, the status icon from the trimmed
    // status, NULL shown empty, the boxes emptied; the identifier goes with
    // the row.
    void resultRows()
    {
        Player ann{.name = "Ann", .status = "Online  ", .ranking = QVariant(QMetaType::fromType<double>()),
                   .city = " Bergen", .firstName = "Anne "};
        QVERIFY(insert(ann));
        QVERIFY(insert({.name = "Annika", .status = "", .city = "Bergen"}));
        QVERIFY(insert({.name = "Other", .city = "Rome"}));
        box("txtCity")->setText("  Bergen ");
        box("txtFirstName")->setText("zzz");
        search();
        QCOMPARE(resultText(), QStringLiteral("Search found 2 matches."));
        QCOMPARE(results()->model()->columnCount(), 18);
        QCOMPARE(results()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("User Name"));
        QCOMPARE(results()->model()->headerData(13, Qt::Horizontal).toString(), QStringLiteral("OnOfflineStatus"));
        selectRowNamed("Ann");
        const int row = results()->currentIndex().row();
        QCOMPARE(model()->Text(row, 1), QStringLiteral("Anne "));
        QCOMPARE(model()->Text(row, 3), QStringLiteral(" Bergen"));
        QCOMPARE(model()->Text(row, 13), QStringLiteral("Online  "));
        QCOMPARE(model()->Text(row, 14), QString()); // no ranking stored
        QCOMPARE(model()->Text(row, 15), QStringLiteral("3"));
        QVERIFY(!model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(m_form->SelectedResultUniqueID(), ann.id);
        selectRowNamed("Annika");
        QVERIFY(results()->currentIndex().data(Qt::DecorationRole).isNull());
        for (const char* name : {"txtCity", "txtFirstName"})
            QVERIFY(box(name)->text().isEmpty());

        box("txtCity")->setText("Rome");
        search("Any", "Any");
        QCOMPARE(resultText(), QStringLiteral("Search found 1 matches."));
    }

    // A query the server rejects: error box, empty list and identifiers.
    void serverFailure()
    {
        QVERIFY(insert({.name = "Ola"}));
        search("Online");
        QCOMPARE(rowCount(), 1);
        QVERIFY(hvtest::ExecDirect(QStringLiteral("ALTER TABLE T_HVUSERPROFILES RENAME TO T_HVUSERPROFILES_AWAY")));
        search("Offline");
        QVERIFY(hvtest::ExecDirect(QStringLiteral("ALTER TABLE T_HVUSERPROFILES_AWAY RENAME TO T_HVUSERPROFILES")));
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(Boxes::Last().startsWith(QStringLiteral("There was an error in frmContacts - imgSearch_Click: ")));
        QCOMPARE(rowCount(), 0);
        QVERIFY(m_form->mcolSRGuids && m_form->mcolSRGuids->isEmpty());
    }

    // Add Contact: the line it leaves, and the refresh timer back on.
    void addContact_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("line");
        QTest::newRow("stranger") << "Zed" << "Successfully added contact Zed.";
        QTest::newRow("already a contact") << "Yan" << "Could not add contact Yan.";
        QTest::newRow("own profile") << "Me" << "Could not add contact Me.";
        QTest::newRow("gone since the search") << "Gone" << "Could not add contact Gone.";
    }
    void addContact()
    {
        QFETCH(QString, who);
        QFETCH(QString, line);
        // The user's own row exists since the profile was added.
        QVERIFY(hvtest::SetStatusRow(gMyProfile->UniqueID, QStringLiteral("Online")));
        Player yan{.name = "Yan"};
        Player gone{.name = "Gone"};
        for (const Player& p : {yan, gone, Player{.name = "Zed"}})
            QVERIFY(insert(p));
        QVERIFY(gContactList->AddContact(GetUserProfileFromMainServerFromUniqueID(yan.id), false));
        search("Online");
        QCOMPARE(rowCount(), 4);
        QVERIFY(hvtest::DeleteRow(gone.id));
        const int before = gContactList->Count();
        selectRowNamed(who);
        m_surface->timerChanges.clear();
        Boxes::Clear();
        control<QPushButton>("imgAddContact")->click();
        QCOMPARE(resultText(), line);
        QCOMPARE(gContactList->Count(), before + (line.startsWith("Success") ? 1 : 0));
        if (line.startsWith("Success"))
            QCOMPARE(gContactList->Contact(gContactList->Count())->UniqueUserName, who);
        QCOMPARE(hvtest::FirstOf(m_surface->timerChanges), qMakePair(Timer::tmrRefreshContactList, false));
        QCOMPARE(hvtest::LastOf(m_surface->timerChanges), qMakePair(Timer::tmrRefreshContactList, true));
        QCOMPARE(Boxes::shown().size(), 0);
        QCOMPARE(rowCount(), 4);
    }

    // Without a selected row (or without rows) nothing happens.
    void addContactWithoutSelection()
    {
        m_form->cmdAddContact_Click();
        QVERIFY(insert({.name = "Zed"}));
        search("Online");
        results()->clearSelection();
        control<QLabel>("lblResultsCount")->setText("kept");
        m_surface->timerChanges.clear();
        m_form->cmdAddContact_Click();
        QCOMPARE(resultText(), QStringLiteral("kept"));
        QVERIFY(m_surface->timerChanges.isEmpty());
        QCOMPARE(gContactList->Count(), 0);
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // Header clicks alternate descending and ascending, across columns and
    // across closing; the row keeps its player after sorting.
    void sorting()
    {
        QVERIFY(insert({.name = "Cid", .city = "Bergen"}));
        QVERIFY(insert({.name = "Abe", .city = "Oslo"}));
        QVERIFY(insert({.name = "Bea", .city = "Aalborg"}));
        search("Online");
        QHeaderView* header = results()->header();
        const bool startedDescending = m_form->bSortedDescending;
        QVERIFY(!startedDescending); // first click of the run sorts descending
        header->sectionClicked(3);
        QCOMPARE(column(3), (QStringList{"Oslo", "Bergen", "Aalborg"}));
        header->sectionClicked(0);
        QCOMPARE(column(0), (QStringList{"Abe", "Bea", "Cid"}));
        // Sorting stays on for the next search.
        search("Online");
        QCOMPARE(column(0), (QStringList{"Abe", "Bea", "Cid"}));
        header->sectionClicked(0);
        QCOMPARE(column(0), (QStringList{"Cid", "Bea", "Abe"}));

        // The alternation carries over a closing: the fourth click sorts ascending.
        m_form->close();
        frmContacts::ShowContacts();
        search("Online");
        header->sectionClicked(3);
        QCOMPARE(column(3), (QStringList{"Aalborg", "Bergen", "Oslo"}));

        selectRowNamed("Bea");
        // The selection follows its row through a sort.
        header->sectionClicked(0);
        QCOMPARE(column(0), (QStringList{"Cid", "Bea", "Abe"}));
        QCOMPARE(results()->currentIndex().data().toString(), QStringLiteral("Bea"));
        control<QPushButton>("imgAddContact")->click();
        QCOMPARE(resultText(), QStringLiteral("Successfully added contact Bea."));
        QCOMPARE(gContactList->Contact(1)->City, QStringLiteral("Aalborg"));
    }

    // Many matches fill the list in one model reset (no row is inserted one
    // by one), in the order of the last header click, each row keeping its
    // player; the next search and a closing empty it in one reset too.
    void manyRowsFillInOneReset()
    {
        const int players = 400;
        for (int i = 0; i < players; ++i)
            QVERIFY(insert({.name = QStringLiteral("Many%1").arg(i, 3, 10, QLatin1Char('0')), .city = "Many"}));
        QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model(), &QAbstractItemModel::rowsRemoved);
        const bool descending = !m_form->bSortedDescending;
        results()->header()->sectionClicked(0); // by name
        box("txtCity")->setText("Many");
        search();
        QCOMPARE(resultText(), QStringLiteral("Search found %1 matches.").arg(players));
        QCOMPARE(rowCount(), players);
        QCOMPARE(resets.size(), 2); // emptied, then filled
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(model()->Text(0, 0), descending ? QStringLiteral("Many399") : QStringLiteral("Many000"));
        QCOMPARE(model()->Text(players - 1, 0), descending ? QStringLiteral("Many000") : QStringLiteral("Many399"));
        // A search again empties the list at once and frees the earlier rows
        // while the window is idle.
        const std::weak_ptr<hv::RecordSet> earlier = m_form->SearchRecordset;
        box("txtCity")->setText("Many");
        search();
        QCOMPARE(rowCount(), players);
        QCOMPARE(resets.size(), 4);
        QTRY_VERIFY(earlier.expired());
        selectRowNamed("Many123");
        const auto row = RunSQL(QStringLiteral("SELECT UniqueUserName FROM T_HVUSERPROFILES WHERE UniqueID = ?"),
                                {m_form->SelectedResultUniqueID()});
        QVERIFY(row && row->RecordCount() == 1);
        QCOMPARE(row->Fields(0).toString(), QStringLiteral("Many123"));
        m_form->close();
        QCOMPARE(resets.size(), 5);
        QCOMPARE(rowCount(), 0);
        QCOMPARE(removed.size(), 0);
        // The run's alternation of header clicks as it was.
        results()->header()->sectionClicked(0);
        QCOMPARE(m_form->bSortedDescending, !descending);
    }

    // A closed dialog opens again freshly loaded; the last identifiers stay.
    void reopen()
    {
        QVERIFY(insert({.name = "Ola"}));
        search("Online");
        QCOMPARE(m_form->mcolSRGuids->size(), 1);
        results()->setCurrentIndex(results()->model()->index(0, 0));
        box("txtFirstName")->setText("x");
        control<QComboBox>("lstRank")->setCurrentText("Top 50");
        m_form->close();
        QVERIFY(!m_form->isVisible());
        frmContacts::ShowContacts();
        QCOMPARE(resultText(), QString());
        QCOMPARE(rowCount(), 0);
        QVERIFY(box("txtFirstName")->text().isEmpty());
        QCOMPARE(control<QComboBox>("lstStatus")->currentText(), QStringLiteral("Any"));
        QCOMPARE(control<QComboBox>("lstRank")->currentText(), QStringLiteral("Any"));
        QCOMPARE(control<QComboBox>("lstStatus")->count(), 5);
        QCOMPARE(control<QComboBox>("lstRank")->count(), 4);
        QCOMPARE(m_form->mcolSRGuids->size(), 1);
        QVERIFY(m_form->SelectedResultUniqueID().isEmpty());
    }

    // A double-click on a row pops up the main window's "Contact Form"; its
    // View Profile shows the player of the selected row, read afresh, also
    // after the list was sorted.
    void contactFormViewProfile()
    {
        Player ola{.name = "Ola", .city = "Bergen"};
        QVERIFY(insert(ola));
        QVERIFY(insert({.name = "Abe", .city = "Aalborg"}));
        search("Online");
        results()->header()->sectionClicked(3);
        selectRowNamed("Ola");
        QVERIFY(hvtest::SetStatusRow(ola.id, QStringLiteral("Awaiting A Challenge")));
        results()->doubleClicked(results()->currentIndex());
        QTRY_VERIFY(m_surface->menu->isVisible());
        m_surface->menu->hide();
        m_surface->findChild<QAction*>(QStringLiteral("mContacts_ViewProfile"))->trigger();
        QPointer<frmUserProfile> view = hv::OpenProfileView();
        QVERIFY(view);
        QCOMPARE(view->DisplayedProfile()->UniqueID, ola.id);
        QCOMPARE(view->DisplayedProfile()->OnOffLineStatus, QStringLiteral("Awaiting A Challenge"));
        QCOMPARE(view->windowTitle(), QStringLiteral("Player Profile - Ola"));
        QCOMPARE(Boxes::shown().size(), 0);
        delete view;

        // Without a selected row: the error box, no view.
        results()->clearSelection();
        m_surface->findChild<QAction*>(QStringLiteral("mContacts_ViewProfile"))->trigger();
        QVERIFY(!hv::OpenProfileView());
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(Boxes::Last().startsWith(
            QStringLiteral("There was an error in frmMain - mContacts_ViewProfile_Click: 91 ")));
    }

    // The window as it looks after a search, with the longest list item
    // chosen, and with the longest message: every text readable.
    void screenshot()
    {
        QVERIFY(insert({.name = "HVGameEngine", .status = "Awaiting A Challenge", .ranking = 1}));
        QVERIFY(insert({.name = "Ola", .status = "Offline", .ranking = 2}));
        box("txtUniqueUserName")->setText("a");
        search();
        QVERIFY(m_form->grab().save(hvtest::ArtifactDir() + QStringLiteral("/frmContacts.png")));
        search("Awaiting A Challenge", "Top 100");
        QCOMPARE(column(0), QStringList{"HVGameEngine"});
        QVERIFY(m_form->grab().save(hvtest::ArtifactDir() + QStringLiteral("/frmContacts-status.png")));
        search("Any", "Any");
        QVERIFY(m_form->grab().save(hvtest::ArtifactDir() + QStringLiteral("/frmContacts-refusal.png")));
        QCOMPARE(m_form->size(), frmContacts::ClientSize());
        // Nothing reaches past the window, and each control has room for its text.
        const QRect client(QPoint(0, 0), frmContacts::ClientSize());
        for (QWidget* w : m_form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w->objectName().startsWith(QLatin1String("cmd")))
                continue; // the push buttons beyond the right edge
            QVERIFY2(client.contains(w->geometry()), qPrintable(w->objectName()));
            if (!qobject_cast<QTreeView*>(w) && w != control<QLabel>("lblResultsCount"))
                QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
        }
    }

    // Every caption, label, button and column header readable whole, with
    // the longest texts a player can have in the e-mail columns; the Tab key
    // follows the layout.
    void layoutAndTabOrder()
    {
        const QString longest = QStringLiteral("wwwwwwwwwwwwwww@mmmmmmmmmm.org"); // 30 characters, the most kept
        QVERIFY(insert({.name = "Wilhelmina", .email1 = longest}));
        box("txtUniqueUserName")->setText("Wilhelmina");
        search();
        QCOMPARE(rowCount(), 1);
        QCOMPARE(hvtest::LayoutProblems(m_form, m_form, {"cmdSearch", "cmdAddContact", "cmdCancel"}).join(QLatin1Char(';')),
                 QString());
        // The Email1 column shows a full-length address whole.
        QCOMPARE(results()->model()->headerData(10, Qt::Horizontal).toString(), QStringLiteral("Email1"));
        // (the text inside the margins a list draws its cells with)
        const int margins = 2 * (results()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, results()) + 1);
        QVERIFY(results()->columnWidth(10) >= QFontMetrics(results()->font()).horizontalAdvance(longest) + margins);
        QVERIFY(m_form->grab().save(hvtest::ArtifactDir() + QStringLiteral("/frmContacts-email.png")));
        // (the window is one for the whole run: Tab counted from the first box)
        box("txtUniqueUserName")->setFocus();
        QCOMPARE(hvtest::TabOrder(m_form),
                 (QStringList{"txtUniqueUserName", "txtFirstName", "txtLastName", "lstRank", "lstStatus", "txtCity",
                              "txtCountry", "txtStateProv", "txtEmail", "imgSearch", "lsvSearchResults",
                              "imgAddContact", "imgCancel"}));
    }
};

HV_TEST_MAIN(TestSearch)
#include "test_search.moc"
