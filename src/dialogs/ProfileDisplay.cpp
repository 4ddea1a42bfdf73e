/*
 * Turns a profile into the texts the profile dialogs show. StatisticFields is the single table of
 * captions, label names and defaults. StatisticTexts yields twelve texts in that table's order,
 * falling back to a field's default when no profile is given, or for rankings and average times
 * when the stored value is empty. ShowProfileTexts copies the profile's string members into boxes
 * looked up by field name. The date helpers format moments in the user's locale.
 */
#include "ProfileDisplay.h"

#include "UserProfile.h"

#include <QDateTime>
#include <QLineEdit>
#include <QLocale>

namespace hv {

const std::array<StatisticField, 12>& StatisticFields()
{
    // Built once on first call and returned by reference; StatisticTexts must produce its texts in
    // this order, and its indexes 0, 1, 7 and 8 point into this table.
    static const std::array<StatisticField, 12> fields = {{
        {"Current World Ranking", "lblCurrentWorldRanking", "UnRanked"},
        {"Last World Ranking", "lblLastWorldRanking", "None"},
        {"Matches Played", "lblMatchesPlayed", "0"},
        {"Matches Won", "lblMatchesWon", "0"},
        {"Matches Lost", "lblMatchesLost", "0"},
        {"Matches Conceded", "lblMatchesConceded", "0"},
        {"Matches Drawn", "lblMatchesDrawn", "0"},
        {"Avg Match Time", "lblAvgMatchTime", "-"},
        {"Avg Move Time", "lblAvgMoveTime", "-"},
        {"Avg Piece Kills", "lblAvgPieceKills", "0"},
        {"Avg Piece Sacs", "lblAvgPieceSacs", "0"},
        {"Avg Game Moves", "lblAvgGameMoves", "0"},
    }};
    return fields;
}

void ShowProfileTexts(const QMap<QString, QLineEdit*>& boxes, const UserProfile& p)
{
    // Pointers to the profile's own strings, so a text is copied only into a box that exists.
    const std::pair<const char*, const QString*> texts[] = {
        {"UniqueUserName", &p.UniqueUserName}, {"FirstName", &p.FirstName},   {"LastName", &p.LastName},
        {"City", &p.City},                     {"StateProv", &p.StateProv},   {"Country", &p.Country},
        {"Age", &p.Age},                       {"Sex", &p.Sex},               {"HomePage", &p.HomePage},
        {"Employment", &p.Employment},         {"Email1", &p.Email1},         {"Email2", &p.Email2},
        {"AdditionalInfo", &p.AdditionalInfo},
    };
    for (const auto& [name, text] : texts) {
        // QMap::value gives a null pointer for a name with no box, so such fields are skipped.
        if (QLineEdit* box = boxes.value(QLatin1String(name))) {
            box->setText(*text);
            box->setCursorPosition(0); // long texts show from their start
        }
    }
}

QString PlainNumber(double value)
{
    // The C locale keeps a "." decimal point and no group separators whatever the user's region;
    // the shortest precision gives the fewest digits that read back as the same double, so 0.1
    // shows as "0.1".
    return QLocale::c().toString(value, 'f', QLocale::FloatingPointShortest);
}

QStringList StatisticTexts(const UserProfile* read)
{
    QStringList texts;
    // No profile gives all twelve defaults, in table order.
    if (!read) {
        for (const StatisticField& f : StatisticFields())
            texts << QString::fromLatin1(f.defaultText);
        return texts;
    }
    const UserProfile& p = *read;
    const auto& fields = StatisticFields();
    auto ranking = [&](double value, int field) {
        // A ranking of 0 or below shows its default: "UnRanked" for the current ranking, "None"
        // for the last one.
        return value > 0 ? PlainNumber(value) : QString::fromLatin1(fields[field].defaultText);
    };
    auto time = [&](const QVariant& value, int field) {
        // A null value, or text of blanks only, shows "-"; any other text is shown trimmed, not
        // reformatted.
        const QString text = value.isNull() ? QString() : value.toString().trimmed();
        return text.isEmpty() ? QString::fromLatin1(fields[field].defaultText) : text;
    };
    texts << ranking(p.CurrentWorldRanking, 0) << ranking(p.LastWorldRanking, 1) << PlainNumber(p.MatchesPlayed)
          << PlainNumber(p.MatchesWon) << PlainNumber(p.MatchesLost) << PlainNumber(p.MatchesConceded)
          << PlainNumber(p.MatchesDrawn) << time(p.AvgMatchTime, 7) << time(p.AvgMoveTime, 8)
          << PlainNumber(p.AvgPieceKills) << PlainNumber(p.AvgPieceSacs) << PlainNumber(p.AvgGameMoves);
    return texts;
}

QString DateTimeDisplay(const QDateTime& moment)
{
    // QLocale() is the default locale, so the short date and time follow the user's regional
    // settings.
    return QLocale().toString(moment.toLocalTime(), QLocale::ShortFormat);
}

QString DateCreatedDisplay(const QVariant& dateCreated)
{
    const QString text = hv::DateCreatedText(dateCreated);
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    // Only a time carrying a zone or offset, such as "Z" or "+02:00", is converted; one without an
    // offset parses as local time and, like text that does not parse, is shown as stored.
    if (moment.isValid() && moment.timeSpec() != Qt::LocalTime)
        return DateTimeDisplay(moment);
    return text;
}

} // namespace hv
