/*
 * Tests the email validation dialog and the mail address helpers it relies on. Each test points
 * the mail settings at an SmtpSink on a loopback address, then opens the dialog. Loading the
 * dialog creates a code and sends it, so the sink's record shows the envelope, headers and body.
 * Refused or failing sends must show exactly one critical box and leave the dialog open. Typing
 * the code back sets the global EmailValidated only on a match. The pure checks on addresses and
 * on when plain text is allowed are tested directly, without a relay.
 */
#include "MessageService.h"
#include "Settings.h"
#include "SmtpMail.h"
#include "SmtpSink.h"
#include "LayoutCheck.h"
#include "TestSupport.h"
#include "frmEmailValidation.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

using hvtest::Boxes;
using hvtest::SmtpSink;

namespace {

const QString kSender = QStringLiteral("keys@halvoren.example");

// This must run before an Opened is built, because the send happens while the dialog loads. With
// no user or password, no AUTH is expected. Passing allowPlain false to a sink that offers no
// STARTTLS makes the send fail. sendFails passes a timeout of 1 and then requires the whole load
// to take under 5000 ms.
void useRelay(const SmtpSink& sink, bool allowPlain = true, int timeout = 10)
{
    hv::SaveSetting(hv::setting::MailHost, sink.Host());
    hv::SaveSetting(hv::setting::MailPort, sink.Port());
    hv::SaveSetting(hv::setting::MailSender, kSender);
    hv::SaveSetting(hv::setting::MailUser, QString());
    hv::SaveSetting(hv::setting::MailPassword, QString());
    hv::SaveSetting(hv::setting::MailAllowPlainText, allowPlain);
    hv::SaveSetting(hv::setting::MailTimeout, timeout);
}

// The dialog as the profile manager would open it, with its two boxes.
struct Opened {
    // The dialog reads these two boxes through lambdas that capture this, so it sees their current
    // text; validate changes email1 after loading, and the error names the new address.
    QLineEdit userName;
    QLineEdit email1;
    // A QPointer turns null when the dialog deletes itself after a match or a cancel, which lets
    // tests wait for that with QTRY_VERIFY.
    QPointer<frmEmailValidation> dialog;

    Opened(const QString& name, const QString& address)
    {
        userName.setText(name);
        email1.setText(address);
        dialog = new frmEmailValidation([this] { return userName.text(); }, [this] { return email1.text(); });
        // Form_Load creates ValidationCode and starts the send before the dialog is shown.
        dialog->Form_Load();
        dialog->show();
    }
    // The destructor body deletes the dialog before the member boxes its lambdas read are
    // destroyed; if the dialog is already gone, the pointer is null and the delete does nothing.
    ~Opened() { delete dialog; }
    void type(const QString& code) { dialog->findChild<QLineEdit*>(QStringLiteral("txtCode"))->setText(code); }
    void validate() { dialog->findChild<QPushButton*>(QStringLiteral("cmdValidate"))->click(); }
};

// The headers of a mail as a map, and its body.
QMap<QByteArray, QByteArray> headers(const QByteArray& data)
{
    QMap<QByteArray, QByteArray> out;
    // The header block ends at the first blank line. Each line's name is the text before its first
    // colon, lowercased, so "Subject: x" is stored under "subject".
    const QByteArray head = data.left(data.indexOf("\r\n\r\n"));
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        const qsizetype colon = l.indexOf(':');
        out.insert(l.left(colon).toLower(), l.mid(colon + 1).trimmed());
    }
    return out;
}

// The body starts four bytes past the first CR LF CR LF, just after the blank line.
QByteArray body(const QByteArray& data) { return data.mid(data.indexOf("\r\n\r\n") + 4); }

} // namespace

