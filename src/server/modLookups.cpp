/*
 * Reads player profiles, single profile columns and the current version from the main server. Each
 * lookup hands its statement and bound values to query, which turns a missing set or a refused
 * query into one of two exceptions. trapped runs the lookup's body under hv::RunTrapped and turns
 * those exceptions into a default return value, boxing only the refusal. Rows are read through
 * field, valueField, textField and flagField, which throw hv::ProcedureError on a missing column,
 * a null or an unreadable flag. A lookup answers only when exactly one row comes back; its "LIMIT
 * 2" lets a duplicate show as a count of 2.
 */
#include "modLookups.h"

#include "ErrorBox.h"
#include "ErrorTrap.h"
#include "StatementOutcome.h"
#include "modFunctions.h"

#include <QLocale>

namespace {

// The source name given to hv::RunTrapped and to every error box built here.
const QString kSource = QStringLiteral("modFunctions");

// The columns a profile is filled from, in fill order. The password column is
// never among them: another player's password verifier stays on the server.
const QStringList& profileColumns()
{
    // Built once, on the first call, and shared by every later call.
    static const QStringList columns = {
        QStringLiteral("DateCreated"),    QStringLiteral("UniqueID"),         QStringLiteral("UniqueUserName"),
        QStringLiteral("FirstName"),      QStringLiteral("LastName"),         QStringLiteral("City"),
        QStringLiteral("StateProv"),      QStringLiteral("Country"),          QStringLiteral("Age"),
        QStringLiteral("Sex"),            QStringLiteral("HomePage"),         QStringLiteral("Employment"),
        QStringLiteral("Email1"),         QStringLiteral("Email2"),           QStringLiteral("AdditionalInfo"),
        QStringLiteral("OnOffLineStatus"), QStringLiteral("CurrentIPAddress"), QStringLiteral("BehindFirewall"),
        QStringLiteral("HasPicture")};
    return columns;
}

// Has no WHERE clause; each caller appends its own, with '?' placeholders for the values.
QString profileSelect() { return QStringLiteral("SELECT ") + profileColumns().join(QStringLiteral(", ")) + QStringLiteral(" FROM T_HVUSERPROFILES"); }

// A failed read inside a lookup throws hv::ProcedureError: reported once by
// the lookup, which then returns its initial value. A statement that found no
// server has already been reported by the runner: the lookup then returns its
// initial value without a second box. A query the server refused is the
// lookup's to report, as the box of that statement (kept, as the runner's
// are, for a caller that reports failures itself).
struct AlreadyReported {};
// Carries the driver's error text, so that trapped can put it in the statement's box.
struct QueryRefused {
    QString reason;
};

// Runs the query and gives back its rows; throws when there is no usable set.
std::shared_ptr<hv::RecordSet> query(const QString& sql, const QVariantList& values)
{
    // A null set means no connection could be had, and the runner has already shown its box.
    std::shared_ptr<hv::RecordSet> rs = RunSQL(sql, values);
    if (!rs)
        throw AlreadyReported{};
    // An unopened set means the server refused the query; its reason is still available from the
    // set.
    if (!rs->IsOpen())
        throw QueryRefused{rs->ErrorText()};
    return rs;
}

// Throws ElementNotFound when the set has no such column, for example a column that the SELECT did
// not name.
QVariant field(const hv::RecordSet& rs, const QString& column)
{
    if (!rs.HasField(column))
        throw hv::ProcedureError{hv::err::ElementNotFound,
                          QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal: ")
                              + column};
    return rs.Fields(column);
}

// A column that must hold a value.
QVariant valueField(const hv::RecordSet& rs, const QString& column)
{
    const QVariant v = field(rs, column);
    // A nullable column must be read through field instead, as DateCreated is; a null here fails
    // the whole lookup.
    if (v.isNull())
        throw hv::ProcedureError{hv::err::InvalidUseOfNull, QStringLiteral("Invalid use of Null")};
    return v;
}

// A column read as trimmed text.
QString textField(const hv::RecordSet& rs, const QString& column)
{
    return valueField(rs, column).toString().trimmed();
}

// A flag column: 0 is False, any other number True; a Boolean keeps its value.
bool flagField(const hv::RecordSet& rs, const QString& column)
{
    const QVariant v = valueField(rs, column);
    // A Boolean column is taken as it is; any other value is read as text by hv::ProfileFlagValue,
    // and text it cannot read is a TypeMismatch.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const std::optional<bool> flag = hv::ProfileFlagValue(v.toString());
    if (!flag)
        throw hv::ProcedureError{hv::err::TypeMismatch, QStringLiteral("Type mismatch")};
    return *flag;
}

hv::UserProfilePtr profileFromRow(const hv::RecordSet& rs)
{
    auto p = std::make_shared<UserProfile>();
    const QVariant created = field(rs, QStringLiteral("DateCreated"));
    // DateCreated may be null: it stays a null QVariant instead of throwing, and otherwise becomes
    // trimmed text.
    p->DateCreated = created.isNull() ? QVariant() : QVariant(created.toString().trimmed());
    p->UniqueID = textField(rs, QStringLiteral("UniqueID"));
    p->UniqueUserName = textField(rs, QStringLiteral("UniqueUserName"));
    p->FirstName = textField(rs, QStringLiteral("FirstName"));
    p->LastName = textField(rs, QStringLiteral("LastName"));
    p->City = textField(rs, QStringLiteral("City"));
    p->StateProv = textField(rs, QStringLiteral("StateProv"));
    p->Country = textField(rs, QStringLiteral("Country"));
    p->Age = textField(rs, QStringLiteral("Age"));
    p->Sex = textField(rs, QStringLiteral("Sex"));
    p->HomePage = textField(rs, QStringLiteral("HomePage"));
    p->Employment = textField(rs, QStringLiteral("Employment"));
    p->Email1 = textField(rs, QStringLiteral("Email1"));
    p->Email2 = textField(rs, QStringLiteral("Email2"));
    p->AdditionalInfo = textField(rs, QStringLiteral("AdditionalInfo"));
    p->OnOffLineStatus = textField(rs, QStringLiteral("OnOffLineStatus"));
    p->CurrentIPAddress = textField(rs, QStringLiteral("CurrentIPAddress"));
    p->BehindFirewall = flagField(rs, QStringLiteral("BehindFirewall"));
    p->HasPicture = flagField(rs, QStringLiteral("HasPicture"));
    // Rank and stats are not among the columns read here.
    p->HaveRankAndStatsLoaded = false;
    return p;
}

// The lookup's own trap, with nothing more to say about a failure the
// statement reported.
template <typename Body>
std::invoke_result_t<Body&> trapped(const QString& procedure, Body&& body)
{
    // Per the note on the exceptions, a ProcedureError is reported once and the lookup then
    // returns its initial value.
    try {
        return hv::RunTrapped(kSource, procedure, body);
    } catch (const AlreadyReported&) {
    } catch (const QueryRefused& refused) {
        // The refusal goes through the handler's outcome scope: it is shown now, or kept for a
        // scope that reports failures itself.
        hv::StatementOutcomes::ReportFailure(
            hv::ErrorBoxText(kSource, procedure, hv::err::DatabaseError, refused.reason));
    }
    // A value-initialized result: nullptr, an empty QString or 0.0. A caller's fallback is not
    // used here, so a failed status lookup gives "" and not "Deleted".
    return std::invoke_result_t<Body&>{};
}

hv::UserProfilePtr profileLookup(const QString& procedure, const QString& sql, const QVariantList& values)
{
    return trapped(procedure, [&]() -> hv::UserProfilePtr {
        const std::shared_ptr<hv::RecordSet> rs = query(sql, values);
        // Both no match and a duplicate (a count of 2) give nullptr, with no box.
        if (rs->RecordCount() != 1)
            return nullptr;
        // The cursor is placed on the single row before its fields are read.
        rs->MoveFirst();
        return profileFromRow(*rs);
    });
}

// Only the column name is written into the statement text. It comes from the literal names that
// this file's three callers pass, while uniqueID is bound.
QString columnLookup(const QString& procedure, const QString& column, const QString& uniqueID, const QString& fallback)
{
    return trapped(procedure, [&]() -> QString {
        const std::shared_ptr<hv::RecordSet> rs = query(
            QStringLiteral("SELECT ") + column + QStringLiteral(" FROM T_HVUSERPROFILES WHERE UniqueID = ? LIMIT 2"),
            {uniqueID});
        // With zero rows or with duplicates, the caller's fallback is returned.
        if (rs->RecordCount() != 1)
            return fallback;
        rs->MoveFirst();
        return textField(*rs, column);
    });
}

} // namespace

