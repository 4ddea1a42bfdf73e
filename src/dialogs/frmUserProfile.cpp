/*
 * Shows one profile without editing it. The constructor builds the text boxes from the kBoxes
 * table and the statistic rows from hv::StatisticFields. It adds date, status and address labels,
 * a checkbox that ignores the mouse, two image buttons and Alt shortcuts. Init remembers the
 * profile and calls DisplayProfileOnForm, which fills the controls and reads rank and statistics
 * when they are not yet loaded. m_waiting counts reads in progress: while it is above zero,
 * Refresh Stats does nothing and the window refuses to close. A read's results are shown only if
 * the same profile is still displayed.
 */
#include "frmUserProfile.h"

#include "DialogControls.h"
#include "ErrorBox.h"
#include "ProfileDisplay.h"
#include "Twips.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>

namespace {
// The source name given to every error box from this window.
const QString kSource = QStringLiteral("frmUserProfile");

// All positions are in twips. The caption runs from captionLeft to 60 twips before the box.
struct BoxLayout {
    const char* field;
    const char* caption;
    int maxLength;
    int captionLeft, left, top, width, height;
};

// In tab order, which follows the layout: down the left column, then down
// the right one.
const BoxLayout kBoxes[] = {
    {"UniqueUserName", "User Name", 30, 120, 1560, 360, 2655, 285},
    {"FirstName", "First Name", 20, 120, 1560, 720, 2655, 285},
    {"LastName", "Last Name", 20, 120, 1560, 1080, 2655, 285},
    {"Age", "Age", 3, 120, 1560, 1800, 495, 285},
    {"Sex", "Sex", 1, 120, 1560, 2160, 375, 285},
    {"HomePage", "Home Page", 50, 120, 1560, 2880, 2655, 285},
    {"Employment", "Employment", 30, 120, 1560, 3240, 2655, 285},
    {"Email1", "Email1", 30, 120, 1560, 3600, 2655, 285},
    {"Email2", "Email2", 30, 120, 1560, 3960, 2655, 285},
    {"City", "City", 30, 4440, 6240, 0, 2655, 285},
    {"StateProv", "State/Prov", 20, 4440, 6240, 360, 2655, 285},
    {"Country", "Country", 30, 4440, 6240, 720, 2655, 285},
    {"AdditionalInfo", "Additional Info", 150, 4440, 6240, 1080, 2655, 915},
};
} // namespace

frmUserProfile::frmUserProfile(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmUserProfile"));
    setFixedSize(ClientSize());
    hv::UseDarkPalette(this);

    QWidget* previous = nullptr;
    for (const BoxLayout& place : kBoxes) {
        const QString field = QString::fromLatin1(place.field);
        hv::MakeCaption(this, QString::fromLatin1(place.caption), place.captionLeft, place.top,
                        place.left - place.captionLeft - 60);
        // The objectName becomes "txt" plus the member name, for example "txtUniqueUserName".
        QLineEdit* box = hv::MakeTextBox(this, QStringLiteral("txt") + field, place.maxLength, place.left, place.top,
                                         place.width, place.height);
        // The view saves nothing: its boxes show the player's texts, which
        // can be selected and copied but not changed.
        box->setReadOnly(true);
        // The map is keyed by the member name and passed whole to hv::ShowProfileTexts.
        m_boxes.insert(field, box);
        // Chains each box after the one before it, so tab order follows the table's order.
        if (previous)
            setTabOrder(previous, box);
        previous = box;
    }

    hv::MakeCaption(this, QStringLiteral("Date Created"), 120, 0, 1380);
    m_lblDateCreated = hv::MakeValueLabel(this, QStringLiteral("lblDateCreated"), 1560, 0, 2655);
    hv::MakeCaption(this, QStringLiteral("Status"), 120, 4680, 1380);
    m_lblOnOffLineStatus = hv::MakeValueLabel(this, QStringLiteral("lblOnOffLineStatus"), 1560, 4680, 2655);
    hv::MakeCaption(this, QStringLiteral("Current IP Address"), 120, 5040, 1800);
    m_lblCurrentIPAddress = hv::MakeValueLabel(this, QStringLiteral("lblCurrentIPAddress"), 1920, 5040, 2295);

    m_chkBehindFirewall = new QCheckBox(QStringLiteral("Behind Firewall/Router"), this);
    m_chkBehindFirewall->setObjectName(QStringLiteral("chkBehindFirewall"));
    m_chkBehindFirewall->setGeometry(hv::TwipsRect(120, 5520, 3000, 285));
    // It shows the player's setting; a click cannot change what it shows.
    m_chkBehindFirewall->setAttribute(Qt::WA_TransparentForMouseEvents);
    // With no focus, Space cannot toggle it from the keyboard either.
    m_chkBehindFirewall->setFocusPolicy(Qt::NoFocus);

    // Rows start at 2400 twips and are 360 apart, so the third row sits at 3120. m_statistics
    // keeps the same order as StatisticFields, which showStatistics relies on when it pairs labels
    // with texts by index.
    int top = 2400;
    for (const hv::StatisticField& f : hv::StatisticFields()) {
        hv::MakeCaption(this, QString::fromLatin1(f.caption), 4680, top, 2160);
        m_statistics << hv::MakeValueLabel(this, QString::fromLatin1(f.name), 6840, top, 2055);
        top += 360;
    }

    auto* refresh = new hv::ImageButton(QStringLiteral("&Refresh Stats"), QStringLiteral("imgRefreshStats"), this);
    refresh->setGeometry(hv::TwipsRect(5880, 6960, 1500, 375));
    connect(refresh, &QAbstractButton::clicked, this, &frmUserProfile::imgRefreshStats_Click);
    auto* exit = new hv::ImageButton(QStringLiteral("E&xit"), QStringLiteral("imgExit"), this);
    exit->setGeometry(hv::TwipsRect(7560, 6960, 1335, 375));
    connect(exit, &QAbstractButton::clicked, this, &frmUserProfile::imgExit_Click);

    // Actions added to the window fire their shortcuts whenever the window is active, whichever
    // control has focus.
    m_cmdRefreshStats = new QAction(this);
    m_cmdRefreshStats->setObjectName(QStringLiteral("cmdRefreshStats"));
    m_cmdRefreshStats->setShortcut(QKeySequence(Qt::ALT | Qt::Key_R));
    connect(m_cmdRefreshStats, &QAction::triggered, this, &frmUserProfile::cmdRefreshStats_Click);
    addAction(m_cmdRefreshStats);
    // The exit action has no objectName; only the Refresh Stats action is named.
    auto* cmdExit = new QAction(this);
    cmdExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    connect(cmdExit, &QAction::triggered, this, &frmUserProfile::imgExit_Click);
    addAction(cmdExit);
}

