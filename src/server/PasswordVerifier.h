#pragma once
// Profile passwords are never kept: a profile line and a server row hold a
// salted PBKDF2-SHA256 verifier of the form
//   pbkdf2-sha256$<iterations>$<salt, base64>$<derived key, base64>
#include <QString>

namespace hv {
// The cost of a new verifier.
inline constexpr int kPasswordIterations = 600000;
// The highest cost a stored verifier may ask for: a line asking for more is
// refused rather than computed (it would hold the window for minutes).
inline constexpr int kMaxStoredPasswordIterations = 2000000;

// A new verifier for a password, with a fresh random 16-byte salt, at the
// cost PasswordIterations() gives.
QString MakePasswordVerifier(const QString& password);

// The cost of new verifiers: kPasswordIterations unless a test made it lower.
int PasswordIterations();
// Sets the cost of new verifiers (tests); 0 restores kPasswordIterations.
void SetPasswordIterations(int iterations);

// The highest cost a stored verifier may ask for: kMaxStoredPasswordIterations
// unless a test made it lower.
int MaxStoredPasswordIterations();
// Sets that limit (tests); 0 restores kMaxStoredPasswordIterations.
void SetMaxStoredPasswordIterations(int iterations);

// True when the text has the verifier form above (whatever its cost).
bool IsPasswordVerifier(const QString& text);

// True when the password matches the stored text. A stored text that is no
// verifier (an older profile file) is compared as the password itself; a
// verifier asking for more than MaxStoredPasswordIterations() matches nothing.
// The empty password matches only an empty stored text.
bool CheckPassword(const QString& stored, const QString& password);

// The stored text to write: a verifier stays, an empty text stays empty, any
// other text (an older plain password) becomes its verifier.
QString PasswordForStorage(const QString& stored);
} // namespace hv
