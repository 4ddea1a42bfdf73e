/*
 * Builds the e-mail validation dialog at a fixed size over a painted wash, places its label, code
 * box and two buttons by twip rectangles, and wires the buttons to their handlers. Form_Load makes
 * the code from a new GUID with its braces and dashes removed and mails it to the address the
 * Email1 box holds at that moment. cmdValidate_Click compares the player's trimmed entry with that
 * code, sets the global EmailValidated on a match and closes. Closing by either button deletes the
 * dialog.
 */
#include "frmEmailValidation.h"

#include "GUID.h"
#include "Twips.h"
#include "MessageService.h"
#include "SmtpMail.h"
#include "modEmail.h"

#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QPushButton>

// Starts false; only cmdValidate_Click sets it, and only to true.
bool EmailValidated = false;

namespace {

// The dialog's background: a soft vertical wash.
QPixmap background(const QSize& size)
{
    // The wash is painted once at the client size and used as the window brush, which fits because
    // the window cannot be resized.
    QPixmap picture(size);
    QPainter painter(&picture);
    QLinearGradient wash(0, 0, 0, size.height());
    wash.setColorAt(0, QColor(0xE8, 0xEE, 0xF6));
    wash.setColorAt(1, QColor(0xC9, 0xD6, 0xE8));
    painter.fillRect(picture.rect(), wash);
    return picture;
}
} // namespace

frmEmailValidation::frmEmailValidation(BoxText txtUniqueUserName, BoxText txtEmail1, QWidget* parent)
    : QDialog(parent), m_txtUniqueUserName(std::move(txtUniqueUserName)), m_txtEmail1(std::move(txtEmail1))
{
    setObjectName(QStringLiteral("frmEmailValidation"));
    setWindowTitle(QStringLiteral("Email Validation"));
    // The children sit at absolute twip rectangles, so a fixed size keeps them in place.
    setFixedSize(ClientSize());
    // Close deletes the object, so a caller must not use its pointer after Validate or Cancel has
    // closed the dialog.
    setAttribute(Qt::WA_DeleteOnClose);
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Window, background(ClientSize()));
    setPalette(palette);
    setAutoFillBackground(true);

    m_Label1 = new QLabel(QStringLiteral("An email has been sent to the address you provided in Email1 in your "
                                         "profile.  Please check your email and copy and paste the validation code "
                                         "from the email into this text field.  Click Validate to continue or Cancel "
                                         "to return to your profile.  Please allow a minute for the email to arrive..."),
                          this);
    m_Label1->setObjectName(QStringLiteral("Label1"));
    // Plain text keeps the instructions from being read as rich text.
    m_Label1->setTextFormat(Qt::PlainText);
    m_Label1->setWordWrap(true);
    m_Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_Label1->setGeometry(hv::TwipsRect(120, 120, 5190, 1455));

    m_txtCode = new QLineEdit(this);
    m_txtCode->setObjectName(QStringLiteral("txtCode"));
    m_txtCode->setGeometry(hv::TwipsRect(120, 1680, 5190, 375));

    auto* validate = new QPushButton(QStringLiteral("Validate"), this);
    validate->setObjectName(QStringLiteral("cmdValidate"));
    validate->setGeometry(hv::TwipsRect(2520, 2220, 1335, 435));
    // As the default button, Validate runs when Enter is pressed in the code box; Cancel has
    // auto-default off so that focus on it does not take that role.
    validate->setDefault(true);
    connect(validate, &QPushButton::clicked, this, &frmEmailValidation::cmdValidate_Click);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    cancel->setGeometry(hv::TwipsRect(3975, 2220, 1335, 435));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &frmEmailValidation::cmdCancel_Click);
}

// hv::Px turns the twips into pixels; the same size feeds setFixedSize and the background.
QSize frmEmailValidation::ClientSize() { return {hv::Px(5430), hv::Px(2835)}; }

QString frmEmailValidation::MailSubject() { return QStringLiteral("Halvoren Email Validation Key"); }

QString frmEmailValidation::MailBody(const QString& userName, const QString& validationCode)
{
    // The body uses CRLF line ends and wraps the code in single quotes that the player must leave
    // out.
    return userName + QStringLiteral(",\r\nThank you for downloading Halvoren.  To complete your profile you must "
                                     "enter this validation code. \r\n\r\n     Your email validation key (without "
                                     "quotes): '")
        + validationCode + QLatin1Char('\'');
}

void frmEmailValidation::Form_Load()
{
    ValidationCode = CreateGUID();
    // QString::remove changes the string in place and returns it, so the chain strips every brace
    // and dash from ValidationCode itself.
    ValidationCode.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
    // An empty function yields empty text instead of a call on an empty std::function, which would
    // throw.
    const QString userName = m_txtUniqueUserName ? m_txtUniqueUserName() : QString();
    const QString recipient = m_txtEmail1 ? m_txtEmail1() : QString();
    // The code is stored before mailing, so calling Form_Load again replaces it and an earlier
    // mail's code stops matching.
    Email(MailBody(userName, ValidationCode), hv::MailSenderFromSettings(), recipient, MailSubject());
}

void frmEmailValidation::cmdValidate_Click()
{
    // Only the typed text is trimmed; the comparison is exact and case-sensitive.
    if (m_txtCode->text().trimmed() == ValidationCode) {
        EmailValidated = true;
        close();
        return;
    }
    // The address is read from the box again now, so the message shows its current text.
    hv::MessageService::information(QStringLiteral("The validation code you entered does not match the code that was "
                                                   "sent to ")
                                    + (m_txtEmail1 ? m_txtEmail1() : QString()) + QLatin1Char('.'));
}

// Cancel leaves EmailValidated as it was, including a true value set by an earlier match.
void frmEmailValidation::cmdCancel_Click() { close(); }
