/*
 * Holds the profile form's refusal texts, the character rules for user names and stored fields,
 * and the case-blind count of other players already using a name on the main server.
 */
#include "ProfileChecks.h"

#include "ErrorBox.h"
#include "modFunctions.h"

namespace hv {

QString UserNameRefusedText()
{
    return QStringLiteral("The User Name may not contain /, \\ or \u00AB and may not be . or ..  Please select another.");
}

QString FieldRefusedText()
{
    return QStringLiteral("The profile fields may not contain \u00AB or line breaks.  Please correct them.");
}

bool UserNameAllowed(const QString& name)
{
    // Only exactly "." or ".." is refused here; a longer name of dots such as "..." passes.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == hv::kFieldSeparator)
            return false;
        // Control characters such as tab are refused in a user name, though FieldAllowed lets a
        // tab through in other fields.
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool FieldAllowed(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() == hv::kFieldSeparator || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return false;
    return true;
}

int CountPlayersNamed(const QString& name, const QString& excludeUniqueID, const QString& source,
                      const QString& procedure)
{
    // Only identifiers are read: other players' rows are never read with their password.
    const auto rs = RunSQL(QStringLiteral("SELECT UniqueID FROM T_HVUSERPROFILES "
                                          "WHERE UPPER(UniqueUserName) = UPPER(?) AND UniqueID <> ?"),
                           {name, excludeUniqueID});
    if (!rs)
        return -1; // the statement runner has reported it
    // A negative record count marks a failed query here; it is reported with the record set's own
    // error text.
    if (rs->RecordCount() < 0) {
        ShowErrorBox(source, procedure, err::DatabaseError, rs->ErrorText());
        return -1;
    }
    return rs->RecordCount();
}

} // namespace hv
