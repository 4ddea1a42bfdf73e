/*
 * Holds one player's profile and moves it between three forms: the scrambled profile line kept in
 * local files, the T_HVUSERPROFILES row on the main server, and the in-memory members.
 * SerializeToStr escapes each field, joins the fields with hv::kFieldSeparator and scrambles the
 * line. InitializeFromStr reverses that through SplitString and UnescapeProfileField, then resets
 * the run-time fields. The server methods bind members to positional parameters through
 * RunSQLNoRecords or RunSQL, and they change members only after a row was touched. Each path that
 * stores the password first passes it through hv::PasswordForStorage.
 */
#include "UserProfile.h"

#include "ErrorBox.h"
#include "IPEcho.h"
#include "PasswordVerifier.h"
#include "Settings.h"
#include "Sound.h"
#include "modFunctions.h"
#include "modMAC.h"
#include "modMain.h"
#include "Wait.h"

#include <QDateTime>

hv::UserProfilePtr gMyProfile;
hv::UserProfilePtr gOpponentProfile;

namespace {

const QString kSource = QStringLiteral("UserProfile");
// Starts each two-character escape. It is escaped itself ('e'), so a U+E000 in a value never reads
// back as the start of an escape.
constexpr char16_t kEscape = 0xE000;

// The function-local static exists on first use whatever the static initialisation order. It stays
// an empty function until SetLocalProfilesProvider installs one.
hv::LocalProfilesProvider& localProfiles()
{
    static hv::LocalProfilesProvider provider;
    return provider;
}

QString flagText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
// Numeric text for the row's flag column. ProfileFlagValue reads "-1" back as true, because any
// nonzero number is true.
QString flagColumn(bool b) { return b ? QStringLiteral("-1") : QStringLiteral("0"); }
// Null or invalid values, such as the average times before GetRankAndStats has read them, are
// bound as empty text.
QVariant optionalText(const QVariant& v) { return v.isValid() && !v.isNull() ? v.toString() : QString(QLatin1String("")); }

void report(const QString& procedure, int number, const QString& description)
{
    hv::ShowErrorBox(kSource, procedure, number, description);
}

} // namespace

// Replaces any earlier provider. An empty function makes GetUserProfileIndex report again.
void hv::SetLocalProfilesProvider(hv::LocalProfilesProvider provider) { localProfiles() = std::move(provider); }

QString hv::EscapeProfileField(const QString& value)
{
    // The output can be longer than reserved, since each special character becomes a pair: "a\nb"
    // becomes a, U+E000, n, b. Quotes are left alone here; only SerializeToStr escapes a leading
    // one.
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case hv::kFieldSeparator:
            out += QChar(kEscape);
            out += QLatin1Char('a');
            break;
        case u'\r': out += QChar(kEscape); out += QLatin1Char('r'); break;
        case u'\n': out += QChar(kEscape); out += QLatin1Char('n'); break;
        case kEscape: out += QChar(kEscape); out += QLatin1Char('e'); break;
        default: out += c;
        }
    }
    return out;
}

QString hv::UnescapeProfileField(const QString& stored)
{
    // Text with no escape character comes back unchanged.
    if (!stored.contains(QChar(kEscape)))
        return stored;
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar c = stored.at(i);
        // An escape as the last character is copied as it is.
        if (c.unicode() != kEscape || i + 1 >= stored.size()) {
            out += c;
            continue;
        }
        switch (stored.at(i + 1).unicode()) {
        case u'a':
            out += QChar(hv::kFieldSeparator);
            break;
        case u'r': out += QLatin1Char('\r'); break;
        case u'n': out += QLatin1Char('\n'); break;
        case u'e': out += QChar(kEscape); break;
        case u'q': out += QLatin1Char('\''); break;
        // The letter is not skipped here, so it is copied on the next pass.
        default: out += c; continue; // not ours: keep both characters
        }
        // Skips the letter consumed with the escape. Only the five known letters reach this line.
        ++i;
    }
    return out;
}

std::optional<bool> hv::ProfileFlagValue(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (ok)
        return d != 0.0;
    return std::nullopt;
}

