#pragma once
// Profile passwords are never kept: a profile line and a server row hold a
// salted PBKDF2-SHA256 verifier of the form
//   pbkdf2-sha256$<iterations>$<salt, base64>$<derived key, base64>
#include <QString>

inline constexpr int kPasswordIterations = 120000;

// A new verifier for a password, with a fresh random 16-byte salt.
QString MakePasswordVerifier(const QString& password);

// True when the text has the verifier form above.
bool IsPasswordVerifier(const QString& text);

// True when the password matches the stored text. A stored text that is no
// verifier (an older profile file) is compared as the password itself.
// The empty password matches only an empty stored text.
bool CheckPassword(const QString& stored, const QString& password);

// The stored text to write: a verifier stays, an empty text stays empty, any
// other text (an older plain password) becomes its verifier.
QString PasswordForStorage(const QString& stored);
