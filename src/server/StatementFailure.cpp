/*
 * Builds the player-facing text of a failed main-server statement: whatFailed names the subject
 * and action from the SQL, and failureDescription adds a reason and any leftover driver detail.
 * The three fixed error texts are compared by value, so an error string picks its reason only when
 * it equals one of them exactly.
 */
#include "StatementFailure.h"

#include "MainServerLink.h"

namespace hv::mainserver {

// Function-local statics: built once, and every call returns the same reference.
const QString& noAnswerText()
{
    static const QString text = QStringLiteral("No answer from the main server in time");
    return text;
}

const QString& noLinkText()
{
    static const QString text = QStringLiteral("No open link to the main server");
    return text;
}

const QString& awayText()
{
    static const QString text = QStringLiteral("The main server has not answered since it was found away");
    return text;
}

QString whatFailed(const QString& sql)
{
    struct Table {
        const char* name;
        const char* words;
    };
    static const Table kTables[] = {
        {"T_HVUSERPROFILES", "The player profile"}, {"T_HVGAMECOMMANDS", "The match command"},
        {"T_HVMESSAGES", "The chat message"},       {"T_HVGAMERESULTS", "The match result"},
        {"T_HVSTRATEGIES", "The recorded move"},    {"T_HVVERSIONS", "The version number"},
    };
    QString subject = QStringLiteral("The player data");
    qsizetype first = -1;
    // The table named earliest in the statement wins: for "INSERT INTO T_HVMESSAGES SELECT … FROM
    // T_HVUSERPROFILES" the subject is "The chat message".
    for (const Table& t : kTables) {
        const qsizetype at = sql.indexOf(QLatin1String(t.name), 0, Qt::CaseInsensitive);
        if (at >= 0 && (first < 0 || at < first)) {
            first = at;
            subject = QLatin1String(t.words);
        }
    }
    // The verb is the first space-separated word, so "SELECT\n*" or an unknown first word falls
    // back to "changed".
    const QString verb = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
    QString done = QStringLiteral("changed");
    if (verb == QLatin1String("SELECT"))
        done = QStringLiteral("read");
    else if (verb == QLatin1String("INSERT"))
        done = QStringLiteral("saved");
    else if (verb == QLatin1String("UPDATE"))
        done = QStringLiteral("updated");
    else if (verb == QLatin1String("DELETE"))
        done = QStringLiteral("removed");
    return subject + QStringLiteral(" could not be ") + done;
}

QString failureDescription(const QString& sql, const QString& error, bool lost, bool full, const QString& refused)
{
    QString why;
    QString detail = error;
    // Order matters: a refusal beats full, full beats the fixed texts, and lost counts only when
    // the error is none of them.
    if (!refused.isEmpty()) {
        why = refused;
        // The refusal is already the reason, so the same text as detail would repeat it.
        if (detail == refused)
            detail.clear();
    } else if (full) {
        why = QStringLiteral("the main server is full");
    } else if (error == awayText()) {
        why = QStringLiteral("the main server cannot be reached");
        detail.clear();
    } else if (error == noAnswerText()) {
        why = QStringLiteral("the main server did not answer in time");
        detail.clear();
    } else if (error == linkClosedText()) {
        why = QStringLiteral("the connection to the main server was lost");
        detail.clear();
    } else if (lost) {
        why = QStringLiteral("the main server cannot be reached");
    } else {
        why = QStringLiteral("the main server refused it");
    }
    QString text = whatFailed(sql) + QStringLiteral(": ") + why;
    // With full set and error "too many clients", an insert into T_HVGAMERESULTS gives "The match
    // result could not be saved: the main server is full (too many clients).".
    if (!detail.trimmed().isEmpty())
        text += QStringLiteral(" (") + detail.trimmed() + QLatin1Char(')');
    return text + QLatin1Char('.');
}

} // namespace hv::mainserver