// A QDateTime is converted to UTC, so a line and a row agree whatever the local time zone. Text
// read back from a line passes through unchanged.
QString hv::DateCreatedText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString(QLatin1String(""));
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toUTC().toString(Qt::ISODate);
    return value.toString();
}

// ---------------------------------------------------------------- password

void UserProfile::SetPassword(const QString& plainPassword)
{
    // An empty plain password stores empty text, not a verifier of the empty text, so the profile
    // then holds no password at all.
    Password = plainPassword.isEmpty() ? QString() : hv::MakePasswordVerifier(plainPassword);
}

bool UserProfile::PasswordMatches(const QString& plainPassword) const { return hv::CheckPassword(Password, plainPassword); }

// ---------------------------------------------------------------- profile line

QString UserProfile::SerializeToStr()
{
    // The method is non-const because storing can rewrite Password in this profile, not only in
    // the line.
    Password = hv::PasswordForStorage(Password);
    // This order is the line's layout: InitializeFromStr reads positions 1 to 17 and 22 by it, so
    // moving or inserting a field breaks lines already stored. Positions 18 to 21 are written but
    // replaced on reading.
    const QStringList fields = {
        ContactListFileName,
        hv::DateCreatedText(DateCreated),
        UniqueID,
        UniqueUserName,
        Password,
        FirstName,
        LastName,
        City,
        StateProv,
        Country,
        Age,
        Sex,
        HomePage,
        Employment,
        Email1,
        Email2,
        AdditionalInfo,
        OnOffLineStatus,
        CurrentMACAddress,
        CurrentIPAddress,
        flagText(HaveRankAndStatsLoaded),
        flagText(BehindFirewall),
    };
    // Every field, the last included, is followed by a separator. The line therefore ends with
    // one, and SplitString adds no empty trailing part.
    QString line;
    for (const QString& f : fields) {
        line += hv::EscapeProfileField(f);
        line += QChar(hv::kFieldSeparator);
    }
    // Blanks at the very start are lost in scrambling anyway; a quote that
    // then starts the line would scramble to a blank and be trimmed away when
    // the line is read.
    qsizetype start = 0;
    // For example, "  'Bob«…" has its blanks skipped up to the quote and becomes U+E000, 'q',
    // "Bob«…", with the blanks dropped. Blanks not followed by a quote are kept.
    while (start < line.size() && line.at(start) == QLatin1Char(' '))
        ++start;
    if (start < line.size() && line.at(start) == QLatin1Char('\''))
        line = QChar(kEscape) + QStringLiteral("q") + line.mid(start + 1);
    // The same Scramble call is applied to a stored line in InitializeFromStr to read it.
    return Scramble(line);
}

bool UserProfile::InitializeFromStr(const QString& vsProfileStr)
{
    QString scrambled = vsProfileStr;
    const QString plain = Scramble(scrambled);
    // A blank line gives false without a box and leaves every member unchanged.
    if (plain.isEmpty())
        return false;
    // SplitString leaves element 0 empty, so field k of the line is parts[k]. A complete line
    // gives 23 parts.
    const QStringList parts = SplitString(plain);
    auto fail = [](int number, const QString& description) {
        report(QStringLiteral("InitializeFromStr"), number, description);
        return false;
    };
    const QString outOfRange = QStringLiteral("Subscript out of range");
    // Indexed by field - 1. Slot 1 is null because field 2 goes to the QVariant DateCreated, which
    // the loop handles apart.
    QString* const textFields[] = {&ContactListFileName, nullptr /* DateCreated */, &UniqueID, &UniqueUserName,
                                   &Password, &FirstName, &LastName, &City, &StateProv, &Country, &Age, &Sex,
                                   &HomePage, &Employment, &Email1, &Email2, &AdditionalInfo};
    for (int field = 1; field <= 17; ++field) {
        // A line with fewer than 17 fields stops here, and members already assigned keep their new
        // values.
        if (field >= parts.size())
            return fail(hv::err::SubscriptOutOfRange, outOfRange);
        const QString value = hv::UnescapeProfileField(parts.at(field));
        if (field == 2)
            DateCreated = value;
        else
            *textFields[field - 1] = value;
    }
    // Fields 18 to 21 (status, MAC address, IP address, stats flag) are not read; only field 22
    // must be present and hold a flag.
    if (parts.size() < 23)
        return fail(hv::err::SubscriptOutOfRange, outOfRange);
    const auto firewall = hv::ProfileFlagValue(hv::UnescapeProfileField(parts.at(22)));
    if (!firewall)
        return fail(hv::err::TypeMismatch, QStringLiteral("Type mismatch"));
    BehindFirewall = *firewall;
    // Run-time state is not taken from the file: the profile starts offline, with this machine's
    // MAC address, no IP address and its statistics not loaded.
    OnOffLineStatus = QStringLiteral("Offline");
    CurrentMACAddress = GetMACAddress(0);
    CurrentIPAddress = QString();
    HaveRankAndStatsLoaded = false;
    return true;
}

