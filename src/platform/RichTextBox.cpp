#include "RichTextBox.h"

namespace hv {

RichTextBox::RichTextBox(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    connect(this, &QTextEdit::textChanged, this, &RichTextBox::onChange);
}

QString RichTextBox::Text() const
{
    QString t = toPlainText();
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t;
}

int RichTextBox::TextLength() const
{
    const QString t = toPlainText();
    return int(t.size() + t.count(QLatin1Char('\n')));
}

void RichTextBox::onChange()
{
    // The writer has already made room for its paragraph; emptying the box
    // here would erase the paragraph it has just added.
    if (m_writerDepth == 0 && TextLength() >= m_maxLength) {
        const QSignalBlocker block(this);
        clear();
    }
    if (m_focusTarget)
        m_focusTarget->setFocus();
}

} // namespace hv