hv::UserProfilePtr GetUserProfileFromMainServerFromUniqueID(const QString& vsUniqueID)
{
    return profileLookup(QStringLiteral("GetUserProfileFromMainServerFromUniqueID"),
                         profileSelect() + QStringLiteral(" WHERE UniqueID = ? LIMIT 2"), {vsUniqueID});
}

hv::UserProfilePtr GetUserProfileFromMainServerFromCurrentIPAddress(const QString& vsCurrentIPAddress)
{
    return profileLookup(QStringLiteral("GetUserProfileFromMainServerFromCurrentIPAddress"),
                         profileSelect() + QStringLiteral(" WHERE CurrentIPAddress = ? LIMIT 2"), {vsCurrentIPAddress});
}

hv::UserProfilePtr GetUserProfileAwaitingAChallenge()
{
    const QString procedure = QStringLiteral("GetUserProfileAwaitingAChallenge");
    // A local copy of gMyProfile, held for the whole call.
    const hv::UserProfilePtr me = gMyProfile;
    // Without a profile of our own there is nothing to exclude, so an error box is shown and no
    // query is run.
    if (!me) {
        hv::ShowErrorBox(kSource, procedure, hv::NotSetError());
        return nullptr;
    }
    // Our own UniqueID is excluded so that we never find ourselves. "LIMIT 1" makes the count 1
    // whenever any profile is waiting.
    return profileLookup(procedure,
                         profileSelect() + QStringLiteral(" WHERE OnOffLineStatus = ? AND UniqueID <> ? LIMIT 1"),
                         {QStringLiteral("Awaiting A Challenge"), me->UniqueID});
}