int UserProfile::GetUserProfileIndex() const
{
    // With no provider installed this reports and returns 0, the same result as not found.
    if (!localProfiles()) {
        report(QStringLiteral("GetUserProfileIndex"), hv::err::ObjectVariableNotSet,
               hv::ObjectVariableNotSetText());
        return 0;
    }
    // The list is copied once. Matching is by UniqueID, the first match wins and null entries are
    // skipped; a match at element 2 returns 3.
    const QVector<hv::UserProfilePtr> profiles = localProfiles()();
    for (qsizetype i = 0; i < profiles.size(); ++i)
        if (profiles.at(i) && profiles.at(i)->UniqueID == UniqueID)
            return int(i + 1);
    return 0;
}

// ---------------------------------------------------------------- main server

bool UserProfile::Insert_NewUserProfile()
{
    Password = hv::PasswordForStorage(Password);
    // Thirty-two values in the order of the thirty-two columns and placeholders below; a change to
    // one list must be made in the other.
    const QVariantList values = {
        hv::DateCreatedText(DateCreated), UniqueID, UniqueUserName, Password, FirstName, LastName, City, StateProv,
        Country, Age, Sex, HomePage, Employment, Email1, Email2, AdditionalInfo, flagColumn(BehindFirewall),
        OnOffLineStatus, CurrentMACAddress, CurrentIPAddress, CurrentWorldRanking, LastWorldRanking, MatchesPlayed,
        MatchesWon, MatchesLost, MatchesConceded, MatchesDrawn, optionalText(AvgMatchTime),
        optionalText(AvgMoveTime), AvgPieceKills, AvgPieceSacs, AvgGameMoves,
    };
    const int rows = RunSQLNoRecords(
        QStringLiteral("INSERT INTO T_HVUSERPROFILES (DateCreated, UniqueID, UniqueUserName, Password, FirstName, "
                       "LastName, City, StateProv, Country, Age, Sex, HomePage, Employment, Email1, Email2, "
                       "AdditionalInfo, BehindFirewall, OnOffLineStatus, CurrentMACAddress, CurrentIPAddress, "
                       "CurrentWorldRanking, LastWorldRanking, MatchesPlayed, MatchesWon, MatchesLost, "
                       "MatchesConceded, MatchesDrawn, AvgMatchTime, AvgMoveTime, AvgPieceKills, AvgPieceSacs, "
                       "AvgGameMoves) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?, ?, ?, ?, ?)"),
        values);
    // RunSQLNoRecords gives 0 on failure as well as when no row was affected, so both read as
    // false.
    return rows != 0;
}

bool UserProfile::AddNew_ToMainServer() { return Insert_NewUserProfile(); }

