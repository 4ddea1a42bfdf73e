#include "PasswordVerifier.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {
const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kKeyLength = 32;
int sIterations = hv::kPasswordIterations;
int sMaxStoredIterations = hv::kMaxStoredPasswordIterations;

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kKeyLength);
}

bool equalInConstantTime(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

bool parse(const QString& text, Parsed& out)
{
    const QStringList parts = text.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != kScheme)
        return false;
    bool ok = false;
    out.iterations = parts.at(1).toInt(&ok);
    if (!ok || out.iterations < 1)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(parts.at(3).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != kKeyLength)
        return false;
    out.salt = salt.decoded;
    out.key = key.decoded;
    return true;
}
} // namespace

QString hv::MakePasswordVerifier(const QString& password)
{
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    const int iterations = sIterations;
    const QByteArray key = derive(password, salt, iterations);
    return kScheme + QLatin1Char('$') + QString::number(iterations) + QLatin1Char('$') +
           QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(key.toBase64());
}

int hv::PasswordIterations() { return sIterations; }

void hv::SetPasswordIterations(int iterations) { sIterations = iterations > 0 ? iterations : hv::kPasswordIterations; }

int hv::MaxStoredPasswordIterations() { return sMaxStoredIterations; }

void hv::SetMaxStoredPasswordIterations(int iterations)
{
    sMaxStoredIterations = iterations > 0 ? iterations : hv::kMaxStoredPasswordIterations;
}

bool hv::IsPasswordVerifier(const QString& text)
{
    Parsed p;
    return parse(text, p);
}

bool hv::CheckPassword(const QString& stored, const QString& password)
{
    Parsed p;
    if (parse(stored, p))
        return p.iterations <= sMaxStoredIterations &&
               equalInConstantTime(derive(password, p.salt, p.iterations), p.key);
    return equalInConstantTime(stored.toUtf8(), password.toUtf8());
}

QString hv::PasswordForStorage(const QString& stored)
{
    if (stored.isEmpty() || hv::IsPasswordVerifier(stored))
        return stored;
    return hv::MakePasswordVerifier(stored);
}
