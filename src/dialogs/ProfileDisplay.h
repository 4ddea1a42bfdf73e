#pragma once
// What the profile dialogs show of a profile: the twelve statistics with their
// defaults, numbers in plain decimal form, the creation date.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QDateTime>
#include <QVariant>
#include <array>

class QLineEdit;
class UserProfile;

namespace hv {

struct StatisticField {
    const char* caption;     // "Current World Ranking"
    const char* name;        // "lblCurrentWorldRanking"
    const char* defaultText; // "UnRanked"
};

// The twelve statistics labels, in display order.
const std::array<StatisticField, 12>& StatisticFields();

// The twelve texts: the profile's members when given, else the defaults. The
// main server keeps 0 for a ranking that was never computed and nothing for
// an average time: those show their defaults ("UnRanked", "None", "-") too.
QStringList StatisticTexts(const UserProfile* read);

// Fills the profile's text boxes, by field name ("UniqueUserName", "FirstName",
// ...), each showing from its start. Boxes of other names are left alone.
void ShowProfileTexts(const QMap<QString, QLineEdit*>& boxes, const UserProfile& profile);

// A number as plain decimal text: 7 -> "7", 3.5 -> "3.5", never an exponent.
QString PlainNumber(double value);

// A creation date for display: a stored ISO-8601 time in the user's local
// time and regional short format, any other text as it stands.
QString DateCreatedDisplay(const QVariant& dateCreated);
// The current moment as the add mode shows it.
QString DateTimeDisplay(const QDateTime& moment);

} // namespace hv
