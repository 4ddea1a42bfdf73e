/*
 * SendMail checks a message with refusal, sets libcurl up once, then runs transfer on a worker
 * thread while the caller's event loop spins. transfer builds the SMTP URL, the envelope addresses
 * and the body from ComposeMail, feeds the body to libcurl through readUpload, and turns libcurl's
 * code and error buffer into a MailResult. PlainTextAllowed decides whether STARTTLS is required
 * or only tried.
 */
#include "SmtpMail.h"

#include "ErrorBox.h"
#include "Settings.h"
#include "ThreadCrypto.h"

#include <QDateTime>
#include <QEventLoop>
#include <QHostAddress>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

#include <curl/curl.h>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace hv {

MailServer MailServerFromSettings()
{
    MailServer s;
    s.host = GetSettingText(setting::MailHost).trimmed();
    if (s.host.isEmpty())
        s.host = GetSettingText(setting::MainServerHost).trimmed();
    s.port = GetSettingInt(setting::MailPort);
    s.user = GetSettingText(setting::MailUser);
    s.password = GetSettingText(setting::MailPassword);
    s.allowPlainText = GetSetting(setting::MailAllowPlainText).toBool();
    s.timeoutSeconds = GetSettingInt(setting::MailTimeout);
    return s;
}

QString MailSenderFromSettings() { return GetSettingText(setting::MailSender); }

bool IsPlainMailAddress(const QString& address)
{
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral(
        "[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
        "@[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*")));
    // The length limits are checked before the pattern; "@" at index 65 means 65 characters before
    // it. A missing "@" gives -1 here and then fails the pattern, which requires one.
    if (address.size() > 254 || address.indexOf(QLatin1Char('@')) > 64)
        return false;
    return form.match(address).hasMatch();
}

bool PlainTextAllowed(const MailServer& server)
{
    if (!server.allowPlainText)
        return false;
    // Only the literal name "localhost" counts; any other host name fails to parse as an address
    // below and is refused.
    if (server.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(server.host);
    return !address.isNull() && address.isLoopback();
}

namespace {

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// The refusal of a message that must not be sent, or none.
std::optional<MailResult> refusal(const MailMessage& m)
{
    // The checks run in this order and the first failure is returned; addresses are trimmed before
    // the form test.
    if (hasLineBreak(m.subject))
        return MailResult{false, err::InvalidProcedureCall, QStringLiteral("A line break in the mail's subject")};
    if (m.recipient.trimmed().isEmpty())
        return MailResult{false, err::InvalidProcedureCall, QStringLiteral("The mail has no recipient")};
    if (m.sender.trimmed().isEmpty())
        return MailResult{false, err::InvalidProcedureCall, QStringLiteral("The mail has no sender")};
    if (!IsPlainMailAddress(m.recipient.trimmed()))
        return MailResult{false, err::InvalidProcedureCall,
                          QStringLiteral("The mail's recipient is not a plain e-mail address")};
    if (!IsPlainMailAddress(m.sender.trimmed()))
        return MailResult{false, err::InvalidProcedureCall,
                          QStringLiteral("The mail's sender is not a plain e-mail address")};
    return std::nullopt;
}

// A header value: ASCII as it stands, anything else as an encoded word.
QByteArray headerText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // A single byte at or above 0x80 makes the whole value one Base64 encoded word; all-ASCII text
    // goes out unchanged.
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80)
            return "=?UTF-8?B?" + utf8.toBase64() + "?=";
    return utf8;
}

// The part of an address after "@", for the message identifier.
QByteArray domainOf(const QString& address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    const QString domain = at >= 0 ? address.mid(at + 1).trimmed() : QString();
    return domain.isEmpty() ? QByteArrayLiteral("localhost") : domain.toUtf8();
}

struct Upload {
    QByteArray data;
    qsizetype offset = 0;
};