bool UserProfile::Update_TheMainServer()
{
    Password = hv::PasswordForStorage(Password);
    // Writes only the editable fields, the status and the addresses; DateCreated and the ranking
    // and statistics columns keep their values on the server. A profile with no row for its
    // UniqueID gives false.
    const int rows = RunSQLNoRecords(
        QStringLiteral("UPDATE T_HVUSERPROFILES SET UniqueUserName = ?, Password = ?, FirstName = ?, LastName = ?, "
                       "City = ?, StateProv = ?, Country = ?, Age = ?, Sex = ?, HomePage = ?, Employment = ?, "
                       "Email1 = ?, Email2 = ?, OnOffLineStatus = ?, CurrentMACAddress = ?, CurrentIPAddress = ?, "
                       "AdditionalInfo = ?, BehindFirewall = ? WHERE UniqueID = ?"),
        {UniqueUserName, Password, FirstName, LastName, City, StateProv, Country, Age, Sex, HomePage, Employment,
         Email1, Email2, OnOffLineStatus, CurrentMACAddress, CurrentIPAddress, AdditionalInfo,
         flagColumn(BehindFirewall), UniqueID});
    return rows != 0;
}

bool UserProfile::Delete_FromMainServer()
{
    // False both when the statement fails and when no row had this UniqueID.
    return RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVUSERPROFILES WHERE UniqueID = ?"), {UniqueID}) != 0;
}

bool UserProfile::Logon_ToMainServer()
{
    // The waits below run other handlers; keep this profile alive meanwhile.
    const hv::UserProfilePtr keep = weak_from_this().lock();
    // Without a firewall the listen address; with one the echo's reply, or
    // the picker's choice (the picker stores it in the active profile).
    QString address;
    if (BehindFirewall) {
        hv::FindAdvertisedAddress(true, CurrentIPAddress);
        address = CurrentIPAddress;
    } else {
        hv::FindAdvertisedAddress(false, address);
    }
    const int rows = RunSQLNoRecords(
        QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = ?, CurrentMACAddress = ?, CurrentIPAddress = ? "
                       "WHERE UniqueID = ?"),
        {QStringLiteral("Online"), GetMACAddress(0), address, UniqueID});
    // On failure the status, the address found without a firewall and the startup setting stay as
    // they were.
    if (rows == 0)
        return false;
    OnOffLineStatus = QStringLiteral("Online");
    if (!BehindFirewall)
        CurrentIPAddress = address;
    // Saved only after the row reads online.
    hv::SaveSetting(hv::setting::StartupLastActiveUserProfile, UniqueID);
    return true;
}

std::pair<QString, QVariantList> UserProfile::LogOffWrite() const
{
    // Only builds the write, without running it; the address sent is CurrentIPAddress as it
    // stands, not cleared. Neither this method nor LogOff_FromMainServer changes the members.
    return {QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = ?, CurrentMACAddress = ?, "
                           "CurrentIPAddress = ? WHERE UniqueID = ?"),
            {QStringLiteral("Offline"), GetMACAddress(0), CurrentIPAddress, UniqueID}};
}

bool UserProfile::LogOff_FromMainServer()
{
    const auto [sql, values] = LogOffWrite();
    return RunSQLNoRecords(sql, values) != 0;
}

std::pair<QString, QVariantList> UserProfile::StatusWrite(const QString& status) const
{
    // The row gets the address the user is reachable at now.
    const QString address = BehindFirewall ? CurrentIPAddress : hv::LocalIPAddress();
    return {QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = ?, CurrentIPAddress = ? WHERE UniqueID = ?"),
            {status, address, UniqueID}};
}

UserProfile::StatusChange UserProfile::ChangeStatus(const QString& status, int sound)
{
    // Keeps the profile alive while the statement waits and other handlers run; lock() gives null
    // when no shared_ptr owns it.
    const hv::UserProfilePtr keep = weak_from_this().lock();
    // The row gets the address the user is reachable at now.
    const QString address = BehindFirewall ? CurrentIPAddress : hv::LocalIPAddress();
    int rows = 0;
    {
        // A write that got no answer may have been made: its box would say
        // it failed, so it is shown only for a write that was not made.
        hv::StatementOutcomes outcomes(hv::StatementOutcomes::Failures::Kept);
        rows = RunSQLNoRecords(
            QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = ?, CurrentIPAddress = ? WHERE UniqueID = ?"),
            {status, address, UniqueID});
        if (rows == 0 && outcomes.Count(hv::StatementOutcome::Unknown) > 0)
            return StatusChange::Unknown;
        // Unreachable only when no attempt was refused; a refusal among the outcomes falls through
        // and its box is shown.
        if (rows == 0 && outcomes.Count(hv::StatementOutcome::Unreachable) > 0 &&
            outcomes.Count(hv::StatementOutcome::Refused) == 0)
            return StatusChange::Unreachable;
        outcomes.ShowFailures();
    }
    // Members change only after a row was touched, so NotMade leaves the status and address as
    // they were.
    if (rows == 0)
        return StatusChange::NotMade;
    OnOffLineStatus = status;
    CurrentIPAddress = address;
    // The sound plays only for a change that was made.
    if (gSoundsOn)
        gSound().PlaySound(sound);
    return StatusChange::Made;
}

