#include "FakeSurface.h"
#include "Folders.h"
#include "GUID.h"
#include "RichTextBox.h"
#include "Sound.h"
#include "TestSupport.h"
#include "modFileStuff.h"
#include "modMain.h"
#include "Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSet>
#include <QTimer>
#include <cmath>
#include <ctime>
#include <unistd.h>

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QColor colourBeforeEnd(hv::RichTextBox& box)
{
    QTextCursor c(box.document());
    c.movePosition(QTextCursor::End);
    return c.charFormat().foreground().color();
}

// Runs f with standard error going to a file and returns what was written.
template <typename F>
QByteArray captureStderr(F f)
{
    QTemporaryFile tmp;
    if (!tmp.open())
        return "cannot capture";
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(tmp.handle(), 2);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    tmp.seek(0);
    return tmp.readAll();
}
} // namespace

class TestCommon : public QObject {
    Q_OBJECT
private slots:
    void init() { hvtest::ResetProgramState(); }
    // The waits and device check that a test set go with it.
    void cleanup() { hvtest::ResetProgramState(); }

    // --- Pause

    void pauseDuration_data()
    {
        QTest::addColumn<double>("clock");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<double>("expected");
        QTest::newRow("10.7 rounds up to 11, ends at 13") << 10.7 << 2 << 2.3;
        QTest::newRow("10.2 rounds down to 10, ends at 12") << 10.2 << 2 << 1.8;
        QTest::newRow("half to even: 10.5 starts at 10") << 10.5 << 2 << 1.5;
        QTest::newRow("half to even: 11.5 starts at 12") << 11.5 << 2 << 2.5;
        QTest::newRow("0 s, start below the clock: at once") << 10.4 << 0 << 0.0;
        QTest::newRow("0 s, start above the clock: to that second") << 10.75 << 0 << 0.25;
        QTest::newRow("whole second") << 42.0 << 3 << 3.0;
        QTest::newRow("negative: at once") << 10.2 << -5 << 0.0;
    }
    void pauseDuration()
    {
        QFETCH(double, clock);
        QFETCH(int, seconds);
        QFETCH(double, expected);
        QVERIFY2(qAbs(hv::WaitDuration(clock, seconds) - expected) < 1e-9,
                 qPrintable(QString::number(hv::WaitDuration(clock, seconds))));
    }

    // Pause takes its start from the clock: the real wait's loop lasts what
    // is left to the end second, and a wait that has nothing left runs none.
    void pauseFollowsClock_data()
    {
        QTest::addColumn<double>("clock");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QVector<double>>("loops");
        QTest::newRow("start below the clock") << 1000.2 << 0 << QVector<double>{};
        QTest::newRow("start above the clock") << 1000.75 << 0 << QVector<double>{0.25};
        QTest::newRow("two seconds") << 1000.2 << 2 << QVector<double>{1.8};
        QTest::newRow("just before midnight") << 86399.7 << 0 << QVector<double>{0.3};
    }
    void pauseFollowsClock()
    {
        QFETCH(double, clock);
        QFETCH(int, seconds);
        QFETCH(QVector<double>, loops);
        hv::SetClock([clock] { return clock; });
        QVector<double> seen;
        hv::SetTimedLoop([&](double s) { seen << s; });
        Pause(seconds);
        QCOMPARE(seen.size(), loops.size());
        for (int i = 0; i < loops.size(); ++i)
            QVERIFY2(qAbs(seen.at(i) - loops.at(i)) < 1e-6, qPrintable(QString::number(seen.at(i))));
    }

    // A clock of seconds since midnight starts again at 0 during the wait:
    // the wait still ends after its time, as it is measured from its start
    // and not against the clock's reading.
    void pauseAcrossMidnight()
    {
        double clock = 86399.7;
        hv::SetClock([&clock] { return clock; });
        QVector<double> loops;
        hv::SetTimedLoop([&](double s) {
            loops << s;
            clock = std::fmod(clock + s, 86400.0); // 1.0 on the next day
        });
        Pause(1); // starts at 86400, so 1.3 s
        QCOMPARE(loops.size(), 1);
        QVERIFY2(qAbs(loops.at(0) - 1.3) < 1e-6, qPrintable(QString::number(loops.at(0))));
        QVERIFY(qAbs(clock - 1.0) < 1e-6);
    }

