#pragma once
// The player search's query on T_HVUSERPROFILES, built from fixed statement
// pieces only: every typed text and the chosen status travel as bound values.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace hv {

// What the search boxes and the two lists hold (box texts as typed).
struct ContactSearchInput {
    QString UniqueUserName;
    QString FirstName;
    QString LastName;
    QString City;
    QString StateProv;
    QString Country;
    QString Email;
    QString Status = QStringLiteral("Any");
    QString Rank = QStringLiteral("Any");
};

struct ContactSearchQuery {
    QString sql;
    QVariantList values;
};

// The items of the status and rank lists, in list order ("Any" first).
const QStringList& ContactSearchStatuses();
const QStringList& ContactSearchRanks();

// The 18 shown columns of a result row, in column order; the query selects
// UniqueID first and then these.
const QStringList& ContactSearchColumns();

// The LIKE pattern for a trimmed box text: "%" + text + "%". A typed "%" or
// "_" stays a wildcard; a backslash is taken literally (the statement names
// it as the escape character on every engine).
QString ContactSearchPattern(const QString& trimmedText);

// The query for the input, or none when every box is blank and both lists
// show "Any" (the search would list every player). The text conditions are
// joined by OR inside one pair of parentheses, so that the status and the
// rank band apply to every row found; a band "Top N" takes the rankings 1 to
// N and orders the rows by ranking.
std::optional<ContactSearchQuery> BuildContactSearch(const ContactSearchInput& input);

} // namespace hv
