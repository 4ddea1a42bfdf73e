#pragma once
// The checks of the profile manager's form beyond "not blank": what a user
// name and the stored fields may hold, and the name lookup on the main server.
#include <QString>

namespace hv {

// Texts of the message line for the refusals below.
QString UserNameRefusedText();
QString FieldRefusedText();

// False for a user name (already trimmed) that holds "/", "\", "«" or a
// control character, or that is "." or "..": such a name cannot name the
// contact file or would break the profile line.
bool UserNameAllowed(const QString& name);

// False for a field text with "«", CR or LF.
bool FieldAllowed(const QString& text);

// The number of players on the main server whose user name equals the name
// regardless of letter case, leaving out the row excludeUniqueID (empty: none).
// The name is a bound value. -1 when the lookup failed; the error box has then
// been shown, naming the dialog and the procedure.
int CountPlayersNamed(const QString& name, const QString& excludeUniqueID, const QString& source,
                      const QString& procedure);

} // namespace hv