bool UserProfile::SetStatus_AwaitingAChallenge()
{
    // Every result but Made, Unknown and Unreachable included, gives false; callers that need the
    // difference call ChangeStatus.
    return ChangeStatus(QStringLiteral("Awaiting A Challenge"), hv::sound::StatusAwaitingAChallenge) ==
           StatusChange::Made;
}

bool UserProfile::SetStatus_PlayingInAMatch()
{
    return ChangeStatus(QStringLiteral("Playing In A Match"), hv::sound::StatusPlayingInAMatch) == StatusChange::Made;
}

bool UserProfile::SetStatus_Online()
{
    return ChangeStatus(QStringLiteral("Online"), hv::sound::StatusOnline) == StatusChange::Made;
}

bool UserProfile::GetRankAndStats()
{
    const QString procedure = QStringLiteral("GetRankAndStats");
    const auto rs = RunSQL(
        QStringLiteral("SELECT CurrentWorldRanking, LastWorldRanking, MatchesPlayed, MatchesWon, MatchesLost, "
                       "MatchesConceded, MatchesDrawn, AvgMatchTime, AvgMoveTime, AvgPieceKills, AvgPieceSacs, "
                       "AvgGameMoves FROM T_HVUSERPROFILES WHERE UniqueID = ?"),
        {UniqueID});
    if (!rs)
        return false; // the statement runner has reported it
    // A negative count carries the statement's error in the record set, reported here.
    if (rs->RecordCount() < 0) {
        report(procedure, hv::err::DatabaseError, rs->ErrorText());
        return false;
    }
    // No row for this UniqueID gives false without a box, and the members stay unchanged.
    if (rs->RecordCount() == 0)
        return false;
    rs->MoveFirst();
    // Reads a column as a number into member. Null or non-numeric text reports an error and
    // returns false without touching member.
    auto number = [&](const char* column, double& member) {
        const QVariant v = rs->Fields(QString::fromLatin1(column));
        if (v.isNull()) {
            report(procedure, hv::err::InvalidUseOfNull, QStringLiteral("Invalid use of Null"));
            return false;
        }
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok) {
            report(procedure, hv::err::TypeMismatch, QStringLiteral("Type mismatch"));
            return false;
        }
        member = d;
        return true;
    };
    // Null becomes an invalid QVariant, which optionalText later binds as empty text; any other
    // value becomes its trimmed string.
    auto text = [&](const char* column) -> QVariant {
        const QVariant v = rs->Fields(QString::fromLatin1(column));
        if (v.isNull())
            return QVariant();
        return v.toString().trimmed();
    };
    // Stops at the first bad column: members read before it keep their new values and later ones
    // keep their old values.
    if (!number("CurrentWorldRanking", CurrentWorldRanking) || !number("LastWorldRanking", LastWorldRanking) ||
        !number("MatchesPlayed", MatchesPlayed) || !number("MatchesWon", MatchesWon) ||
        !number("MatchesLost", MatchesLost) || !number("MatchesConceded", MatchesConceded) ||
        !number("MatchesDrawn", MatchesDrawn))
        return false;
    // The average times are read only after all seven counts have read, and they are not checked.
    AvgMatchTime = text("AvgMatchTime");
    AvgMoveTime = text("AvgMoveTime");
    return number("AvgPieceKills", AvgPieceKills) && number("AvgPieceSacs", AvgPieceSacs) &&
           number("AvgGameMoves", AvgGameMoves);
}
