/*
 * Builds the clock text as a prefix plus hh:mm:ss, taking the separator from the system locale's
 * short time format. It writes that text into the window's game or move label, and the game clock
 * also processes pending events after each update.
 */
#include "GameTimer.h"

#include "MainSurface.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QLocale>

namespace {
// The separator between hours and minutes in the user's time format.
QString timeSeparator()
{
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    qsizetype i = 0;
    // Skips to the first hour letter, then past the run of hour letters. What follows up to the
    // first 'm' is the separator, with quote marks dropped: "HH'h'mm" gives "h".
    while (i < format.size() && format[i] != QLatin1Char('h') && format[i] != QLatin1Char('H'))
        ++i;
    while (i < format.size() && (format[i] == QLatin1Char('h') || format[i] == QLatin1Char('H')))
        ++i;
    QString separator;
    while (i < format.size() && format[i] != QLatin1Char('m')) {
        if (format[i] != QLatin1Char('\''))
            separator += format[i];
        ++i;
    }
    // Falls back to a colon when nothing lay between hours and minutes, or when no minutes letter
    // followed.
    return separator.isEmpty() || i == format.size() ? QStringLiteral(":") : separator;
}
} // namespace

hv::MatchClock::MatchClock(QString prefix) : m_prefix(std::move(prefix)) { m_started.start(); }

QString hv::MatchClock::FormatElapsed(qint64 milliseconds)
{
    // Negative spans show as zero; with a colon separator, 3723000 ms gives 1 hour, 2 minutes and
    // 3 seconds, shown as 01:02:03.
    const qint64 seconds = milliseconds < 0 ? 0 : milliseconds / 1000;
    const qint64 hours = (seconds / 3600) % 24;
    const qint64 minutes = (seconds / 60) % 60;
    const QString sep = timeSeparator();
    auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return two(hours) + sep + two(minutes) + sep + two(seconds % 60);
}

QString hv::MatchClock::Text() const { return m_prefix + FormatElapsed(Elapsed()); }

GameTimer::GameTimer() : hv::MatchClock(QStringLiteral("Game: ")) {}

void GameTimer::DisplayTime(hv::MainSurface* roLabel)
{
    if (roLabel)
        roLabel->SetGameClockText(Text());
    hv::ProcessPendingEvents();
}

MoveTimer::MoveTimer() : hv::MatchClock(QStringLiteral("Move: ")) {}

void MoveTimer::DisplayTime(hv::MainSurface* roLabel)
{
    if (roLabel)
        roLabel->SetMoveClockText(Text());
}