// libcurl calls this until it returns 0, which ends the body. For example, 10,000 bytes with 4,096
// bytes of room per call give 4,096, 4,096, 1,808, then 0.
size_t readUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const size_t room = size * count;
    const size_t left = size_t(upload->data.size() - upload->offset);
    const size_t n = std::min(room, left);
    memcpy(buffer, upload->data.constData() + upload->offset, n);
    upload->offset += qsizetype(n);
    return n;
}

void initialiseCurl()
{
    static std::once_flag once;
    // curl_global_init is not thread-safe, so it runs once here on the calling thread before any
    // worker starts.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The transfer itself; runs on the worker thread.
MailResult transfer(const MailServer& server, const MailMessage& message)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return {false, CURLE_FAILED_INIT, QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT))};

    const QByteArray host = QHostAddress(server.host).protocol() == QAbstractSocket::IPv6Protocol
        ? "[" + server.host.toUtf8() + "]"
        : server.host.toUtf8();
    const QByteArray url = "smtp://" + host + ":" + QByteArray::number(server.port);
    const QByteArray from = "<" + message.sender.trimmed().toUtf8() + ">";
    const QByteArray to = "<" + message.recipient.trimmed().toUtf8() + ">";
    const QByteArray user = server.user.toUtf8();
    QByteArray password = server.password.toUtf8();
    Upload upload{ComposeMail(message)};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* recipients = curl_slist_append(nullptr, to.constData());

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
    // Keeps libcurl from using signals for its time-outs, which libcurl needs when it runs on a
    // thread other than the main one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // TRY uses STARTTLS when the relay offers it and otherwise goes on in the clear; ALL fails the
    // transfer unless TLS is set up.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(PlainTextAllowed(server) ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.data.size()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // A time-out of 0 means none at all to libcurl, so zero or negative settings become 1 second;
    // the same value bounds both the connect and the whole transfer.
    const long timeout = std::max(1, server.timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }

    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    // The UTF-8 copy of the password is overwritten once libcurl no longer uses it.
    password.fill('\0');

    if (code == CURLE_OK)
        return {true, 0, {}};
    QString description = QString::fromUtf8(curl_easy_strerror(code));
    const QString detail = QString::fromUtf8(errorText).trimmed();
    if (!detail.isEmpty() && detail != description)
        description += QStringLiteral(": ") + detail;
    return {false, int(code), description};
}

} // namespace

QByteArray ComposeMail(const MailMessage& message)
{
    const QDateTime now = QDateTime::currentDateTime();
    // offsetFromUtc is in seconds. For example, 7200 gives 120 minutes, written "+0200", and
    // -12600 gives -210, written "-0330".
    const int offset = now.offsetFromUtc() / 60;
    // QLocale::c() keeps day and month names in English whatever the user's locale.
    const QByteArray dateText = QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1()
        + (offset < 0 ? "-" : "+") + QByteArray::number(qAbs(offset) / 60).rightJustified(2, '0')
        + QByteArray::number(qAbs(offset) % 60).rightJustified(2, '0');

    QByteArray out;
    out += "Date: " + dateText + "\r\n";
    out += "From: " + headerText(message.sender.trimmed()) + "\r\n";
    out += "To: " + headerText(message.recipient.trimmed()) + "\r\n";
    out += "Subject: " + headerText(message.subject) + "\r\n";
    out += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@" + domainOf(message.sender)
        + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: 8bit\r\n";
    out += "\r\n";
    out += message.body.toUtf8();
    return out;
}

MailResult SendMail(const MailServer& server, const MailMessage& message)
{
    if (const std::optional<MailResult> refused = refusal(message))
        return *refused;
    initialiseCurl();

    MailResult result;
    QEventLoop loop;
    QThread* worker = QThread::create([&] {
        result = transfer(server, message);
        ReleaseThreadCryptoState(); // the TLS session's state, before wait() returns
    });
    // The loop ends on finished, which comes after the lambda has stored the result; wait() then
    // makes sure the thread has stopped before it is deleted.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    return result;
}

} // namespace hv