    // A real 1-second wait lasts about its time, lets timers run and does not
    // spin the processor. The one test of the real loop's time.
    void pauseProcessesEventsWithoutSpinning()
    {
        int ticks = 0;
        QTimer timer;
        timer.setInterval(50);
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start();
        const std::clock_t cpu0 = std::clock();
        QElapsedTimer t;
        t.start();
        Pause(1);
        const qint64 ms = t.elapsed();
        const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
        QVERIFY2(ms >= 450 && ms <= 1700, qPrintable(QString::number(ms)));
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QVERIFY2(cpu < 0.3, qPrintable(QString::number(cpu)));
    }

    // The application is told to exit during a wait: the wait ends instead of
    // spinning, since no event loop runs any more. The wait is an hour long,
    // so a wait that went on would hold the test until its time-out.
    void pauseWhenApplicationExits()
    {
        hv::SetClock([] { return 3.0; });
        QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
        Pause(3600);
        // Let the application's loop run again for the tests that follow.
        QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        // Waits run events again: a 0-second wait entered at .98 lasts 20 ms.
        hv::SetClock([] { return 3.98; });
        bool ran = false;
        QTimer::singleShot(0, this, [&] { ran = true; });
        Pause(0);
        QVERIFY(ran);
    }

    // A handler that waits during a wait: the outer one runs the handler's
    // own wait to its end before it ends.
    void nestedPauses()
    {
        hv::SetClock([] { return 7.98; }); // every wait of 0 s lasts 20 ms
        QStringList order;
        QTimer::singleShot(0, this, [&] {
            order << QStringLiteral("inner");
            Pause(0);
            order << QStringLiteral("inner done");
        });
        Pause(0);
        order << QStringLiteral("outer done");
        QCOMPARE(order, QStringList({QStringLiteral("inner"), QStringLiteral("inner done"), QStringLiteral("outer done")}));
    }

    // Replacing the wait of one kind leaves the others real; each caller's
    // wait arrives under its own kind, and a reset makes every wait real again.
    void waitKindsAreSeparate()
    {
        QVector<int> pauses;
        QVector<int> sounds;
        QVector<double> realLoops;
        hv::SetWaitFunction(hv::WaitKind::Pause, [&](int seconds) { pauses << seconds; });
        hv::SetWaitFunction(hv::WaitKind::Sound, [&](int seconds) { sounds << seconds; });
        hv::SetTimedLoop([&](double s) { realLoops << s; });
        Sound::SetDeviceCheck([] { return false; });
        gSoundsOn = true;
        Pause(3);
        gSound().PlaySound(1);
        QCOMPARE(pauses, QVector<int>{3});
        QCOMPARE(sounds, QVector<int>{2});
        QVERIFY(realLoops.isEmpty());

        // The server's wait is still the real one, timed by the clock.
        hv::SetClock([] { return 5.0; });
        hv::Wait(hv::WaitKind::Server, 1);
        QCOMPARE(realLoops, QVector<double>{1.0});

        // After a reset the real loop is back too: a real 0-second wait at
        // .98 runs timers for its 20 ms, and the recorders hear nothing more.
        hv::ResetWaits();
        hv::SetClock([] { return 5.98; });
        bool ran = false;
        QTimer::singleShot(0, this, [&] { ran = true; });
        Pause(0);
        QVERIFY2(ran, "the real loop ran no timer");
        QCOMPARE(pauses, QVector<int>{3});
        QCOMPARE(realLoops, QVector<double>{1.0});
    }

    // --- Scramble