QSize frmUserProfile::ClientSize() { return QSize(hv::Px(9015), hv::Px(7605)); }

void frmUserProfile::Init(const hv::UserProfilePtr& voUserProfile)
{
    // A null profile shows an error and leaves both m_displayed and the controls as they were.
    if (!voUserProfile) {
        hv::ShowErrorBox(kSource, QStringLiteral("Init"), hv::NotSetError());
        return;
    }
    // Set before displaying, so the stale-read check in DisplayProfileOnForm compares against this
    // profile.
    m_displayed = voUserProfile;
    DisplayProfileOnForm(voUserProfile);
}

void frmUserProfile::DisplayProfileOnForm(const hv::UserProfilePtr& profile)
{
    if (!profile) {
        hv::ShowErrorBox(kSource, QStringLiteral("DisplayProfileOnForm"), hv::NotSetError());
        return;
    }
    // The wait cursor stays up through the statistics read.
    const hv::WaitCursor wait;
    // This copy keeps the profile alive during the read even if m_displayed is replaced meanwhile.
    const hv::UserProfilePtr p = profile;
    m_lblDateCreated->setText(hv::DateCreatedDisplay(p->DateCreated));
    hv::ShowProfileTexts(m_boxes, *p);
    m_chkBehindFirewall->setChecked(p->BehindFirewall);
    m_lblOnOffLineStatus->setText(p->OnOffLineStatus);
    m_lblCurrentIPAddress->setText(p->CurrentIPAddress);

    bool read = p->HaveRankAndStatsLoaded;
    if (!read) {
        // The rollback restores m_waiting when the block ends, even if GetRankAndStats throws, so
        // close and refresh are blocked only during the read.
        const QScopedValueRollback waiting(m_waiting, m_waiting + 1);
        read = p->GetRankAndStats();
    }
    // Another profile may have been shown while the statistics were read.
    if (m_displayed && m_displayed != p)
        return;
    // A failed read passes nullptr, which gives the default texts for every row.
    showStatistics(read ? p.get() : nullptr);
}

void frmUserProfile::showStatistics(const UserProfile* read)
{
    const QStringList texts = hv::StatisticTexts(read);
    // QStringList::value returns an empty string for a missing index, so a short list blanks the
    // extra rows.
    for (int i = 0; i < m_statistics.size(); ++i)
        m_statistics[i]->setText(texts.value(i));
}

void frmUserProfile::imgRefreshStats_Click() { refreshStats(QStringLiteral("imgRefreshStats_Click")); }
void frmUserProfile::cmdRefreshStats_Click() { refreshStats(QStringLiteral("cmdRefreshStats_Click")); }

// Reads afresh even when the statistics are already loaded. The handler name only labels the error
// box.
void frmUserProfile::refreshStats(const QString& handler)
{
    const hv::UserProfilePtr p = m_displayed;
    if (!p) {
        hv::ShowErrorBox(kSource, handler, hv::NotSetError());
        return;
    }
    if (m_waiting > 0)
        return; // a read is under way already
    const hv::WaitCursor wait;
    bool read = false;
    {
        const QScopedValueRollback waiting(m_waiting, m_waiting + 1);
        read = p->GetRankAndStats();
    }
    // Results for a profile that is no longer shown are discarded; the read still updated that
    // profile object.
    if (m_displayed != p)
        return;
    showStatistics(read ? p.get() : nullptr);
}

void frmUserProfile::imgExit_Click() { close(); }

void frmUserProfile::keyPressEvent(QKeyEvent* event)
{
    // QDialog's own Esc handling calls reject(), which hides the dialog without a close event.
    // Routing Esc through close() lets closeEvent refuse it while a read is under way.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmUserProfile::closeEvent(QCloseEvent* event)
{
    if (m_waiting > 0) {
        // Ignoring the event keeps the window open; the user has to close it again after the read
        // finishes.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
