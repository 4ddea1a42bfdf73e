#pragma once
// "Email Validation": mails a fresh code to the first e-mail address of the
// profile being entered and checks the code the player copies back. It reads
// the user name and the address from the profile manager's boxes as they are
// at the moment, through the two functions it is given.
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// Set by a matching code; never cleared during the run.
extern bool EmailValidated;

class frmEmailValidation : public QDialog {
    Q_OBJECT
public:
    using BoxText = std::function<QString()>;

    // txtUniqueUserName and txtEmail1 give the current texts of the profile
    // manager's boxes of those names.
    frmEmailValidation(BoxText txtUniqueUserName, BoxText txtEmail1, QWidget* parent = nullptr);

    // The client area, 5430 x 2835 twips.
    static QSize ClientSize();

    // The mail's subject and its body for a user name and a code.
    static QString MailSubject();
    static QString MailBody(const QString& userName, const QString& validationCode);

    // Makes a new code and mails it; call before the dialog is first shown.
    void Form_Load();
    void cmdValidate_Click();
    void cmdCancel_Click();

    QString ValidationCode;

private:
    BoxText m_txtUniqueUserName;
    BoxText m_txtEmail1;
    QLabel* m_Label1 = nullptr;
    QLineEdit* m_txtCode = nullptr;
};
