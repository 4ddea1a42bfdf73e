#pragma once
// The profile manager: pages through the profiles stored on this machine (at
// most five), shows each with its ranking and statistics, enters new ones,
// updates, deletes and makes one the active profile.
//
// Every control carries its name as objectName. The commands are reached by
// the image buttons and by the keyboard: Alt with the underlined letter
// (actions named after the commands' push buttons, "cmdSave", ...), Enter
// (Save while adding, else Update) and Esc (Cancel while adding, else Exit).
#include "UserProfile.h"

#include <QDateTime>
#include <QDialog>
#include <QMap>
#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;

namespace hv {
class ImageButton;
}

class frmUserProfiles : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Browsing, Adding, Busy };

    // Builds the dialog and runs its opening step (Form_Load).
    explicit frmUserProfiles(QWidget* parent = nullptr);
    ~frmUserProfiles() override;

    // The client area, 8610 x 7995 twips.
    static QSize ClientSize();

    Mode CurrentMode() const { return m_mode; }
    hv::UserProfilePtr DisplayedProfile() const { return m_displayed; }
    QString MessageText() const;

    // --- handlers (the image buttons and arrows run the img/pic ones, the keyboard the cmd ones)
    void imgAddNew_Click();
    void cmdAddNewProfile_Click();
    void imgCancel_Click();
    void cmdCancel_Click();
    void imgExit_Click();
    void cmdExit_Click();
    void picNext_Click();
    void picPrevious_Click();
    void chkBehindFirewall_Click();
    void imgSave_Click();
    void cmdSave_Click();
    void imgUpdate_Click();
    void cmdUpdate_Click();
    void imgDelete_Click();
    void cmdDelete_Click();
    void imgSetCurrent_Click();
    void cmdSetCurrent_Click();

    void DisplayProfileOnForm(const hv::UserProfilePtr& profile);
    // Shows the displayed profile's status and address as they are now.
    void RefreshPresence();

signals:
    // Every text put on the message line, in order.
    void MessageDisplayed(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    class BusyScope;

    void buildControls();
    void buildKeyboard();
    void Form_Load();
    void setMode(Mode mode);
    void hideConfirmPassword();
    void showMessage(const QString& text);
    void showPosition(const hv::UserProfilePtr& profile);
    bool isActive(const hv::UserProfilePtr& profile) const;
    void showDefaults(bool statistics, bool presence);
    void showPresence(const hv::UserProfilePtr& profile);

    // The commands; `handler` names the control's handler in error boxes.
    void addNew();
    void cancel();
    void save(const QString& handler);
    void update(const QString& handler);
    void deleteProfile();
    void setCurrent();
    // Runs a command unless another one is at work; reports an unexpected
    // failure in the standard error box naming the handler.
    void runCommand(const QString& handler, const std::function<void()>& command);
    void previous();
    void next();

    // The form's checks before a profile is written (updated: none for a new
    // profile); false after showing the refusal.
    bool checkForm(const hv::UserProfilePtr& updated);
    void writeFormInto(UserProfile& profile) const;
    bool renameContactFile(const hv::UserProfilePtr& target, const QString& oldName, const QString& newName,
                           const QString& handler);

    QMap<QString, QLineEdit*> m_boxes; // by field name: "UniqueUserName", ...
    QLineEdit* m_txtConfirmPassword = nullptr;
    QCheckBox* m_chkBehindFirewall = nullptr;
    QLabel* m_lblMessageDisplay = nullptr;
    QLabel* m_lblDateCreated = nullptr;
    QLabel* m_lblOnOffLineStatus = nullptr;
    QLabel* m_lblCurrentIPAddress = nullptr;
    QVector<QLabel*> m_statistics;
    QMap<QString, hv::ImageButton*> m_buttons; // "imgSave", "picNext", ...
    QMap<QString, QAction*> m_actions;         // "cmdSave", ...

    Mode m_mode = Mode::Browsing;
    hv::UserProfilePtr m_displayed;
    QDateTime m_addModeTime;
    int m_running = 0; // commands at work (one may wait for the main server)
};
