/*
 * Drives the program's picture download, picture reading, number splitting and contact file naming
 * against a local fake web host, using Qt Test's data-driven style: each `_data` slot fills a
 * table and the matching slot runs once per row. `init` wipes program state before every test and
 * points the main web host setting at a fresh `FakeWebHost`, so each test starts with an empty
 * request log and answers only at paths it registers itself. Most download tests register an
 * answer at `/pictures/<id>`, call `DownloadPicture`, then check the request log, the data file
 * for that id and the count of message boxes shown.
 */
#include "ContactFileName.h"
#include "FakeSurface.h"
#include "FakeWebHost.h"
#include "Folders.h"
#include "GUID.h"
#include "ProfilePicture.h"
#include "Settings.h"
#include "TestSupport.h"
#include "modPictures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTimer>

namespace {
// Gives an empty array when the file cannot be opened, so a missing file makes a byte comparison
// fail instead of stopping the test.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed open records the failure and returns from this helper only; the calling test goes
    // on to its own checks.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Builds filler bytes that are not an image. Because 7 is odd, `i * 7 + 3` modulo 256 takes each
// of the 256 byte values once in any 256 consecutive positions: i = 0 gives 3, i = 1 gives 10, i =
// 36 gives 255. Sizes under 256 cover only part of the range.
QByteArray pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + 3) & 0xFF); // every byte value, zero bytes included
    return b;
}

// Encodes an image as PNG in memory, giving the exact bytes the fake host serves and the tests
// expect on disk.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A small PNG picture, padded with every byte value up to `size` bytes when
// that is more than the picture needs (readers ignore what follows its end).
QByteArray picture(int size = 0)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes = png(image);
    // Padding is added only past the PNG's own length. With size 0 or any size up to that length,
    // the bare PNG is returned unchanged.
    if (size > bytes.size())
        bytes += pattern(size - int(bytes.size()));
    return bytes;
}
} // namespace

class TestPictures : public QObject {
    Q_OBJECT
private:
    // Owned here and replaced in every `init`; `cleanupTestCase` deletes the last one.
    FakeWebHost* m_host = nullptr;

private slots:
    void init()
    {
        // Resets shared program state first, so settings, limits and recorded boxes from earlier
        // tests cannot leak into this one.
        hvtest::ResetProgramState();
        delete m_host;
        m_host = new FakeWebHost;
        // Each test downloads from this fresh host unless it overrides the setting itself.
        hv::SaveSetting(hv::setting::MainServerWebHost, m_host->baseUrl());
    }
    void cleanupTestCase() { delete m_host; }

