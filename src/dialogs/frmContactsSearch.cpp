/*
 * Builds the player search's statement from the dialog's input. The list items and column names
 * are function-local statics built once and returned by reference. Each non-blank box adds LIKE
 * conditions whose patterns are appended to the bound values in the same order as their
 * placeholders, and the status and rank band then add their own conditions. The rows come back
 * with UniqueID first and then the columns of ContactSearchColumns, in that order.
 */
#include "frmContactsSearch.h"

namespace hv {

const QStringList& ContactSearchStatuses()
{
    static const QStringList items = {QStringLiteral("Any"), QStringLiteral("Online"), QStringLiteral("Offline"),
                                      QStringLiteral("Awaiting A Challenge"), QStringLiteral("Playing In A Match")};
    return items;
}

const QStringList& ContactSearchRanks()
{
    static const QStringList items = {QStringLiteral("Any"), QStringLiteral("Top 10"), QStringLiteral("Top 50"),
                                      QStringLiteral("Top 100")};
    return items;
}

const QStringList& ContactSearchColumns()
{
    static const QStringList columns = {
        QStringLiteral("UniqueUserName"),      QStringLiteral("FirstName"),     QStringLiteral("LastName"),
        QStringLiteral("City"),                QStringLiteral("StateProv"),     QStringLiteral("Country"),
        QStringLiteral("Age"),                 QStringLiteral("Sex"),           QStringLiteral("HomePage"),
        QStringLiteral("Employment"),          QStringLiteral("Email1"),        QStringLiteral("Email2"),
        QStringLiteral("AdditionalInfo"),      QStringLiteral("OnOfflineStatus"), QStringLiteral("CurrentWorldRanking"),
        QStringLiteral("MatchesPlayed"),       QStringLiteral("MatchesWon"),    QStringLiteral("MatchesLost")};
    return columns;
}

QString ContactSearchPattern(const QString& trimmedText)
{
    QString text = trimmedText;
    // Each backslash is doubled because the statement names backslash as its escape character, so
    // a typed a\b becomes %a\\b% and matches the text a\b itself.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1Char('%') + text + QLatin1Char('%');
}

namespace {

// The upper ranking of a band ("Top 10" -> 10); 0 for "Any" or an unknown item.
int bandLimit(const QString& rank)
{
    if (rank == QLatin1String("Top 10"))
        return 10;
    if (rank == QLatin1String("Top 50"))
        return 50;
    if (rank == QLatin1String("Top 100"))
        return 100;
    return 0;
}

} // namespace

std::optional<ContactSearchQuery> BuildContactSearch(const ContactSearchInput& input)
{
    // Box holds a reference to the input's text, which outlives the local array it sits in.
    struct Box {
        const QString& text;
        QStringList columns;
    };
    // The e-mail box names two columns, so one typed address yields two LIKE conditions and two
    // bound values and matches either address field.
    const Box boxes[] = {
        {input.UniqueUserName, {QStringLiteral("UniqueUserName")}},
        {input.FirstName, {QStringLiteral("FirstName")}},
        {input.LastName, {QStringLiteral("LastName")}},
        {input.City, {QStringLiteral("City")}},
        {input.StateProv, {QStringLiteral("StateProv")}},
        {input.Country, {QStringLiteral("Country")}},
        {input.Email, {QStringLiteral("Email1"), QStringLiteral("Email2")}},
    };

    ContactSearchQuery query;
    QStringList likes;
    for (const Box& box : boxes) {
        // Trimming happens before the blank test and before the pattern is made, so a box holding
        // only spaces adds nothing.
        const QString t = box.text.trimmed();
        if (t.isEmpty())
            continue;
        for (const QString& column : box.columns) {
            // Placeholder and value are pushed together, so values stays in placeholder order:
            // every LIKE value first, then the status value.
            likes << column + QStringLiteral(" LIKE ? ESCAPE '\\'");
            query.values << ContactSearchPattern(t);
        }
    }
    // The status is compared exactly, so any text but "Any", even an empty one, becomes a filter.
    const bool byStatus = input.Status != QLatin1String("Any");
    const int band = bandLimit(input.Rank);
    if (likes.isEmpty() && !byStatus && band == 0)
        return std::nullopt;

    QStringList conditions;
    if (!likes.isEmpty())
        conditions << QLatin1Char('(') + likes.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    if (byStatus) {
        conditions << QStringLiteral("OnOffLineStatus = ?");
        query.values << input.Status;
    }
    if (band > 0)
        conditions << QStringLiteral("CurrentWorldRanking >= 1 AND CurrentWorldRanking <= %1").arg(band);

    // With only City "Rome" and "Top 10" this gives WHERE (City LIKE ? ESCAPE '\') AND
    // CurrentWorldRanking >= 1 AND CurrentWorldRanking <= 10, then the ORDER BY, with the one
    // value %Rome%.
    query.sql = QStringLiteral("SELECT UniqueID, ") + ContactSearchColumns().join(QStringLiteral(", "))
        + QStringLiteral(" FROM T_HVUSERPROFILES WHERE ") + conditions.join(QStringLiteral(" AND "));
    if (band > 0)
        query.sql += QStringLiteral(" ORDER BY CurrentWorldRanking ASC");
    return query;
}

} // namespace hv
