#include "Presence.h"

#include "ContactList.h"
#include "ErrorBox.h"
#include "ReentryGuard.h"
#include "MainSurface.h"
#include "MessageService.h"
#include "modFunctions.h"

#include <array>

namespace {

bool sOutageReported = false;

const std::array<QString, 4> kCountedStatuses = {
    QStringLiteral("Online"),
    QStringLiteral("Offline"),
    QStringLiteral("Playing In A Match"),
    QStringLiteral("Awaiting A Challenge"),
};

// Whether a standard error text names that source.
bool fromSource(const QString& text, const char* source)
{
    return text.startsWith(QStringLiteral("There was an error in ") + QLatin1String(source) + QStringLiteral(" - "));
}

} // namespace

QString hv::UserStatusesLine(qint64 online, qint64 offline, qint64 playing, qint64 awaiting)
{
    return QStringLiteral("Online %1 ~ Offline %2 ~ Playing Match %3 ~ Awaiting A Challenge %4")
        .arg(online)
        .arg(offline)
        .arg(playing)
        .arg(awaiting);
}

QString hv::StatusCountStatement()
{
    // The main server keeps the number of players per status (T_HVSTATUSCOUNTS,
    // kept by triggers on the player table): one key lookup, whatever the
    // number of registered players. A status nobody has counts 0.
    return QStringLiteral("SELECT COALESCE((SELECT Players FROM T_HVSTATUSCOUNTS WHERE OnOffLineStatus = ?), 0)");
}

void hv::ResetPresenceOutage() { sOutageReported = false; }

void tmrRefreshContactList_Timer()
{
    static bool running = false;
    const hv::ReentryGuard guard(running);
    if (!guard.Entered())
        return;

    // The statements report failures in boxes; during an outage that would be
    // a box (or several) every 30 seconds. The main server's failures are held
    // here and reported once per outage; boxes of other handlers that run
    // during the waits are shown when the tick ends.
    QString report;
    bool failed = false;
    std::array<qint64, 4> counts{};
    {
        hv::CriticalBoxHold hold;
        if (const auto list = gContactList)
            list->Refresh();
        failed = !hold.kept().isEmpty();
        for (size_t i = 0; i < kCountedStatuses.size() && !failed; ++i) {
            const auto rows = RunSQL(hv::StatusCountStatement(), {kCountedStatuses[i]});
            bool ok = rows && rows->RecordCount() == 1;
            if (ok) {
                rows->MoveFirst();
                counts[i] = rows->Fields(0).toLongLong(&ok);
            }
            failed = !ok;
        }
        // The main server's failures, and what the access layer's lookups and
        // the contact list report as their consequence, count as the outage;
        // anything else is another handler's and is shown as it is.
        const QString databaseError = QString::number(hv::err::DatabaseError);
        const QStringList kept = hold.take();
        for (const QString& text : kept) {
            if (text.contains(databaseError)) {
                failed = true;
                if (report.isEmpty())
                    report = text;
            }
        }
        QStringList others;
        for (const QString& text : kept) {
            const bool consequence = failed && (fromSource(text, "modFunctions") || fromSource(text, "ContactList"));
            if (!consequence && !text.contains(databaseError))
                others << text;
        }
        for (const QString& text : others)
            hv::MessageService::critical(text); // kept again: shown when the hold ends
    }

    if (failed) {
        if (sOutageReported)
            return; // already reported; the label keeps its last line
        sOutageReported = true;
        if (report.isEmpty())
            hv::ShowErrorBox(QStringLiteral("frmMain"), QStringLiteral("tmrRefreshContactList_Timer"),
                             hv::err::DatabaseError, QStringLiteral("The player counts could not be read."));
        else
            hv::MessageService::critical(report);
        return;
    }
    sOutageReported = false;
    if (hv::mainSurface)
        hv::mainSurface->SetUserStatusesText(hv::UserStatusesLine(counts[0], counts[1], counts[2], counts[3]));
}