    // Sizes chosen so the body is the bare PNG, a padded body of a few kilobytes, and one of about
    // 100 kilobytes that needs many reads.
    void savesExactBytes_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("picture alone") << 0;
        QTest::newRow("below a chunk") << 3199;
        QTest::newRow("several chunks") << 100000;
    }
    void savesExactBytes()
    {
        QFETCH(int, size);
        const QString id = CreateGUID();
        const QByteArray body = picture(size);
        // The answer is registered only under the id, so any other path requested would get no
        // picture.
        m_host->setAnswer(QStringLiteral("/pictures/") + id, 200, body);
        QVERIFY(DownloadPicture(id));
        // Exactly one request, for exactly that path: no retry and no extra fetch.
        QCOMPARE(m_host->requests, QStringList{QStringLiteral("/pictures/") + id});
        // Byte-for-byte equality, so the padding, zero bytes included, must reach the file
        // unchanged.
        QCOMPARE(readAll(hv::DataFile(id)), body);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void webHostWithTrailingSlash()
    {
        // A trailing slash on the host setting must still lead to the one registered path,
        // `/pictures/<id>`.
        hv::SaveSetting(hv::setting::MainServerWebHost, m_host->baseUrl() + "/");
        const QString id = CreateGUID();
        m_host->setAnswer(QStringLiteral("/pictures/") + id, 200, picture());
        QVERIFY(DownloadPicture(id));
        QCOMPARE(readAll(hv::DataFile(id)), picture());
    }

    // A failure is False and leaves no file, or the old one untouched.
    void failuresLeaveNoFile_data()
    {
        // `existing` puts a file in place beforehand, so the row checks that a failure leaves an
        // older picture alone rather than deleting or truncating it.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("existing");
        QTest::newRow("404") << 404 << QByteArray("missing") << false;
        QTest::newRow("500") << 500 << QByteArray("oops") << false;
        QTest::newRow("empty body") << 200 << QByteArray() << false;
        QTest::newRow("404 keeps old file") << 404 << QByteArray() << true;
        QTest::newRow("empty body keeps old file") << 200 << QByteArray() << true;
        QTest::newRow("not a picture") << 200 << QByteArray("<html>Welcome</html>") << false;
        // 500 filler bytes answered with status 200: the body arrives but is not a picture, so
        // content is checked, not only the status.
        QTest::newRow("not a picture keeps old file") << 200 << pattern(500) << true;
        // The first 30 bytes of a valid PNG, cut short, must be refused like any other bad body.
        QTest::newRow("cut picture") << 200 << picture().left(30) << false;
    }
    void failuresLeaveNoFile()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, existing);
        const QString id = CreateGUID();
        if (existing)
            writeFile(hv::DataFile(id), "old picture");
        m_host->setAnswer(QStringLiteral("/pictures/") + id, status, body);
        QVERIFY(!DownloadPicture(id));
        // One request per call: a failed answer is not retried.
        QCOMPARE(m_host->requests.size(), 1);
        if (existing)
            QCOMPARE(readAll(hv::DataFile(id)), QByteArray("old picture"));
        else
            QVERIFY(!QFile::exists(hv::DataFile(id)));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A redirect is followed within the web host only: another host is never
    // asked, and the download fails.
    void redirects_data()
    {
        // Both hosts hold a picture at the target path, so a failure in the other-host row can
        // come only from the redirect being refused.
        QTest::addColumn<bool>("sameHost");
        QTest::newRow("same host") << true;
        QTest::newRow("another host") << false;
    }
    void redirects()
    {
        QFETCH(bool, sameHost);
        // A second fake host on another loopback address, so its URL names a different host from
        // the main one.
        FakeWebHost other(QHostAddress(QStringLiteral("127.0.0.2")));
        const QString id = CreateGUID();
        const QString target = QStringLiteral("/elsewhere/") + id;
        m_host->setAnswer(target, 200, picture());
        other.setAnswer(target, 200, picture());
        // A same-host redirect uses a path alone; a cross-host one uses the other host's full URL.
        m_host->setRedirect(QStringLiteral("/pictures/") + id, (sameHost ? target : other.baseUrl() + target).toUtf8());
        QCOMPARE(DownloadPicture(id), sameHost);
        QCOMPARE(QFile::exists(hv::DataFile(id)), sameHost);
        // Checked in both rows: the other host must never be contacted.
        QVERIFY(other.requests.isEmpty());
        if (sameHost)
            QCOMPARE(m_host->requests, QStringList({QStringLiteral("/pictures/") + id, target}));
    }

    void noServer()
    {
        // Listening on port 0 lets the system pick a free port; closing it leaves a port where
        // connections are refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close(); // nobody listens there now
        hv::SaveSetting(hv::setting::MainServerWebHost, QStringLiteral("http://127.0.0.1:%1").arg(port));
        const QString id = CreateGUID();
        QVERIFY(!DownloadPicture(id));
        QVERIFY(!QFile::exists(hv::DataFile(id)));
    }

    void tooLarge_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        // The limit is inclusive: a body of exactly 1000 bytes passes and 1001 does not.
        QTest::newRow("at the limit") << 1000 << true;
        QTest::newRow("one byte over") << 1001 << false;
    }
    void tooLarge()
    {
        QFETCH(int, size);
        QFETCH(bool, accepted);
        // The second argument sets the byte limit to 1000; the first is left at 0.
        hv::SetPictureDownloadLimits(0, 1000);
        const QString id = CreateGUID();
        // `picture(size)` pads the PNG to exactly `size` bytes, so the body length matches the
        // row.
        m_host->setAnswer(QStringLiteral("/pictures/") + id, 200, picture(size));
        QCOMPARE(DownloadPicture(id), accepted);
        QCOMPARE(QFile::exists(hv::DataFile(id)), accepted);
    }

    // A picture is kept only up to the size a profile picture needs; its size
    // is read before it is decoded, so a small file of a huge picture costs
    // nothing (a 5000 by 5000 picture is a few kilobytes).
    void pictureSizeLimit_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("accepted");
        // 1024 by 1024 passes; one more pixel in either direction is refused, so width and height
        // are limited separately.
        QTest::newRow("at the limit") << 1024 << 1024 << true;
        QTest::newRow("one pixel too wide") << 1025 << 1 << false;
        QTest::newRow("one pixel too tall") << 1 << 1025 << false;
        QTest::newRow("huge") << 5000 << 5000 << false;
    }
    void pictureSizeLimit()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, accepted);
        // One-bit pixels of a single value compress to a small PNG, so the file-size limit does
        // not trigger and only the picture's dimensions decide.
        QImage image(width, height, QImage::Format_Mono);
        image.fill(0);
        const QByteArray body = png(image);
        const QString id = CreateGUID();
        m_host->setAnswer(QStringLiteral("/pictures/") + id, 200, body);
        QCOMPARE(DownloadPicture(id), accepted);
        QCOMPARE(QFile::exists(hv::DataFile(id)), accepted);
        // A file already there is read the same way.
        writeFile(hv::DataFile(id), body);
        // `ReadProfilePicture` gives a null image for a picture over the limit, the same rule the
        // download applies.
        QCOMPARE(hv::ReadProfilePicture(hv::DataFile(id)).isNull(), !accepted);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A host that never answers: the wait ends at the time limit, and events
    // (timers, sockets) keep running meanwhile.
    void silentHostTimesOut()
    {
        // Time limit of 400 in the first argument; the elapsed check below treats it as
        // milliseconds.
        hv::SetPictureDownloadLimits(400, 0);
        m_host->setSilent(true);
        // Ticks every 50 ms, but only while the event loop runs, so its count shows whether the
        // wait kept processing events.
        hvtest::EventTicker ticker(50);
        QElapsedTimer clock;
        clock.start();
        const QString id = CreateGUID();
        QVERIFY(!DownloadPicture(id));
        QVERIFY(clock.elapsed() < 5000);
        // At least two ticks during the wait prove the download did not block the event loop.
        QVERIFY(ticker.Ticks() >= 2);
        QVERIFY(!QFile::exists(hv::DataFile(id)));
    }

    void hostileNamesMakeNoRequest_data()
    {
        QTest::addColumn<QString>("name");
        // Identifiers come from `CreateGUID`; the rows change one trait each, such as case, braces
        // or a suffix.
        const QString id = CreateGUID();
        QTest::newRow("empty") << QString();
        QTest::newRow("parent folder") << QStringLiteral("../") + id;
        QTest::newRow("absolute path") << QStringLiteral("/etc/passwd");
        QTest::newRow("own file") << QStringLiteral("profiles.txt");
        QTest::newRow("lower-case identifier") << id.toLower();
        QTest::newRow("identifier and more") << id + QStringLiteral("/x");
        QTest::newRow("query") << id + QStringLiteral("?a=1");
        // Characters 1 to 36 drop the surrounding braces and keep only the inner identifier.
        QTest::newRow("no braces") << id.mid(1, 36);
    }
    void hostileNamesMakeNoRequest()
    {
        QFETCH(QString, name);
        // An answer is registered even for these names, so an empty request log shows the name was
        // refused before any request was made.
        m_host->setAnswer(QStringLiteral("/pictures/") + name, 200, "x");
        QVERIFY(!DownloadPicture(name));
        // Gives a request that was already sent time to reach the fake host before the log is
        // checked.
        QTest::qWait(50);
        QVERIFY(m_host->requests.isEmpty());
    }

    void disableCloseButton()
    {
        FakeSurface surface;
        QVERIFY(surface.closeAllowed);
        DisableCloseButton(&surface);
        QVERIFY(!surface.closeAllowed);
        // A null surface is accepted and ignored.
        DisableCloseButton(nullptr); // nothing to do, no crash
    }

    void wholeAndDecimal_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("whole");
        QTest::addColumn<QVariant>("fraction");
        // A zero of type `qint16`; the typeId checks below require this exact type, not just equal
        // value.
        const QVariant zero = QVariant::fromValue<qint16>(0);
        QTest::newRow("12.345") << QVariant(12.345) << QVariant(QStringLiteral("12")) << QVariant(QStringLiteral(".345"));
        // Whole values come back unchanged as the whole part, keeping their type (double 7.0, int
        // 1), with a `qint16` zero fraction.
        QTest::newRow("7") << QVariant(7.0) << QVariant(7.0) << zero;
        QTest::newRow("1") << QVariant(1) << QVariant(1) << zero;
        QTest::newRow("0.5") << QVariant(0.5) << zero << QVariant(QStringLiteral(".5"));
        QTest::newRow("-3.25") << QVariant(-3.25) << zero << QVariant(QStringLiteral(".25"));
        QTest::newRow("2.5") << QVariant(2.5) << QVariant(QStringLiteral("2")) << QVariant(QStringLiteral(".5"));
        // An exponent stays in the fraction text: 1.5E-05 gives whole 0 and fraction ".5E-05".
        QTest::newRow("exponent") << QVariant(1.5E-05) << zero << QVariant(QStringLiteral(".5E-05"));
        QTest::newRow("text 12.345") << QVariant(QStringLiteral("12.345")) << QVariant(QStringLiteral("12"))
                                     << QVariant(QStringLiteral(".345"));
    }
    // The split is the same whatever decimal separator the locale writes.
    void wholeAndDecimal()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, whole);
        QFETCH(QVariant, fraction);
        // Each row runs under the C locale and a German locale, which writes a comma as decimal
        // separator, so both must split alike.
        for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
            QLocale::setDefault(locale);
            const QVariant w = GetWholeValue(value);
            const QVariant f = GetDecimalValue(value);
            // The default locale goes back to C before the comparisons, so a failing QCOMPARE,
            // which returns at once, does not leave the German locale set for later tests.
            QLocale::setDefault(QLocale::c());
            QCOMPARE(w.typeId(), whole.typeId());
            QCOMPARE(w, whole);
            QCOMPARE(f.typeId(), fraction.typeId());
            QCOMPARE(f, fraction);
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void wholeAndDecimalOfNoNumber()
    {
        // Text that is not a number gives an invalid QVariant and one critical box whose text
        // carries the function name and the number 13.
        QVERIFY(!GetWholeValue(QVariant(QStringLiteral("abc"))).isValid());
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().startsWith(QStringLiteral("There was an error in modFunctions - GetWholeValue: 13 ")));
        hvtest::Boxes::Clear();
        // A null QVariant of type double, not an empty one, so `GetDecimalValue` sees a typed null
        // value.
        const QVariant null(QMetaType::fromType<double>());
        QVERIFY(!GetDecimalValue(null).isValid());
        QVERIFY(hvtest::Boxes::Last().startsWith(QStringLiteral("There was an error in modFunctions - GetDecimalValue: ")));
    }

    void contactFileNames_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "Alice" << "Alice.txt";
        QTest::newRow("blank and dot inside") << "Mr. Smith" << "Mr. Smith.txt";
        QTest::newRow("letters of other scripts") << QStringLiteral("Zoë Ørsted") << QStringLiteral("Zoë Ørsted.txt");
        // A user named like one of the program's own files gets a leading "~", and the reserved
        // names match whatever their case.
        QTest::newRow("own profiles file") << "profiles" << "~profiles.txt";
        QTest::newRow("own file, other case") << "LOG" << "~LOG.txt";
        QTest::newRow("history") << "history" << "~history.txt";
        // Once a "~" is added, risky characters are written as "%" and two hex digits, so the name
        // cannot leave the data folder.
        QTest::newRow("separator") << "a/b" << "~a%2Fb.txt";
        QTest::newRow("parent folder") << "../../etc/passwd" << "~%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.txt";
        QTest::newRow("dot dot") << ".." << "~%2E%2E.txt";
        QTest::newRow("hidden") << ".bashrc" << "~%2Ebashrc.txt";
        QTest::newRow("backslash") << "a\\b" << "~a%5Cb.txt";
        QTest::newRow("control") << QStringLiteral("a\nb") << "~a%0Ab.txt";
        // A leading "~" in the user name is itself encoded, so "~Alice" cannot become the same
        // file as an escaped name.
        QTest::newRow("looks encoded") << "~Alice" << "~%7EAlice.txt";
        // An empty user name gives "~.txt", never a bare ".txt".
        QTest::newRow("empty") << "" << "~.txt";
    }
    void contactFileNames()
    {
        QFETCH(QString, user);
        QFETCH(QString, file);
        QCOMPARE(hv::ContactFileName(user), file);
        const QFileInfo path(hv::ContactFilePath(user));
        // The file must sit directly in the data folder, whatever the user name holds.
        QCOMPARE(path.absolutePath(), QFileInfo(hv::DataDir()).absoluteFilePath());
        QCOMPARE(path.fileName(), file);
    }

    // Long names, also of letters that take several bytes, give a file that
    // the file system can hold.
    void longContactFileNamesCanBeCreated_data()
    {
        QTest::addColumn<QString>("user");
        // 100 letters of three UTF-8 bytes each are 300 bytes, past the 255-byte limit checked
        // below, so the name must be shortened.
        QTest::newRow("100 letters of three bytes") << QString(100, QChar(0x8A9E));
        QTest::newRow("100 letters of two bytes") << QString(100, QChar(0x00F6));
        QTest::newRow("34 letters of three bytes") << QString(34, QChar(0x8A9E));
        // 60 letters outside the basic plane, each two UTF-16 units and four UTF-8 bytes.
        QTest::newRow("letters outside the basic plane") << QString::fromUcs4(U"\U0001F600").repeated(60);
        QTest::newRow("300 plain letters") << QString(300, QChar('x'));
        QTest::newRow("150 separators") << QString(150, QChar('/'));
    }
    void longContactFileNamesCanBeCreated()
    {
        QFETCH(QString, user);
        const QString name = hv::ContactFileName(user);
        // Counts UTF-8 bytes, not characters, because the file system limit applies to encoded
        // bytes.
        QVERIFY2(name.toUtf8().size() <= 255, qPrintable(QString::number(name.toUtf8().size())));
        QFile f(hv::ContactFilePath(user));
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.errorString()));
        f.close();
        QVERIFY(f.remove());
    }

    // Different names never share a file, and none lands on the program's own.
    void contactFileNamesNeverCollide()
    {
        // Pairs that could meet: names differing only in case, a name beside its escaped form,
        // names of 300 and 301 characters that could cut to the same text, and differences in
        // spaces alone.
        QStringList names = {"Alice", "alice", "~Alice", "%7EAlice", "a/b", "a%2Fb", "~a%2Fb", "profiles", "~profiles",
                             "log", "log.old", "LOG.OLD", "history", QString(300, QChar('x')), QString(301, QChar('x')),
                             QString(150, QChar('/')), QString(151, QChar('/')), "a b", "a  b", " a", "a "};
        QSet<QString> files;
        for (const QString& n : names) {
            const QString f = hv::ContactFileName(n);
            QVERIFY2(!f.contains(QLatin1Char('/')), qPrintable(f));
            // At most 210 UTF-16 units, so even long names stay short.
            QVERIFY2(f.size() <= 210, qPrintable(f));
            files.insert(f);
        }
        // Equal sizes mean no two names gave the same file name.
        QCOMPARE(files.size(), names.size());
        for (const char* own : {"profiles.txt", "log.txt", "log.old.txt", "history.txt"})
            QVERIFY(!files.contains(QString::fromLatin1(own)));
    }
};

HV_TEST_MAIN(TestPictures)
#include "test_pictures.moc"