QString GetUserProfileStatusFromMainServerFromUniqueID(const QString& vsUniqueID)
{
    // Gives "Deleted" when there is no single row for the ID, for example after the profile was
    // removed.
    return columnLookup(QStringLiteral("GetUserProfileStatusFromMainServerFromUniqueID"),
                        QStringLiteral("OnOffLineStatus"), vsUniqueID, QStringLiteral("Deleted"));
}

QString GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(const QString& vsUniqueID)
{
    return columnLookup(QStringLiteral("GetUserProfileCurrentIPAddressFromMainServerFromUniqueID"),
                        QStringLiteral("CurrentIPAddress"), vsUniqueID, QString());
}

QString GetUserProfileCurrentMACAddressFromMainServerFromUniqueID(const QString& vsUniqueID)
{
    return columnLookup(QStringLiteral("GetUserProfileCurrentMACAddressFromMainServerFromUniqueID"),
                        QStringLiteral("CurrentMACAddress"), vsUniqueID, QString());
}

double GetHVCurrentVersionFromMainServer(QString* rVersionText)
{
    // Cleared first, so that any failure or empty answer leaves it empty.
    if (rVersionText)
        rVersionText->clear();
    return trapped(QStringLiteral("GetHVCurrentVersionFromMainServer"), [&]() -> double {
        const std::shared_ptr<hv::RecordSet> rs =
            query(QStringLiteral("SELECT HVCurrentVersion FROM T_HVVERSIONS"), {});
        // No row, or more than one row, gives 0 with no box.
        if (rs->RecordCount() != 1)
            return 0;
        rs->MoveFirst();
        const QString text = textField(*rs, QStringLiteral("HVCurrentVersion"));
        QString digits = text;
        // Every dot is removed before parsing, so "2.05" becomes "205", which reads as 205.
        digits.remove(QLatin1Char('.'));
        bool ok = false;
        const double number = QLocale::c().toDouble(digits, &ok);
        if (!ok)
            throw hv::ProcedureError{hv::err::TypeMismatch, QStringLiteral("Type mismatch")};
        // The text is passed back only for a nonzero number, so "0.0" gives 0 and an empty text.
        if (rVersionText && number != 0)
            *rVersionText = text;
        return number;
    });
}