class TestEmail : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // This runs before every test function and every data row, so no earlier row's validation
        // or shown boxes carry over.
        hvtest::ResetProgramState();
        EmailValidated = false;
    }

    // The mail: one message to Email1, with the subject and the body byte for byte.
    void mailSent_data()
    {
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QByteArray>("firstLine");
        // The body's first line is the user name followed by a comma, so an empty name leaves
        // ",\r\n".
        QTest::newRow("user name") << "Kari" << QByteArray("Kari,\r\n");
        QTest::newRow("no user name") << "" << QByteArray(",\r\n");
        // SMTP has the sender double a leading dot, and the sink strips one dot from a line
        // starting with "..", so the data is compared as written.
        QTest::newRow("line starting with a dot") << ".Kari" << QByteArray(".Kari,\r\n");
    }
    void mailSent()
    {
        QFETCH(QString, userName);
        QFETCH(QByteArray, firstLine);
        SmtpSink sink;
        QVERIFY(sink.IsListening());
        useRelay(sink);
        Opened opened(userName, QStringLiteral("kari@example.org"));
        // A successful send shows no box at all.
        QCOMPARE(Boxes::shown().size(), 0);
        const QString code = opened.dialog->ValidationCode;
        // The code is exactly 32 upper-case hex digits; validate's "lower" row depends on the
        // upper case.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(code).hasMatch());
        // QTRY is needed because the sink reads through readyRead, so the message can arrive after
        // Opened returns.
        QTRY_COMPARE(sink.messages.size(), 1);
        const SmtpSink::Message& m = sink.messages.first();
        QCOMPARE(m.mailFrom, QByteArray("<keys@halvoren.example>"));
        QCOMPARE(m.rcptTo, QList<QByteArray>{"<kari@example.org>"});
        const auto h = headers(m.data);
        QCOMPARE(h.value("subject"), QByteArray("Halvoren Email Validation Key"));
        QCOMPARE(h.value("to"), QByteArray("kari@example.org"));
        QCOMPARE(h.value("from"), QByteArray("keys@halvoren.example"));
        // The body must match exactly: the first line, a sentence ending in a space, a blank line,
        // then the key indented by five spaces inside single quotes, with no final line break.
        const QByteArray expected = firstLine
            + "Thank you for downloading Halvoren.  To complete your profile you must enter this validation code. "
              "\r\n\r\n     Your email validation key (without quotes): '"
            + code.toLatin1() + "'";
        QCOMPARE(body(m.data), expected);
        QVERIFY(opened.dialog->isVisible());
    }

    // Each loading sends a new mail with a new code; only the last one counts.
    void secondLoadNewCode()
    {
        SmtpSink sink;
        useRelay(sink);
        Opened first(QStringLiteral("Kari"), QStringLiteral("kari@example.org"));
        Opened second(QStringLiteral("Kari"), QStringLiteral("kari@example.org"));
        QTRY_COMPARE(sink.messages.size(), 2);
        // Each load gets a code of its own, and only the second dialog's code is accepted by the
        // second dialog.
        QVERIFY(first.dialog->ValidationCode != second.dialog->ValidationCode);
        second.type(first.dialog->ValidationCode);
        second.validate();
        QVERIFY(!EmailValidated);
        QCOMPARE(Boxes::Count(hv::BoxKind::Information), 1);
    }

    // Addresses that would add header lines or envelope parts, and an empty
    // one: anything but one plain address is refused before any connection.
    void refusedBeforeConnecting_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("CR LF and a header") << "kari@example.org\r\nBcc: all@example.org";
        QTest::newRow("LF alone") << "kari@example.org\nBcc: all@example.org";
        QTest::newRow("CR alone") << "kari@example.org\rBcc: all@example.org";
        QTest::newRow("empty") << "";
        QTest::newRow("closing bracket") << "kari@example.org> SIZE=1";
        QTest::newRow("two recipients") << "kari@example.org,all@example.org";
        QTest::newRow("blank inside") << "kari @example.org";
        // The length 18 keeps the embedded NUL: the 16 characters of the address, then NUL, then
        // x.
        QTest::newRow("NUL") << QString::fromUtf8("kari@example.org\0x", 18);
    }
    void refusedBeforeConnecting()
    {
        QFETCH(QString, address);
        SmtpSink sink;
        useRelay(sink);
        Opened opened(QStringLiteral("Kari"), address);
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(Boxes::Last().startsWith(QStringLiteral("There was an error in modEmail - Email: ")));
        // This wait gives any connection attempt time to reach the sink before the test requires a
        // count of zero.
        QTest::qWait(50);
        QCOMPARE(sink.connections, 0);
        QVERIFY(opened.dialog->isVisible());
    }

    // A send that fails: the error box, the dialog open, the password never
    // shown, and the window's events flowing while it waits.
    void sendFails_data()
    {
        QTest::addColumn<QString>("relay");
        QTest::addColumn<int>("minTicks");
        // In this case the sink stops listening, so the connection is refused.
        QTest::newRow("nothing listening") << "closed" << 0;
        // Plain text is not allowed here, and the sink offers no STARTTLS.
        QTest::newRow("TLS required, relay offers none") << "no tls" << 0;
        // The sink accepts but never answers, so the send waits for the 1 timeout. With a 100 ms
        // timer, at least 5 ticks shows the event loop kept running during the wait.
        QTest::newRow("relay never answers") << "silent" << 5;
    }
    void sendFails()
    {
        QFETCH(QString, relay);
        QFETCH(int, minTicks);
        SmtpSink sink(relay == QLatin1String("silent"));
        useRelay(sink, relay != QLatin1String("no tls"), 1);
        hv::SaveSetting(hv::setting::MailUser, QStringLiteral("keys"));
        // Credentials are set only so the test can prove the password never reaches the box and
        // AUTH is never sent.
        hv::SaveSetting(hv::setting::MailPassword, QStringLiteral("pw-Never-Shown"));
        if (relay == QLatin1String("closed"))
            sink.Close();

        int ticks = 0;
        QTimer timer;
        timer.setInterval(100);
        // Ticks can only rise while Opened is being built if the send processes events as it
        // waits.
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        QElapsedTimer clock;
        clock.start();
        Opened opened(QStringLiteral("Kari"), QStringLiteral("kari@example.org"));
        const qint64 took = clock.elapsed();

        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY2(Boxes::Last().startsWith(QStringLiteral("There was an error in modEmail - Email: ")),
                 qPrintable(Boxes::Last()));
        QVERIFY(!Boxes::Last().contains(QStringLiteral("pw-Never-Shown")));
        QVERIFY(opened.dialog->isVisible());
        QVERIFY(took < 5000);
        QVERIFY2(ticks >= minTicks, qPrintable(QString::number(ticks)));
        QVERIFY(sink.messages.isEmpty());
        // No relay may see AUTH or MAIL, so each failure has to stop before credentials or the
        // envelope are sent.
        for (const QByteArray& command : sink.commands)
            QVERIFY2(!command.startsWith("AUTH") && !command.startsWith("MAIL"), command.constData());
    }

    // The code typed back: blanks around it are forgiven, nothing else is.
    void validate_data()
    {
        // Most rows fill %1 with the code through arg(). The "lower" row is replaced by the code
        // in lower case.
        QTest::addColumn<QString>("typed"); // %1 is the code
        QTest::addColumn<bool>("matches");
        QTest::newRow("exact") << "%1" << true;
        QTest::newRow("blanks around") << "   %1  " << true;
        QTest::newRow("lower case") << "lower" << false;
        QTest::newRow("quotes around") << "'%1'" << false;
        QTest::newRow("one more character") << "%1x" << false;
        QTest::newRow("empty") << "" << false;
    }
    void validate()
    {
        QFETCH(QString, typed);
        QFETCH(bool, matches);
        SmtpSink sink;
        useRelay(sink);
        Opened opened(QStringLiteral("Kari"), QStringLiteral("kari@example.org"));
        const QString code = opened.dialog->ValidationCode;
        opened.type(typed == QLatin1String("lower") ? code.toLower() : typed.arg(code));
        // The player changed the address after the mail went out.
        opened.email1.setText(QStringLiteral("other@example.org"));
        opened.validate();
        QCOMPARE(EmailValidated, matches);
        if (matches) {
            QCOMPARE(Boxes::shown().size(), 0);
            // On a match, the dialog deletes itself, possibly later, so the test waits for the
            // QPointer to turn null.
            QTRY_VERIFY(!opened.dialog);
        } else {
            QCOMPARE(Boxes::Count(hv::BoxKind::Information), 1);
            QCOMPARE(Boxes::Last(), QStringLiteral("The validation code you entered does not match the code that was "
                                                   "sent to other@example.org."));
            QVERIFY(opened.dialog->isVisible());
            // A failed attempt keeps the same code, so the player can still type the mailed one.
            QCOMPARE(opened.dialog->ValidationCode, code);
        }
    }

    void cancelLeavesFlag()
    {
        SmtpSink sink;
        useRelay(sink);
        Opened opened(QStringLiteral("Kari"), QStringLiteral("kari@example.org"));
        // Cancel deletes the dialog without touching EmailValidated.
        opened.dialog->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
        QTRY_VERIFY(!opened.dialog);
        QVERIFY(!EmailValidated);
    }

    // Plain text only to a relay on this machine, and only when allowed.
    void plainAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("plain");
        QTest::newRow("simple") << "kari@example.org" << true;
        QTest::newRow("one-label host") << "a@b" << true;
        QTest::newRow("dots, plus and quote") << "o'brien.k+chess@mail-1.example.org" << true;
        // 64 characters before the @ are accepted and 65 are refused.
        QTest::newRow("64 before @") << QString(64, QLatin1Char('k')) + "@example.org" << true;
        QTest::newRow("65 before @") << QString(65, QLatin1Char('k')) + "@example.org" << false;
        QTest::newRow("no @") << "kari.example.org" << false;
        QTest::newRow("two @") << "kari@host@example.org" << false;
        QTest::newRow("leading dot") << ".kari@example.org" << false;
        QTest::newRow("double dot") << "ka..ri@example.org" << false;
        QTest::newRow("quoted local part") << "\"ka ri\"@example.org" << false;
        QTest::newRow("domain literal") << "kari@[127.0.0.1]" << false;
        QTest::newRow("hyphen at label end") << "kari@example-.org" << false;
        QTest::newRow("angle brackets") << "<kari@example.org>" << false;
        QTest::newRow("name and address") << "Kari <kari@example.org>" << false;
        QTest::newRow("trailing LF") << "kari@example.org\n" << false;
        QTest::newRow("non-ASCII") << QString::fromUtf8("k\u00E5ri@example.org") << false;
        const QString label = QString(60, QLatin1Char('e')) + QLatin1Char('.');
        // Each label is 60 letters plus a dot, 61 characters. So "k@" plus 4 labels plus "org" is
        // 2 + 244 + 3 = 249 characters and is accepted, while 5 labels give 310 and are refused.
        QTest::newRow("249 in all") << "k@" + label.repeated(4) + "org" << true;
        QTest::newRow("310 in all") << "k@" + label.repeated(5) + "org" << false;
    }
    void plainAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, plain);
        QCOMPARE(hv::IsPlainMailAddress(address), plain);
    }

    void plainTextAllowed_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<bool>("plain");
        // Plain text needs both the allow setting and a loopback host: any 127 address, localhost
        // or ::1.
        QTest::newRow("loopback, allowed") << "127.3.4.5" << true << true;
        QTest::newRow("localhost, allowed") << "localhost" << true << true;
        QTest::newRow("IPv6 loopback, allowed") << "::1" << true << true;
        QTest::newRow("loopback, not allowed") << "127.0.0.1" << false << false;
        QTest::newRow("remote, allowed") << "mail.example.org" << true << false;
        QTest::newRow("remote address, allowed") << "192.0.2.7" << true << false;
    }
    void plainTextAllowed()
    {
        QFETCH(QString, host);
        QFETCH(bool, allow);
        QFETCH(bool, plain);
        hv::MailServer server;
        server.host = host;
        server.allowPlainText = allow;
        QCOMPARE(hv::PlainTextAllowed(server), plain);
    }

    void screenshot()
    {
        SmtpSink sink;
        useRelay(sink);
        Opened opened(QStringLiteral("Kari"), QStringLiteral("kari@example.org"));
        opened.type(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
        // The grab is saved for a person to inspect; the checks below cover the dialog's size, its
        // layout and its tab order.
        QVERIFY(opened.dialog->grab().save(hvtest::ArtifactDir() + QStringLiteral("/frmEmailValidation.png")));
        QCOMPARE(opened.dialog->size(), frmEmailValidation::ClientSize());
        QCOMPARE(hvtest::LayoutProblems(opened.dialog), QStringList());
        // Tab order must run from the code box to Validate and then to Cancel.
        QCOMPARE(hvtest::TabOrder(opened.dialog), (QStringList{"txtCode", "cmdValidate", "cmdCancel"}));
    }
};

HV_TEST_MAIN(TestEmail)
#include "test_email.moc"
