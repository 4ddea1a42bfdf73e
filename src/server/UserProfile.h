#pragma once
// One player: the user's own profiles, contacts, the opponent, search results.
// Its stored form is the profile line; its row lives in T_HVUSERPROFILES.
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class UserProfile : public std::enable_shared_from_this<UserProfile> {
public:
    // --- its row on the main server (each true when the statement touched a row)
    bool Update_TheMainServer();
    bool AddNew_ToMainServer();
    bool Logon_ToMainServer();
    bool Delete_FromMainServer();
    bool LogOff_FromMainServer();
    // The writes of a status change and of the log-off, as statement and
    // values: each may be made again (a write that waits to be repeated).
    std::pair<QString, QVariantList> StatusWrite(const QString& status) const;
    std::pair<QString, QVariantList> LogOffWrite() const;
    bool SetStatus_AwaitingAChallenge();
    bool SetStatus_PlayingInAMatch();
    bool SetStatus_Online();
    // What became of a status change: made, not made, unknown (the write
    // went out and no answer came; the runner's box is not shown then, and
    // the caller settles it with hv::SettleStatus), or unreachable (no link
    // could be had, so it was not made; no box either: hv::WriteStatus
    // writes it again once the server answers).
    enum class StatusChange { Made, NotMade, Unknown, Unreachable };
    StatusChange ChangeStatus(const QString& status, int sound);
    bool GetRankAndStats();

    // --- the profile line
    // Fills the profile from a stored (scrambled) line. False for a blank line
    // (nothing changes, no box: readers skip such lines) and for a line that
    // ends early or holds no flag in its last field (reported; the members
    // read before keep their new values).
    bool InitializeFromStr(const QString& vsProfileStr);
    // The scrambled line. A password still held in the clear (an older file)
    // is replaced by its verifier first, in the profile too.
    QString SerializeToStr();

    // Position from 1 among the local profiles, 0 when absent.
    int GetUserProfileIndex() const;

    // --- the password: only a verifier is ever held (see PasswordVerifier.h)
    void SetPassword(const QString& plainPassword);
    bool PasswordMatches(const QString& plainPassword) const;

    // --- members
    QString UniqueID;
    QString UniqueUserName;
    QString FirstName;
    QString LastName;
    QString City;
    QString StateProv;
    QString Country;
    QString Age;
    QString Sex;
    QString HomePage;
    QString Employment;
    QString Email2;
    QString Email1;
    bool HaveRankAndStatsLoaded = false;
    double CurrentWorldRanking = 0;
    double LastWorldRanking = 0;
    double MatchesPlayed = 0;
    double MatchesWon = 0;
    double MatchesLost = 0;
    double MatchesConceded = 0;
    double MatchesDrawn = 0;
    QVariant AvgMatchTime; // the server's text, trimmed; no value until read
    QVariant AvgMoveTime;
    double AvgPieceKills = 0;
    double AvgPieceSacs = 0;
    double AvgGameMoves = 0;
    QString CurrentIPAddress;
    QVariant DateCreated; // text (ISO-8601 UTC for new profiles) or a date-time
    QString Password;     // a verifier, the empty text, or an older plain text
    QString AdditionalInfo;
    QString ContactListFileName;
    QString OnOffLineStatus;
    int SocketIndex = 0;
    QString SocketName;
    int SocketPort = 0;
    QString CurrentMACAddress;
    bool BehindFirewall = false;
    bool HasPicture = false;

private:
    bool Insert_NewUserProfile();
};

namespace hv {
using UserProfilePtr = std::shared_ptr<UserProfile>;
} // namespace hv

// The active profile and the current match's opponent.
extern hv::UserProfilePtr gMyProfile;
extern hv::UserProfilePtr gOpponentProfile;

namespace hv {
using LocalProfilesProvider = std::function<QVector<UserProfilePtr>()>;

// The local profiles in order, for GetUserProfileIndex. The local profile
// list installs it; before that GetUserProfileIndex reports and gives 0.
void SetLocalProfilesProvider(LocalProfilesProvider provider);

// The stored text of one field value: "«", CR, LF and the escape character
// U+E000 itself become U+E000 followed by 'a', 'r', 'n' or 'e' (and a quote
// that starts a line, 'q'). Any other text is kept as it is.
QString EscapeProfileField(const QString& value);
QString UnescapeProfileField(const QString& stored);

// The value of a stored flag (a profile line's or a row's): "True" or "False"
// in any case, or a number, zero being False; blanks around it are ignored.
// None for any other text.
std::optional<bool> ProfileFlagValue(const QString& text);

// The text of DateCreated in a line and a row: a date-time as ISO-8601 UTC,
// anything else as its text.
QString DateCreatedText(const QVariant& value);
} // namespace hv
