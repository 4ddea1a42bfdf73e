/*
 * Sends one mail through the settings' relay, showing the error box on failure.
 */
#include "modEmail.h"

#include "ErrorBox.h"
#include "SmtpMail.h"

void Email(const QString& vsBody, const QString& vsFrom, const QString& vsTo, const QString& vsSubject)
{
    const hv::MailResult result = hv::SendMail(hv::MailServerFromSettings(), {vsFrom, vsTo, vsSubject, vsBody});
    // The box carries the failure's own number and description from the mail result.
    if (!result.ok)
        hv::ShowErrorBox(QStringLiteral("modEmail"), QStringLiteral("Email"), result.number, result.description);
}
