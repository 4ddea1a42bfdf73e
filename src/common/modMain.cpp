#include "modMain.h"

#include "ErrorBox.h"
#include "RichTextBox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextCursor>
#include <QTimer>
#include <cmath>

namespace {
PauseClock& pauseClock()
{
    static PauseClock clock;
    return clock;
}

double clockNow()
{
    if (pauseClock())
        return pauseClock()();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Round half to even, as the wait's start is taken.
double roundHalfEven(double x)
{
    const double lower = std::floor(x);
    const double diff = x - lower;
    if (diff > 0.5)
        return lower + 1.0;
    if (diff < 0.5)
        return lower;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

// Scrambling with 0x07 swaps CR and LF and maps every other code unit to a
// code unit that is neither, so a stored line never gains a line break; it
// stays inside its block of 1024 code units, so surrogate pairs stay pairs.
constexpr char16_t kScrambleKey = 0x0007;
} // namespace

void SetPauseClock(PauseClock clock) { pauseClock() = std::move(clock); }

double PauseDuration(double clockReading, int seconds)
{
    const double end = roundHalfEven(clockReading) + double(seconds);
    return end > clockReading ? end - clockReading : 0.0;
}

void Pause(int seconds)
{
    const double duration = PauseDuration(clockNow(), seconds);
    if (duration <= 0.0)
        return;
    // Measured on the monotonic clock, so neither midnight nor a change of the
    // wall clock can stretch the wait.
    const qint64 totalMs = qint64(std::llround(duration * 1000.0));
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < totalMs) {
        QEventLoop loop;
        QTimer::singleShot(int(totalMs - elapsed.elapsed()), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

char16_t ScrambleKey() { return kScrambleKey; }

QString Scramble(QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size() - 1;
    while (first <= last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last >= first && text.at(last) == QLatin1Char(' '))
        --last;
    if (first > last)
        return QString();
    text = text.mid(first, last - first + 1);
    QString result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        result[i] = QChar(char16_t(text.at(i).unicode() ^ kScrambleKey));
    return result;
}

void WriteMessageToRichTextBox(hv::RichTextBox* box, const QString& text, int color)
{
    if (!box) {
        hv::ShowErrorBox(QStringLiteral("modMain"), QStringLiteral("WriteMessageToRichTextBox"),
                         hv::err::ObjectVariableNotSet, QStringLiteral("Object variable not set"));
        return;
    }
    static const QString breaks = QStringLiteral("\r\n\r\n");
    {
        hv::RichTextBox::WriterChange guard(box);
        // The paragraph's own line breaks count, so a new paragraph is never
        // erased by the write that adds it.
        if (box->TextLength() + breaks.size() + text.size() >= box->MaxLength())
            box->clear();

        QTextCursor end(box->document());
        end.movePosition(QTextCursor::End);
        QTextCharFormat format = box->currentCharFormat();
        switch (color) {
        case 0: format.setForeground(QColor(0, 0, 0)); break;
        case 1: format.setForeground(QColor(255, 0, 0)); break;
        case 2: format.setForeground(QColor(0, 255, 0)); break;
        case 3: format.setForeground(QColor(0, 0, 255)); break;
        default: break;
        }
        // Plain text only: the two line breaks become two paragraph breaks.
        end.insertText(QStringLiteral("\n\n") + text, format);

        QTextCharFormat black = box->currentCharFormat();
        black.setForeground(QColor(0, 0, 0));
        box->setCurrentCharFormat(black);
    }
    QCoreApplication::processEvents();
    QTextCursor caret(box->document());
    caret.movePosition(QTextCursor::End);
    box->setTextCursor(caret);
    box->ensureCursorVisible();
}