    void scrambleTrims_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blanks only") << QStringLiteral("    ") << QStringLiteral("    ");
        QTest::newRow("two blanks each side") << QStringLiteral("  abc  ") << QStringLiteral("abc");
        QTest::newRow("only U+0020 is trimmed") << QStringLiteral("\tab c\u00A0 ") << QStringLiteral("\tab c\u00A0");
    }
    void scrambleTrims()
    {
        QFETCH(QString, input);
        QFETCH(QString, trimmed);
        QString text = input;
        const QString scrambled = Scramble(text);
        QCOMPARE(text, trimmed); // a blank text is left as it was
        if (input.trimmed().isEmpty()) {
            QVERIFY(scrambled.isEmpty());
            return;
        }
        QCOMPARE(scrambled.size(), trimmed.size());
        QVERIFY(scrambled != trimmed);
        QString again = scrambled;
        QCOMPARE(Scramble(again), trimmed);
    }

    // Every UTF-16 code unit: the key never makes a line break out of a
    // character that can stand in a line, keeps surrogates in their half, and
    // is its own inverse; the ends of stored lines never become blanks.
    void scrambleKeyProperty()
    {
        const char16_t key = hv::ScrambleKey();
        QVERIFY(key != 0);
        for (int u = 0; u <= 0xFFFF; ++u) {
            const char16_t s = char16_t(u ^ key);
            QCOMPARE(char16_t(s ^ key), char16_t(u));
            if (u != '\r' && u != '\n')
                QVERIFY2(s != u'\r' && s != u'\n', qPrintable(QString::number(u, 16)));
            QCOMPARE(QChar::isHighSurrogate(s), QChar::isHighSurrogate(char16_t(u)));
            QCOMPARE(QChar::isLowSurrogate(s), QChar::isLowSurrogate(char16_t(u)));
        }
        // Profile lines begin and end with "«"; history lines begin with "L"
        // and end with the date's last digit.
        for (const QChar end : QStringLiteral("\u00ABL0123456789"))
            QVERIFY2(QChar(char16_t(end.unicode() ^ key)) != QLatin1Char(' '), qPrintable(QString(end)));
        QString line = QStringLiteral("\u00ABa\u00AB");
        QCOMPARE(Scramble(line).size(), 3);
    }

    // A scrambled line holding every character survives the UTF-8 file.
    void scrambleFileRoundTrip()
    {
        QString everything;
        for (int u = 1; u <= 0xFFFF; ++u)
            if (u != '\r' && u != '\n' && !QChar::isSurrogate(char16_t(u)))
                everything += QChar(char16_t(u));
        everything += QString::fromUcs4(U"\U00010000\U0001F600\U0010FFFF");
        const QStringList lines = {QStringLiteral("\u00AB") + everything + QStringLiteral("\u00AB"),
                                   QStringLiteral("Log Started 10:00:00 14/12/2026"),
                                   QStringLiteral("\u00ABit's\u00AB")};
        const QString path = QDir::temp().filePath(QStringLiteral("hv-scramble-%1.txt").arg(getpid()));
        int fn = OpenLocalFile(path, 1);
        QVERIFY(fn > 0);
        bool noBreaks = true;
        for (QString line : lines) {
            const QString scrambled = Scramble(line);
            noBreaks = noBreaks && !scrambled.contains(QLatin1Char('\r')) && !scrambled.contains(QLatin1Char('\n'));
            hv::PrintLine(fn, scrambled);
        }
        hv::CloseFile(fn);
        QVERIFY(noBreaks);
        fn = OpenLocalFile(path, 2);
        QVERIFY(fn > 0);
        QStringList back;
        QString read;
        while (hv::LineInput(fn, read))
            back << Scramble(read);
        hv::CloseFile(fn);
        QFile::remove(path);
        QCOMPARE(back.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(back.at(i) == lines.at(i), qPrintable(QString::number(i)));
    }

    // --- CreateGUID

    void guidFormAndUniqueness()
    {
        QSet<QString> seen;
        for (int i = 0; i < 1000; ++i) {
            const QString id = CreateGUID();
            QVERIFY2(hv::IsGUIDText(id), qPrintable(id));
            QCOMPARE(id.size(), 38);
            QVERIFY(id == id.toUpper());
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 1000);
        QVERIFY(!hv::IsGUIDText(QStringLiteral("{0A1B2C3D-0A1B-0A1B-0A1B-0a1b2c3d4e5f}")));
        QVERIFY(!hv::IsGUIDText(QStringLiteral("0A1B2C3D-0A1B-0A1B-0A1B-0A1B2C3D4E5F")));
    }

    // --- Local files

    void openLocalFileModes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.txt"));

        // Mode 3 creates a missing file and appends; mode 1 empties.
        int fn = OpenLocalFile(path, 3);
        QCOMPARE(fn, 1); // the lowest free number
        QVERIFY(hv::PrintLine(fn, QStringLiteral("one")));
        hv::CloseFile(fn);
        fn = OpenLocalFile(path, 3);
        QVERIFY(hv::PrintLine(fn, QStringLiteral("zwei \u00AB")));
        hv::CloseFile(fn);
        QCOMPARE(readAll(path), QByteArray("one\r\nzwei \xC2\xAB\r\n"));

        fn = OpenLocalFile(path, 2);
        QString line;
        QVERIFY(!hv::EndOfFile(fn));
        QVERIFY(hv::LineInput(fn, line));
        QCOMPARE(line, QStringLiteral("one"));
        QVERIFY(hv::LineInput(fn, line));
        QCOMPARE(line, QStringLiteral("zwei \u00AB"));
        QVERIFY(hv::EndOfFile(fn));
        QVERIFY(!hv::LineInput(fn, line));
        QVERIFY(!hv::PrintLine(fn, QStringLiteral("read only")));

        // Lowest free number: with 1 open, the next is 2; once 1 is closed, 1 again.
        const int second = OpenLocalFile(path, 2);
        QCOMPARE(second, 2);
        hv::CloseFile(fn);
        fn = OpenLocalFile(path, 1);
        QCOMPARE(fn, 1);
        hv::CloseFile(fn);
        hv::CloseFile(second);
        QCOMPARE(readAll(path), QByteArray());

        QCOMPARE(OpenLocalFile(path, 4), 0);
    }

    void openLocalFileFailure_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("missing file, mode 2") << QStringLiteral("missing.txt") << 2 << false;
        QTest::newRow("missing folder, mode 1") << QStringLiteral("no/such.txt") << 1 << false;
        QTest::newRow("missing folder, mode 3") << QStringLiteral("no/such.txt") << 3 << false;
        QTest::newRow("a folder, mode 1") << QStringLiteral("sub") << 1 << false;
        QTest::newRow("a folder, mode 2") << QStringLiteral("sub") << 2 << false;
        QTest::newRow("a folder, mode 3") << QStringLiteral("sub") << 3 << false;
        QTest::newRow("folder without write access, mode 1") << QStringLiteral("ro/x.txt") << 1 << true;
        QTest::newRow("folder without write access, mode 3") << QStringLiteral("ro/x.txt") << 3 << true;
    }
    void openLocalFileFailure()
    {
        QFETCH(QString, name);
        QFETCH(int, mode);
        QFETCH(bool, readOnlyFolder);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        if (readOnlyFolder) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ro")));
            QFile::setPermissions(dir.filePath(QStringLiteral("ro")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            if (geteuid() == 0)
                QSKIP("write access is not enforced for root");
        }
        const int fn = OpenLocalFile(dir.filePath(name), mode);
        QCOMPARE(fn, 0);
        // The callers' next operations fail cleanly.
        QString line = QStringLiteral("kept");
        QVERIFY(!hv::PrintLine(fn, QStringLiteral("x")));
        QVERIFY(!hv::LineInput(fn, line));
        QCOMPARE(line, QStringLiteral("kept"));
        QVERIFY(hv::EndOfFile(fn));
        hv::CloseFile(fn);
        QVERIFY(!hv::PrintLine(200, QStringLiteral("never opened")));
        QVERIFY(!hv::PrintLine(-1, QStringLiteral("x")));
        QVERIFY(!hv::PrintLine(1000, QStringLiteral("x")));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void openLocalFileRunsOutOfNumbers()
    {
        QTemporaryDir dir;
        QVector<int> numbers;
        for (int i = 1; i <= 255; ++i) {
            const int fn = OpenLocalFile(dir.filePath(QString::number(i)), 1);
            QCOMPARE(fn, i);
            numbers << fn;
        }
        QCOMPARE(OpenLocalFile(dir.filePath(QStringLiteral("one-too-many")), 1), 0);
        for (int fn : numbers)
            hv::CloseFile(fn);
        QCOMPARE(OpenLocalFile(dir.filePath(QStringLiteral("again")), 1), 1);
        hv::CloseFile(1);
    }

    // --- WriteToLog

    void writeToLogRecords()
    {
        QVERIFY(hv::LogPath().endsWith(QStringLiteral("/Halvoren/log.txt")));
        QFile::remove(hv::LogPath());
        WriteToLog(hv::LogPath(), QStringLiteral("first\r\nsecond line \u00AB"));
        WriteToLog(hv::LogPath(), QStringLiteral("next"));
        WriteToLog(hv::LogPath(), QString());
        QCOMPARE(readAll(hv::LogPath()), QByteArray("first\r\nsecond line \xC2\xAB\r\nnext\r\n\r\n"));
        // Made for its owner only, whatever the process's umask lets through.
        QCOMPARE(QFile::permissions(hv::LogPath()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The file is closed after every record: all numbers are free again.
        const int fn = OpenLocalFile(hv::LogPath(), 2);
        QCOMPARE(fn, 1);
        hv::CloseFile(fn);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The log is bounded: at its size limit it becomes "log.old.txt" (an
    // older one is replaced) and a new one begins, so that the two together
    // never hold much more than twice the limit, whatever is written.
    void logIsBounded()
    {
        const QString old = hv::OldLogPath(hv::LogPath());
        QVERIFY(old.endsWith(QStringLiteral("/Halvoren/log.old.txt")));
        QFile::remove(hv::LogPath());
        QFile::remove(old);
        hv::SetLogSizeLimit(1000);
        const QString record(98, QLatin1Char('r')); // 100 bytes a record
        for (int i = 0; i < 10; ++i)
            WriteToLog(hv::LogPath(), record);
        QVERIFY(!QFile::exists(old));
        WriteToLog(hv::LogPath(), QStringLiteral("first of the new one"));
        QCOMPARE(QFileInfo(old).size(), 1000);
        QCOMPARE(readAll(hv::LogPath()), QByteArray("first of the new one\r\n"));
        for (int i = 0; i < 100; ++i)
            WriteToLog(hv::LogPath(), record);
        QVERIFY(QFileInfo(hv::LogPath()).size() <= 1100);
        QVERIFY(QFileInfo(old).size() <= 1100);
        QVERIFY(!readAll(old).contains("first of the new one"));
        hv::SetLogSizeLimit(0);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The first failure shows the error box; the rest go to standard error.
    void writeToLogFailureReportedOnce_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("box");
        QTest::newRow("cannot be opened") << QStringLiteral("missing/log.txt")
                                          << QStringLiteral("75 Path/File access error");
        if (QFileInfo::exists(QStringLiteral("/dev/full")))
            QTest::newRow("disk full") << QStringLiteral("/dev/full") << QStringLiteral("57 Device I/O error");
    }
    void writeToLogFailureReportedOnce()
    {
        QFETCH(QString, path);
        QFETCH(QString, box);
        QTemporaryDir dir;
        path = QDir(dir.path()).filePath(path);
        hv::ResetLogFailureReport();
        const QByteArray err = captureStderr([&] {
            for (int i = 0; i < 3; ++i)
                WriteToLog(path, QStringLiteral("record"));
        });
        hv::ResetLogFailureReport();
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QCOMPARE(hvtest::Boxes::Last(),
                 QStringLiteral("There was an error in modFileStuff - WriteToLog: ") + box + QStringLiteral(" Halvoren"));
        QCOMPARE(err.count('\n'), 2);
        QVERIFY(err.contains("WriteToLog"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing"))));
        // Every file number is free again.
        const int fn = OpenLocalFile(dir.filePath(QStringLiteral("after.txt")), 1);
        QCOMPARE(fn, 1);
        hv::CloseFile(fn);
    }

    // --- Dialogue box

    void dialogueBoxRoom_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("textLength");
        QTest::addColumn<bool>("emptiedFirst");
        QTest::newRow("990 + 10 reaches 1000") << 990 << 10 << true;
        QTest::newRow("990 + 9 + the line breaks reaches 1000") << 990 << 9 << true;
        QTest::newRow("986 + 4 + 10 is exactly 1000") << 986 << 10 << true;
        QTest::newRow("985 + 4 + 10 stays below") << 985 << 10 << false;
        QTest::newRow("500 + 9") << 500 << 9 << false;
    }
    void dialogueBoxRoom()
    {
        QFETCH(int, before);
        QFETCH(int, textLength);
        QFETCH(bool, emptiedFirst);
        hv::RichTextBox box;
        box.setPlainText(QString(before, QLatin1Char('x')));
        QCOMPARE(box.TextLength(), before);
        const QString text(textLength, QLatin1Char('y'));
        WriteMessageToRichTextBox(&box, text, 0);
        const QString expected = (emptiedFirst ? QString() : QString(before, QLatin1Char('x')))
            + QStringLiteral("\r\n\r\n") + text;
        // The new paragraph is always there, and the box stays below its maximum.
        QCOMPARE(box.Text(), expected);
        QVERIFY(box.TextLength() < box.MaxLength());
    }

    // A text the box cannot hold even when empty is cut to the start it
    // holds: the box never reaches its maximum, a pair (CR LF, a character
    // outside the BMP) is never split, and a text of any size is written.
    void dialogueBoxCutsWhatItCannotHold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kept"); // characters of the text in the box
        const QString x995(995, QLatin1Char('x'));
        QTest::newRow("995 fit") << x995 << 995;
        QTest::newRow("996 are cut") << QString(996, QLatin1Char('x')) << 995;
        QTest::newRow("5 MB") << QString(5 * 1024 * 1024, QLatin1Char('x')) << 995;
        QTest::newRow("pairs outside the BMP") << QStringLiteral("\U0001F600").repeated(600) << 994;
        QTest::newRow("CR LF at the cut") << QString(994, QLatin1Char('x')) + QStringLiteral("\r\nyyy") << 994;
    }
    void dialogueBoxCutsWhatItCannotHold()
    {
        QFETCH(QString, text);
        QFETCH(int, kept);
        hv::RichTextBox box;
        box.setPlainText(QStringLiteral("earlier"));
        WriteMessageToRichTextBox(&box, text, 0);
        QCOMPARE(box.Text(), QStringLiteral("\r\n\r\n") + text.left(kept));
        QVERIFY(box.TextLength() < box.MaxLength());
    }

    // Line breaks inside the text count as CR LF, as the box counts them.
    void dialogueBoxCountsBreaksInText_data()
    {
        QTest::addColumn<QString>("lineBreak");
        QTest::newRow("LF") << QStringLiteral("\n");
        QTest::newRow("CR LF") << QStringLiteral("\r\n");
        QTest::newRow("lone CR") << QStringLiteral("\r");
        QTest::newRow("paragraph separator") << QStringLiteral("\u2029");
        QTest::newRow("line separator") << QStringLiteral("\u2028");
    }
    void dialogueBoxCountsBreaksInText()
    {
        QFETCH(QString, lineBreak);
        hv::RichTextBox box;
        box.setPlainText(QString(980, QLatin1Char('x')));
        // Six letters and five breaks: 16 characters in the box, and with
        // the paragraph's own four, 980 + 20 reaches 1000.
        const QStringList letters = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                     QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f")};
        const QString text = letters.join(lineBreak);
        WriteMessageToRichTextBox(&box, text, 0);
        QCOMPARE(box.Text(), QStringLiteral("\r\n\r\na\r\nb\r\nc\r\nd\r\ne\r\nf"));
    }

    void dialogueBoxEmptyAndPlain()
    {
        hv::RichTextBox box;
        WriteMessageToRichTextBox(&box, QStringLiteral("<b>Hello</b> &amp;"), 1);
        QCOMPARE(box.Text(), QStringLiteral("\r\n\r\n<b>Hello</b> &amp;"));
        WriteMessageToRichTextBox(&box, QStringLiteral("next"), 2);
        QCOMPARE(box.Text(), QStringLiteral("\r\n\r\n<b>Hello</b> &amp;\r\n\r\nnext"));
        QCOMPARE(box.textCursor().position(), box.document()->characterCount() - 1);
    }

    void dialogueBoxColours_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("0 black") << 0 << QColor(0, 0, 0);
        QTest::newRow("1 red") << 1 << QColor(255, 0, 0);
        QTest::newRow("2 green") << 2 << QColor(0, 255, 0);
        QTest::newRow("3 blue") << 3 << QColor(0, 0, 255);
        QTest::newRow("7 keeps the current colour") << 7 << QColor(128, 0, 128);
        QTest::newRow("-1 keeps the current colour") << -1 << QColor(128, 0, 128);
    }
    void dialogueBoxColours()
    {
        QFETCH(int, code);
        QFETCH(QColor, expected);
        hv::RichTextBox box;
        WriteMessageToRichTextBox(&box, QStringLiteral("before"), 3);
        QTextCharFormat purple;
        purple.setForeground(QColor(128, 0, 128));
        box.setCurrentCharFormat(purple);
        WriteMessageToRichTextBox(&box, QStringLiteral("text"), code);
        QCOMPARE(colourBeforeEnd(box), expected);
        QCOMPARE(box.currentCharFormat().foreground().color(), QColor(0, 0, 0));
    }

    // A write lands at the end and leaves the text the user selected in place.
    void dialogueBoxKeepsSelection()
    {
        hv::RichTextBox box;
        WriteMessageToRichTextBox(&box, QStringLiteral("hello world"), 0);
        QTextCursor sel(box.document());
        sel.setPosition(2);
        sel.setPosition(7, QTextCursor::KeepAnchor); // "hello"
        box.setTextCursor(sel);
        QCOMPARE(box.textCursor().selectedText(), QStringLiteral("hello"));
        WriteMessageToRichTextBox(&box, QStringLiteral("new"), 1);
        QCOMPARE(box.Text(), QStringLiteral("\r\n\r\nhello world\r\n\r\nnew"));
    }

    // Every write processes events once and moves the focus to the entry box.
    void dialogueBoxProcessesEventsAndFocus()
    {
        hvtest::DialogueWindow w;
        QVERIFY(w.Show());
        w.other->setFocus();
        QVERIFY(w.other->hasFocus());
        bool ran = false;
        QTimer::singleShot(0, this, [&] { ran = true; });
        WriteMessageToRichTextBox(w.box, QStringLiteral("line"), 0);
        QVERIFY(ran);
        QVERIFY(w.entry->hasFocus());
    }

    // A handler that runs during the write may close the window with the box.
    void dialogueBoxGoneDuringWrite()
    {
        QPointer<hv::RichTextBox> box = new hv::RichTextBox;
        QTimer::singleShot(0, this, [&] { delete box.data(); });
        WriteMessageToRichTextBox(box, QStringLiteral("line"), 0);
        QVERIFY(box.isNull());
    }

    void dialogueBoxMissing()
    {
        WriteMessageToRichTextBox(nullptr, QStringLiteral("line"), 0);
        QCOMPARE(hvtest::Boxes::Last(),
                 QStringLiteral("There was an error in modMain - WriteMessageToRichTextBox: 91 Object variable or With block variable not set Halvoren"));
    }

    // The layers' dialogue lines go to the main window's box; without a
    // window they go nowhere, and no error box says so.
    void dialogueLineOfTheMainWindow()
    {
        FakeSurface surface;
        hv::WriteDialogueLine(QStringLiteral("no window"), hv::colour::Blue);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        hv::mainSurface = &surface;
        hv::WriteDialogueLine(QStringLiteral("a line"), hv::colour::Red);
        hv::mainSurface = nullptr;
        QCOMPARE(surface.dialogue.Text(), QStringLiteral("\r\n\r\na line"));
        QCOMPARE(colourBeforeEnd(surface.dialogue), QColor(255, 0, 0));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // --- Sounds

    void playSound_data()
    {
        QTest::addColumn<bool>("soundsOn");
        QTest::addColumn<bool>("device");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("waits");
        QTest::addColumn<int>("started");
        QTest::newRow("sounds off: at once") << false << true << 0 << false << -1;
        QTest::newRow("no device: waits, plays nothing") << true << false << 0 << true << -1;
        QTest::newRow("13: waits, plays nothing") << true << true << 13 << true << -1;
        QTest::newRow("-1: waits, plays nothing") << true << true << -1 << true << -1;
        QTest::newRow("12 with a device") << true << true << 12 << true << 12;
    }
    void playSound()
    {
        QFETCH(bool, soundsOn);
        QFETCH(bool, device);
        QFETCH(int, number);
        QFETCH(bool, waits);
        QFETCH(int, started);
        QVector<int> waitsSeen;
        hv::SetWaitFunction(hv::WaitKind::Sound, [&](int seconds) { waitsSeen << seconds; });
        Sound::SetDeviceCheck([device] { return device; });
        gSoundsOn = soundsOn;
        Sound sound;
        sound.PlaySound(number);
        QCOMPARE(waitsSeen, waits ? QVector<int>{2} : QVector<int>{});
        QCOMPARE(sound.LastStarted(), started);
    }

    // Without an injected wait the trailing wait is the real 2-second one.
    void playSoundWaitsTwoSeconds()
    {
        Sound::SetDeviceCheck([] { return false; });
        gSoundsOn = true;
        hv::SetClock([] { return 20.0; });
        QVector<double> loops;
        hv::SetTimedLoop([&](double s) { loops << s; });
        gSound().PlaySound(0);
        QCOMPARE(loops, QVector<double>{2.0});
    }

    // A drop that waits for the board ends a sound's wait under way, and no
    // sound's wait begins while it waits; other waits stay whole.
    void soundWaitEndsForWaitingDrop()
    {
        Sound::SetDeviceCheck([] { return false; });
        gSoundsOn = true;
        hv::SetClock([] { return 20.4; }); // a sound's wait lasts 1.6 s, a pause of 1 s 0.6 s
        QTimer::singleShot(50, this, [] { hv::SetDropWaiting(true); });
        QElapsedTimer t;
        t.start();
        gSound().PlaySound(0);
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
        t.restart();
        gSound().PlaySound(0);
        QVERIFY2(t.elapsed() < 300, qPrintable(QString::number(t.elapsed())));
        t.restart();
        Pause(1);
        QVERIFY2(t.elapsed() >= 450, qPrintable(QString::number(t.elapsed())));
    }

    // The thirteen files ship with the program: small WAV files.
    void soundFilesShipped()
    {
        QCOMPARE(QString::fromLatin1(hv::SoundFileName(0)), QStringLiteral("welcome.wav"));
        QCOMPARE(QString::fromLatin1(hv::SoundFileName(12)), QStringLiteral("message.wav"));
        QCOMPARE(QString::fromLatin1(hv::SoundFileName(13)), QString());
        QSet<QByteArray> contents;
        for (int i = 0; i <= 12; ++i) {
            const QByteArray bytes = readAll(hv::InstallFile(QString::fromLatin1(hv::SoundFileName(i))));
            QVERIFY2(bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE", hv::SoundFileName(i));
            QVERIFY(bytes.size() < 100 * 1024);
            contents.insert(bytes);
        }
        QCOMPARE(contents.size(), 13);
    }
};

HV_TEST_MAIN(TestCommon)
#include "test_common.moc"
