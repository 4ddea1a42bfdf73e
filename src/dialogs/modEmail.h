#pragma once
// The validation mail: one message through the mail relay of the settings.
#include <QString>

// Sends one mail. A failure (a refused address, no relay, a relay that
// refuses) shows the standard error box naming modEmail and Email; nothing is
// retried and nothing is reported to the caller. Events keep being processed
// while the mail goes out.
void Email(const QString& vsBody, const QString& vsFrom, const QString& vsTo, const QString& vsSubject);
