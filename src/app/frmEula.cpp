#include "frmEula.h"

#include "Folders.h"
#include "Fonts.h"
#include "Pictures.h"
#include "Settings.h"
#include "Twips.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

using hv::TwipsRect;

frmEula::frmEula(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEula"));
    setWindowTitle(QStringLiteral("Halvoren - End User License Agreement"));
    setWindowIcon(QIcon(hv::Pictures::ProgramIcon(32)));
    // As drawn, widened when the title bar needs more room for the caption:
    // the note and the agreement widen with it, the buttons keep to the right.
    const int extra = std::max(0, hv::Fonts::CaptionBarWidth(windowTitle()) - ClientSize().width());
    setFixedSize(ClientSize() + QSize(extra, 0));

    m_lblNote = new QLabel(QStringLiteral("Please read the following carefully.  You must accept the terms described in "
                                          "order to use this software."),
                           this);
    m_lblNote->setObjectName(QStringLiteral("lblNote"));
    m_lblNote->setTextFormat(Qt::PlainText);
    m_lblNote->setFont(hv::Fonts::Wide(9.75, true));
    m_lblNote->setWordWrap(true);
    m_lblNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblNote->setGeometry(TwipsRect(120, 0, 5295, 735).adjusted(0, 0, extra, 0));

    // The agreement may be longer than any dialogue text: a plain read-only box.
    m_RichTextBox1 = new QTextEdit(this);
    m_RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    m_RichTextBox1->setReadOnly(true);
    m_RichTextBox1->setGeometry(TwipsRect(120, 720, 5295, 2295).adjusted(0, 0, extra, 0));

    m_cmdAccept = new QPushButton(QStringLiteral("Accept"), this);
    m_cmdAccept->setObjectName(QStringLiteral("cmdAccept"));
    m_cmdAccept->setGeometry(TwipsRect(3120, 3120, 1095, 375).translated(extra, 0));
    m_cmdDecline = new QPushButton(QStringLiteral("Decline"), this);
    m_cmdDecline->setObjectName(QStringLiteral("cmdDecline"));
    m_cmdDecline->setGeometry(TwipsRect(4320, 3120, 1095, 375).translated(extra, 0));

    // Accept comes first in the tab order.
    setTabOrder(m_cmdAccept, m_cmdDecline);
    setTabOrder(m_cmdDecline, m_RichTextBox1);
    m_cmdAccept->setFocus();

    connect(m_cmdAccept, &QPushButton::clicked, this, &frmEula::cmdAccept_Click);
    connect(m_cmdDecline, &QPushButton::clicked, this, &frmEula::cmdDecline_Click);
    Form_Load();
}

QString frmEula::MissingAgreementText()
{
    return QStringLiteral("The licence agreement (eula.txt) could not be found in the program's folder.");
}

void frmEula::Form_Load()
{
    // The agreement is plain UTF-8 text; it is never read as markup.
    QFile file(hv::InstallFile(QStringLiteral("eula.txt")));
    if (file.open(QIODevice::ReadOnly))
        m_RichTextBox1->setPlainText(QString::fromUtf8(file.readAll()));
    else
        m_RichTextBox1->setPlainText(MissingAgreementText());
}

void frmEula::cmdAccept_Click()
{
    hv::SaveSetting(hv::setting::StartupEula, QStringLiteral("Accepted"));
    accept();
}

void frmEula::cmdDecline_Click() { reject(); }

QSize frmEula::ClientSize() { return QSize(hv::Px(5520), hv::Px(3555)); }
