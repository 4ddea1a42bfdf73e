// The main server's error messages (PostgreSQL's text, as its driver or the
// direct link hands it over) cleaned before a box or a log shows them.
//
// Input: split at NUL bytes: the server's message, the driver's text, then
// the statement's bound values (UTF-8).
//
// Checked on every run: no line of the server's that quotes the row, the
// statement or its parameters ("DETAIL:", "HINT:", "CONTEXT:", "LINE n:" and
// the caret line) survives; the result is one line; and no bound value of two
// characters or more stands in it (values that hold a "?" or a line break
// aside: the former can be what a replacement left, the latter is split
// into lines by the message itself).
#include "FuzzSupport.h"
#include "MainServerLink.h"

#include <QList>
#include <QRegularExpression>
#include <QSqlError>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
    const QString message = QString::fromUtf8(parts.value(0));
    const QString driver = QString::fromUtf8(parts.value(1));
    QVariantList values;
    for (qsizetype i = 2; i < parts.size(); ++i)
        values << QString::fromUtf8(parts.at(i));

    const QString cleaned =
        hv::mainserver::cleanErrorText(QSqlError(driver, message, QSqlError::StatementError), values);

    HV_FUZZ_CHECK(!cleaned.contains(QLatin1Char('\n')));
    static const QRegularExpression quoting(QStringLiteral("^(DETAIL:|HINT:|CONTEXT:|LINE \\d+:|\\^$)"));
    // The lines kept as the cleaner keeps them: empty ones and repeats dropped.
    QStringList lines, others;
    for (const QString& line : (message + QLatin1Char('\n') + driver).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (quoting.match(t).hasMatch())
            lines << t;
        else if (!t.isEmpty() && !others.contains(t))
            others << t;
    }
    // A quoting line (other than the bare caret) never stands in the result,
    // unless another line that is kept holds the same text.
    for (const QString& t : lines) {
        if (t.size() < 2 || t.contains(QLatin1Char('?')) || others.join(QLatin1Char(' ')).contains(t))
            continue;
        HV_FUZZ_CHECK(!cleaned.contains(t));
    }
    for (const QVariant& v : values) {
        const QString bound = v.toString();
        if (bound.size() < 2 || bound.contains(QLatin1Char('?')) || bound.contains(QLatin1Char('\n')))
            continue;
        HV_FUZZ_CHECK(!cleaned.contains(bound));
    }
    return 0;
}
