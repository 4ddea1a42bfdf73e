#include "frmEula.h"

#include "Fonts.h"
#include "Pictures.h"
#include "Twips.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

using hv::TwipsRect;

frmEula::frmEula(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEula"));
    setWindowTitle(QStringLiteral("Halvoren - End User License Agreement"));
    setWindowIcon(QIcon(Pictures::ProgramIcon(32)));
    setFixedSize(ClientSize());

    m_lblNote = new QLabel(QStringLiteral("Please read the following carefully.  You must accept the terms described in "
                                          "order to use this software."),
                           this);
    m_lblNote->setObjectName(QStringLiteral("lblNote"));
    m_lblNote->setFont(Fonts::Wide(9.75, true));
    m_lblNote->setWordWrap(true);
    m_lblNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblNote->setGeometry(TwipsRect(120, 0, 5295, 735));

    // The agreement may be longer than any dialogue text: a plain read-only box.
    m_RichTextBox1 = new QTextEdit(this);
    m_RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    m_RichTextBox1->setReadOnly(true);
    m_RichTextBox1->setGeometry(TwipsRect(120, 720, 5295, 2295));

    m_cmdAccept = new QPushButton(QStringLiteral("Accept"), this);
    m_cmdAccept->setObjectName(QStringLiteral("cmdAccept"));
    m_cmdAccept->setGeometry(TwipsRect(3120, 3120, 1095, 375));
    m_cmdDecline = new QPushButton(QStringLiteral("Decline"), this);
    m_cmdDecline->setObjectName(QStringLiteral("cmdDecline"));
    m_cmdDecline->setGeometry(TwipsRect(4320, 3120, 1095, 375));

    // Accept comes first in the tab order.
    setTabOrder(m_cmdAccept, m_cmdDecline);
    setTabOrder(m_cmdDecline, m_RichTextBox1);
    m_cmdAccept->setFocus();
}

QSize frmEula::ClientSize() { return QSize(hv::Px(5520), hv::Px(3555)); }
