#pragma once
// Sending one plain-text mail over SMTP (libcurl). The relay, its port, the
// sender mailbox, the log-in and the TLS rule come from the settings group
// "Mail". The password is handed to libcurl only: it never appears in a
// result, a box or a log record.
#include "Settings.h"

#include <QByteArray>
#include <QString>

namespace hv {

struct MailMessage {
    QString sender;
    QString recipient;
    QString subject;
    QString body; // sent as it stands (UTF-8); its line breaks should be CR LF
};

struct MailServer {
    QString host;
    int port = setting::MailPort.defaultInt();
    QString user;     // no log-in when empty
    QString password;
    // STARTTLS is required unless this is set and the relay is on this
    // machine (a loopback address or "localhost"); then it is used when the
    // relay offers it.
    bool allowPlainText = false;
    int timeoutSeconds = setting::MailTimeout.defaultInt();
};

struct MailResult {
    bool ok = false;
    int number = 0;      // libcurl's error code, or an error number of our own
    QString description; // never holds the password
};

// The relay of the settings: "Mail"/"Host" (empty: the main server's host),
// "Port", "User", "Password", "AllowPlainText", "Timeout".
MailServer MailServerFromSettings();
// The program's sender mailbox, "Mail"/"Sender".
QString MailSenderFromSettings();

// True for a plain e-mail address (no display name, quoting or comments):
// local part of letters, digits and !#$%&'*+-/=?^_`{|}~ in dot-separated runs,
// "@", and a host name of letter-digit-hyphen labels; at most 64 characters
// before "@" and 254 in all. Blanks, "<", ">", ",", quotes, control characters
// and anything outside ASCII make it no plain address.
bool IsPlainMailAddress(const QString& address);

// True when the relay may be spoken to without TLS.
bool PlainTextAllowed(const MailServer& server);

// The message as it goes over the wire after DATA: Date, From, To, Subject
// and MIME headers, an empty line, the body.
QByteArray ComposeMail(const MailMessage& message);

// Sends one message. A subject holding a line break, or a recipient or sender
// that is not a plain address (blanks around it aside), is refused before any
// connection is made.
// The transfer runs on a worker thread; the calling thread keeps processing
// its events until the transfer ends (at the latest after the time-out).
MailResult SendMail(const MailServer& server, const MailMessage& message);

} // namespace hv
