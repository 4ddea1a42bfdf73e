/*
 * Makes braced upper-case identifiers and checks a text for exactly that form.
 */
#include "GUID.h"

#include <QRegularExpression>
#include <QUuid>

QString CreateGUID()
{
    const QUuid id = QUuid::createUuid();
    if (id.isNull())
        return QString();
    return id.toString(QUuid::WithBraces).toUpper();
}

bool hv::IsGUIDText(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    // Both the length and the anchored pattern must match, so lower-case digits fail.
    return text.size() == 38 && form.match(text).hasMatch();
}
