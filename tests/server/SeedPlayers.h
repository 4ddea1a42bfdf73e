#pragma once
// Rows of T_HVUSERPROFILES and T_HVVERSIONS for the lookup, local profile and
// contact list tests, written on a connection of the test's own (never through
// the program's runner, whose outage state a test's set-up must not share).
#include "GUID.h"
#include "MainServerFixture.h"
#include "UserProfile.h"
#include "modFunctions.h"

#include <QFile>
#include <QSqlQuery>
#include <QtTest>

namespace hvtest {

struct SeedPlayer {
    QString id = CreateGUID();
    QString name;
    QString status = QStringLiteral("Online");
    QString ip;
    QString mac;
    QString firewall = QStringLiteral("0");
    QString picture = QStringLiteral("0");
    QString password = QStringLiteral("pbkdf2$secret-verifier");
    QString firstName;
    QString dateCreated = QStringLiteral("2026-03-01T10:00:00Z");
};

// Removes every player and version row (the seed rows included).
inline void ClearMainServer()
{
    OwnExec(QStringLiteral("DELETE FROM T_HVUSERPROFILES"));
    OwnExec(QStringLiteral("DELETE FROM T_HVVERSIONS"));
}

inline bool SeedRow(const SeedPlayer& p)
{
    return OwnExec(QStringLiteral(
                       "INSERT INTO T_HVUSERPROFILES (UniqueID, DateCreated, UniqueUserName, Password, FirstName, "
                       "LastName, City, StateProv, Country, Age, Sex, HomePage, Employment, Email1, Email2, "
                       "AdditionalInfo, BehindFirewall, OnOffLineStatus, CurrentMACAddress, CurrentIPAddress, "
                       "CurrentWorldRanking, MatchesPlayed, AvgMatchTime, HasPicture) VALUES "
                       "(?, ?, ?, ?, ?, 'Last', 'City', 'State', 'Country', '33', 'F', 'http://home', 'Work', "
                       "'a@b', 'c@d', 'Info', ?, ?, ?, ?, 7, 12, '00:10:00', ?)"),
                   {p.id, p.dateCreated, p.name, p.password, p.firstName, p.firewall, p.status, p.mac, p.ip,
                    p.picture}) == 1;
}

// Runs a schema statement straight on the connection (PostgreSQL does not
// prepare them).
inline bool ExecDirect(const QString& sql)
{
    QSqlDatabase db = GetOpenConnection();
    QSqlQuery q(db);
    return q.exec(sql);
}

inline bool SeedVersion(const QString& text)
{
    return OwnExec(QStringLiteral("INSERT INTO T_HVVERSIONS (HVCurrentVersion) VALUES (?)"), {text}) == 1;
}

inline bool SetStatusRow(const QString& id, const QString& status)
{
    return OwnExec(QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = ? WHERE UniqueID = ?"),
                   {status, id}) == 1;
}

inline bool DeleteRow(const QString& id)
{
    return OwnExec(QStringLiteral("DELETE FROM T_HVUSERPROFILES WHERE UniqueID = ?"), {id}) == 1;
}

// A file's bytes, or "<missing>".
inline QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The profiles stored in a file of profile lines, in order.
inline QList<UserProfile> ProfilesInFile(const QString& path)
{
    QList<UserProfile> out;
    for (const QByteArray& line : ReadFileBytes(path).split('\n')) {
        const QString text = QString::fromUtf8(line).remove(QLatin1Char('\r'));
        if (text.trimmed().isEmpty())
            continue;
        UserProfile p;
        p.InitializeFromStr(text);
        out << p;
    }
    return out;
}

inline QStringList UserNames(const QVector<hv::UserProfilePtr>& profiles)
{
    QStringList out;
    for (const auto& p : profiles)
        out << p->UniqueUserName;
    return out;
}

inline QStringList UserNamesInFile(const QString& path)
{
    QStringList out;
    for (const UserProfile& p : ProfilesInFile(path))
        out << p.UniqueUserName;
    return out;
}

} // namespace hvtest
