#include "modMain.h"

#include "ErrorBox.h"
#include "RichTextBox.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextCursor>

namespace {
// Scrambling with 0x07 swaps CR and LF and maps every other code unit to a
// code unit that is neither, so a stored line never gains a line break (no
// other key does both). It changes only the lowest three bits, so a surrogate
// stays a surrogate of the same half and pairs stay pairs. The character that
// becomes a blank is the apostrophe, which never ends a stored line ("«" and
// the digits of a date do).
constexpr char16_t kScrambleKey = 0x0007;
} // namespace

void Pause(int seconds) { hv::Wait(hv::WaitKind::Pause, seconds); }

char16_t hv::ScrambleKey() { return kScrambleKey; }

QString hv::TrimSpaces(const QString& text)
{
    qsizetype a = 0, b = text.size();
    while (a < b && text.at(a) == QLatin1Char(' '))
        ++a;
    while (b > a && text.at(b - 1) == QLatin1Char(' '))
        --b;
    return text.mid(a, b - a);
}

QString Scramble(QString& text)
{
    const QString trimmed = hv::TrimSpaces(text);
    if (trimmed.isEmpty())
        return QString();
    text = trimmed;
    QString result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        result[i] = QChar(char16_t(text.at(i).unicode() ^ kScrambleKey));
    return result;
}

bool hv::IsBreakInBox(QChar c)
{
    switch (c.unicode()) {
    case u'\r':
    case u'\n':
    case QChar::ParagraphSeparator:
    case QChar::LineSeparator:
    case 0xFDD0: // the document's frame marks, which it also reads as breaks
    case 0xFDD1:
        return true;
    default:
        return false;
    }
}

qsizetype hv::LengthInBox(const QString& text)
{
    qsizetype length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        length += IsBreakInBox(c) ? 2 : 1;
    }
    return length;
}

QString hv::LeftInBox(const QString& text, qsizetype room)
{
    qsizetype length = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        qsizetype step = 1;
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            step = 2;
        else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            step = 2;
        const qsizetype adds = IsBreakInBox(c) ? 2 : step;
        if (length + adds > room)
            break;
        length += adds;
        i += step;
    }
    return i == text.size() ? text : text.left(i);
}

void WriteMessageToRichTextBox(hv::RichTextBox* box, const QString& text, int color)
{
    if (!box) {
        hv::ShowErrorBox(QStringLiteral("modMain"), QStringLiteral("WriteMessageToRichTextBox"), hv::NotSetError());
        return;
    }
    const QPointer<hv::RichTextBox> guardBox(box);
    {
        hv::RichTextBox::WriterChange guard(box);
        // The paragraph's own two line breaks (four characters) count, so a new
        // paragraph is never erased by the write that adds it.
        const qsizetype length = hv::LengthInBox(text);
        if (box->TextLength() + 4 + length >= box->MaxLength())
            box->clear();
        // What the box cannot hold even when empty is cut: the box never
        // holds its maximum length (a text of any size stays cheap to show).
        const QString shown = 4 + length >= box->MaxLength() ? hv::LeftInBox(text, box->MaxLength() - 5) : text;

        // The paragraph always lands at the end, whatever the user has selected.
        QTextCursor end(box->document());
        end.movePosition(QTextCursor::End);
        QTextCharFormat format = box->currentCharFormat();
        switch (color) {
        case 0: format.setForeground(QColor(0, 0, 0)); break;
        case 1: format.setForeground(QColor(255, 0, 0)); break;
        case 2: format.setForeground(QColor(0, 255, 0)); break;
        case 3: format.setForeground(QColor(0, 0, 255)); break;
        default: break; // the colour the selection already has
        }
        // Plain text only: the two line breaks become two paragraph breaks.
        end.insertText(QStringLiteral("\n\n") + shown, format);
    }
    // The user's input waits for the event loop: a key or press run here
    // would run inside whatever wrote the line.
    hv::ProcessPendingEventsButUserInput();
    // A handler that ran during the events may have closed the window.
    if (!guardBox)
        return;
    QTextCursor caret(box->document());
    caret.movePosition(QTextCursor::End);
    box->setTextCursor(caret);
    // Placing the caret takes the colour of the text before it; the next
    // writing colour is black.
    QTextCharFormat black = box->currentCharFormat();
    black.setForeground(QColor(0, 0, 0));
    box->setCurrentCharFormat(black);
    box->ensureCursorVisible();
}
