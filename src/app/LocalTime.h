#pragma once
// The local time and date as text in the user's regional formats.
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace hv {

// The time of day with seconds, e.g. "14:05:09" or "2:05:09 PM".
inline QString LocalTimeText(const QTime& time)
{
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t')); // a time of day has no zone
    return locale.toString(time, format.trimmed());
}

// The short date, e.g. "14/12/2026" or "12/14/26".
inline QString LocalDateText(const QDate& date) { return QLocale::system().toString(date, QLocale::ShortFormat); }

} // namespace hv
