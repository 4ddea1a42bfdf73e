// Profile lines: the contact files hold other players' profile texts as the
// main server gave them, and the profiles file the user's own. Both are
// written and read back through the real file helpers.
//
// Input: byte 0 picks the mode. Even: the rest is a stored line as found in
// a file (a damaged or foreign one). Odd: the rest is split at NUL bytes into
// field values (UTF-8, as the server sends them), bit 1 of byte 0 gives the
// firewall flag and bit 2 whether the line is the user's own (with a
// password) or a contact's (without).
//
// Checked on every run: reading never takes a field from the wrong place:
// each text field and the firewall flag come back as written (leading blanks,
// which the line format drops, aside); a contact's line carries no password;
// an own line carries only a verifier that still accepts the password; a
// line read once reads back the same after it is written again.
#include "FuzzApplication.h"
#include "FuzzSupport.h"
#include "Folders.h"
#include "PasswordVerifier.h"
#include "UserProfile.h"
#include "UserProfiles.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

QString withoutLeadingBlanks(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == QLatin1Char(' '))
        ++i;
    return s.mid(i);
}

QString* textField(UserProfile& p, int n)
{
    QString* const fields[] = {&p.ContactListFileName, &p.UniqueID, &p.UniqueUserName, &p.FirstName, &p.LastName,
                               &p.City, &p.StateProv, &p.Country, &p.Age, &p.Sex, &p.HomePage, &p.Employment,
                               &p.Email1, &p.Email2, &p.AdditionalInfo};
    return n < int(sizeof fields / sizeof fields[0]) ? fields[n] : nullptr;
}
constexpr int kTextFields = 15;

// Writes the profile as the file helpers do and reads its line back.
UserProfile roundTrip(const UserProfile& written, bool own)
{
    static const QString path = hv::DataFile(QStringLiteral("fuzz-profiles.txt"));
    const auto shared = std::make_shared<UserProfile>(written);
    HV_FUZZ_CHECK(hv::WriteProfileLines(path, {shared}, !own, QStringLiteral("fuzz"), QStringLiteral("Save")));
    QStringList lines;
    HV_FUZZ_CHECK(hv::ReadProfileLines(path, lines, QStringLiteral("fuzz")));
    HV_FUZZ_CHECK(lines.size() == 1);
    UserProfile read;
    HV_FUZZ_CHECK(read.InitializeFromStr(lines.first()));
    return read;
}

void checkSameFields(UserProfile& expected, UserProfile& read)
{
    for (int n = 0; n < kTextFields; ++n)
        HV_FUZZ_CHECK(*textField(read, n) == withoutLeadingBlanks(*textField(expected, n)));
    HV_FUZZ_CHECK(read.DateCreated.toString() == withoutLeadingBlanks(hv::DateCreatedText(expected.DateCreated)));
    HV_FUZZ_CHECK(read.BehindFirewall == expected.BehindFirewall);
}

void storedLine(const QByteArray& bytes)
{
    UserProfile first;
    if (!first.InitializeFromStr(QString::fromUtf8(bytes)))
        return;
    first.Password.clear();
    UserProfile second = roundTrip(first, false);
    checkSameFields(first, second);
    HV_FUZZ_CHECK(second.Password.isEmpty());
    UserProfile third = roundTrip(second, false);
    checkSameFields(second, third);
}

void fieldValues(const QByteArray& bytes, bool firewall, bool own)
{
    const QList<QByteArray> values = bytes.split('\0');
    UserProfile written;
    for (int n = 0; n < kTextFields && n < values.size(); ++n)
        *textField(written, n) = QString::fromUtf8(values.at(n));
    written.DateCreated = QString::fromUtf8(values.value(kTextFields));
    const QString password = QString::fromUtf8(values.value(kTextFields + 1));
    written.Password = password;
    written.BehindFirewall = firewall;

    UserProfile read = roundTrip(written, own);
    checkSameFields(written, read);
    if (!own || password.isEmpty()) {
        HV_FUZZ_CHECK(read.Password.isEmpty());
    } else {
        HV_FUZZ_CHECK(hv::IsPasswordVerifier(read.Password));
        HV_FUZZ_CHECK(read.PasswordMatches(password));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    hvfuzz::StartApplication(argc, argv);
    hv::SetPasswordIterations(1); // the format is under test, not the cost
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1)
        fieldValues(rest, data[0] & 2, data[0] & 4);
    else
        storedLine(rest);
    hvtest::Boxes::Clear();
    return 0;
}
