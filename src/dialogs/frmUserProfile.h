#pragma once
// The read-only view of one player's profile: personal data, status, address,
// ranking and statistics, with Refresh Stats. It holds no password and writes
// nothing; what is typed into its boxes is never read.
//
// Every control carries its name as objectName. Refresh Stats is also reached
// with Alt+R (the action "cmdRefreshStats"); Esc closes the window.
#include "UserProfile.h"

#include <QDialog>
#include <QMap>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;

class frmUserProfile : public QDialog {
    Q_OBJECT
public:
    explicit frmUserProfile(QWidget* parent = nullptr);

    // The client area, 9015 x 7605 twips.
    static QSize ClientSize();

    // Shows the given profile (the very object: statistics read here stay in it).
    void Init(const hv::UserProfilePtr& voUserProfile);
    void DisplayProfileOnForm(const hv::UserProfilePtr& profile);
    hv::UserProfilePtr DisplayedProfile() const { return m_displayed; }

    void imgRefreshStats_Click();
    void cmdRefreshStats_Click();
    void imgExit_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refreshStats(const QString& handler);
    void showStatistics(const UserProfile* read);

    QMap<QString, QLineEdit*> m_boxes;
    QCheckBox* m_chkBehindFirewall = nullptr;
    QLabel* m_lblDateCreated = nullptr;
    QLabel* m_lblOnOffLineStatus = nullptr;
    QLabel* m_lblCurrentIPAddress = nullptr;
    QVector<QLabel*> m_statistics;
    QAction* m_cmdRefreshStats = nullptr;
    hv::UserProfilePtr m_displayed;
    int m_waiting = 0; // statistics being read: the window stays open meanwhile
};
