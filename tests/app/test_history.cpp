// The dialogue box's handlers, the message-logging switch with its history
// file, and the history viewer with Find and Find Next.
#include "MessageLogging.h"
#include "PictureBox.h"
#include "RichTextBox.h"
#include "Settings.h"
#include "TestSupport.h"
#include "frmHistory.h"
#include "LayoutCheck.h"
#include "frmMain.h"
#include "modFileStuff.h"
#include "modMain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

namespace {

QStringList FileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString Plain(QString line) { return Scramble(line); }

// Writes plain records to the history file as logging stores them.
void WriteHistory(const QStringList& records)
{
    QFile f(hv::HistoryLog::Path());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (QString r : records)
        f.write(Scramble(r).toUtf8() + "\r\n");
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

    std::unique_ptr<frmMain> form;

    QAction* loggingSwitch() const { return form->MenuEntry(QStringLiteral("mMessageLogging")); }
    frmHistory* viewer() const { return form->MessageLoggingHandlers()->Viewer(); }
    QString ml() const { return hv::GetSettingText(hv::setting::StartupML); }

    void openViewer()
    {
        form->MenuEntry(QStringLiteral("mMessageHistory"))->trigger();
    }

private slots:
    void init()
    {
        hvtest::ResetProgramState();
        QFile::remove(hv::HistoryLog::Path());
        QDir(hv::HistoryLog::Path()).removeRecursively();
        hv::SaveSetting(hv::setting::StartupML, QString());
        form = std::make_unique<frmMain>();
        form->show();
    }
    void cleanup()
    {
        if (loggingSwitch()->isChecked())
            loggingSwitch()->trigger();
        if (viewer())
            viewer()->close();
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void clearButtonEmptiesBox()
    {
        WriteMessageToRichTextBox(form->RichTextBox1(), QStringLiteral("something said"), 3);
        QTest::mouseClick(form->Picture(QStringLiteral("Image2")), Qt::LeftButton);
        QCOMPARE(form->RichTextBox1()->toPlainText(), QString());
    }

    // Enter in the message box sends as the send button does, blank text too.
    void enterSends_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << QStringLiteral("hello");
        QTest::newRow("blank") << QStringLiteral("   ");
    }
    void enterSends()
    {
        QFETCH(QString, text);
        QSignalSpy sends(form->Picture(QStringLiteral("imgSendTo")), &hv::PictureBox::clicked);
        form->Text1()->setText(text);
        QTest::keyClick(form->Text1(), Qt::Key_Return);
        QCOMPARE(sends.count(), 1);
        QTest::keyClick(form->Text1(), Qt::Key_A);
        QCOMPARE(sends.count(), 1);
    }

    // Two on/off cycles leave four scrambled records; the viewer shows their
    // plain texts run together.
    void twoCyclesGiveFourRecords()
    {
        for (int i = 0; i < 2; ++i) {
            loggingSwitch()->trigger();
            QVERIFY(loggingSwitch()->isChecked());
            QCOMPARE(ml(), QStringLiteral("True"));
            loggingSwitch()->trigger();
            QVERIFY(!loggingSwitch()->isChecked());
            QCOMPARE(ml(), QStringLiteral("False"));
        }
        const QStringList lines = FileLines(hv::HistoryLog::Path());
        QCOMPARE(lines.size(), 4);
        const char* kinds[] = {"Log Started ", "Log Stopped ", "Log Started ", "Log Stopped "};
        QString joined;
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(!lines[i].startsWith(QStringLiteral("Log ")), "stored in the clear");
            const QString plain = Plain(lines[i]);
            QVERIFY2(plain.startsWith(QLatin1String(kinds[i])), qPrintable(plain));
            QVERIFY(plain.size() > 16); // with the time and date
            joined += plain;
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 0);

        loggingSwitch()->trigger();
        openViewer();
        QVERIFY(viewer());
        QCOMPARE(viewer()->windowTitle(), QStringLiteral("Message History"));
        QVERIFY(viewer()->RichTextBox1()->toPlainText().startsWith(joined));
        QCOMPARE(viewer()->RichTextBox1()->toPlainText().count(QStringLiteral("Log Started ")), 3);
    }

    // The viewer leaves logging on: later records go to the same file.
    void viewerKeepsLoggingOn()
    {
        loggingSwitch()->trigger();
        openViewer();
        QVERIFY(viewer());
        QVERIFY(loggingSwitch()->isChecked());
        QVERIFY(hv::HistoryLog::IsOn());
        QPointer<frmHistory> first = viewer();
        openViewer(); // brought forward, not a second window
        QCOMPARE(viewer(), first.data());
        loggingSwitch()->trigger();
        const QStringList lines = FileLines(hv::HistoryLog::Path());
        QCOMPARE(lines.size(), 2);
        QVERIFY(Plain(lines[1]).startsWith(QStringLiteral("Log Stopped ")));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);

        // Closed, the next opening reads the file afresh.
        viewer()->mClose_Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!viewer());
        loggingSwitch()->trigger();
        openViewer();
        QVERIFY(viewer());
        QCOMPARE(viewer()->RichTextBox1()->toPlainText().count(QStringLiteral("Log Stopped ")), 1);
        QCOMPARE(viewer()->RichTextBox1()->toPlainText().count(QStringLiteral("Log Started ")), 2);
    }

    void historyNeedsLogging()
    {
        openViewer();
        QVERIFY(!viewer());
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QCOMPARE(hvtest::Boxes::Last(), QStringLiteral("Please enable message logging first."));
    }

    // A history file that cannot be opened or written: one message, and the
    // switch stays unmarked.
    void unusableHistoryFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a folder in its place") << "folder";
        QTest::newRow("a full device") << "full";
    }
    void unusableHistoryFile()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(hv::HistoryLog::Path()));
        } else {
            if (!QFile::exists(QStringLiteral("/dev/full")))
                QSKIP("no /dev/full on this machine");
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), hv::HistoryLog::Path()));
        }
        loggingSwitch()->trigger();
        QVERIFY(!loggingSwitch()->isChecked());
        QVERIFY(!hv::HistoryLog::IsOn());
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QCOMPARE(hvtest::Boxes::Last(), QStringLiteral("There was an error opening message history."));
        QVERIFY(ml() != QLatin1String("True"));
        QFile::remove(hv::HistoryLog::Path());
    }

    void find_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::newRow("at the very start") << "log" << 0 << 3;
        QTest::newRow("later, any case") << "STOPPED" << 19 << 7;
        QTest::newRow("not there") << "chess" << -1 << 0;
    }
    void find()
    {
        QFETCH(QString, search);
        QFETCH(int, start);
        QFETCH(int, length);
        WriteHistory({QStringLiteral("Log Started one"), QStringLiteral("Log Stopped two"), QStringLiteral("Log Started three")});
        loggingSwitch()->trigger();
        openViewer();
        QVERIFY(viewer());
        QTextEdit* box = viewer()->RichTextBox1();
        QVERIFY(box->toPlainText().startsWith(QStringLiteral("Log Started oneLog Stopped twoLog Started three")));
        hvtest::Boxes::Clear();

        hvtest::Boxes::QueuePromptAnswer(search);
        viewer()->mFind_Click();
        // The question is a prompt that takes the text, not a message box.
        QCOMPARE(hvtest::Boxes::prompts(), QStringList{QStringLiteral("Enter text to be found:")});
        if (start < 0) {
            QCOMPARE(hvtest::Boxes::shown().size(), 1);
            QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Information), 1);
            QCOMPARE(hvtest::Boxes::Last(), QStringLiteral("String not found."));
            QCOMPARE(box->textCursor().selectionStart(), box->textCursor().selectionEnd()); // nothing selected
            return;
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        QCOMPARE(box->textCursor().selectionStart(), start);
        QCOMPARE(box->textCursor().selectionEnd(), start + length);
    }

    // Find Next looks for the selected text past the selection's start.
    void findNext()
    {
        WriteHistory({QStringLiteral("Log Started one"), QStringLiteral("Log Stopped two"), QStringLiteral("Log Started three")});
        loggingSwitch()->trigger();
        openViewer();
        QTextEdit* box = viewer()->RichTextBox1();
        hvtest::Boxes::Clear();
        hvtest::Boxes::QueuePromptAnswer(QStringLiteral("started"));
        viewer()->mFind_Click();
        QCOMPARE(box->textCursor().selectionStart(), 4);
        viewer()->mFindNext_Click();
        QCOMPARE(box->textCursor().selectionStart(), 34);
        QCOMPARE(box->textCursor().selectedText(), QStringLiteral("Started"));
        // The next run from the last match: there is a fourth record
        // (logging started now), then nothing more.
        viewer()->mFindNext_Click();
        QVERIFY(box->textCursor().selectionStart() > 34);
        const int last = box->textCursor().selectionStart();
        viewer()->mFindNext_Click();
        QCOMPARE(hvtest::Boxes::Last(), QStringLiteral("String not found."));
        QCOMPARE(box->textCursor().selectionStart(), last); // the selection stays

        // A cancelled prompt searches nothing.
        hvtest::Boxes::Clear();
        hvtest::Boxes::QueuePromptAnswer(std::nullopt);
        viewer()->mFind_Click();
        QCOMPARE(hvtest::Boxes::prompts(), QStringList{QStringLiteral("Enter text to be found:")});
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        QCOMPARE(box->textCursor().selectionStart(), last);
    }

    // The viewer's caption and its one box fit the window.
    void viewerLayout()
    {
        loggingSwitch()->trigger();
        openViewer();
        QVERIFY(viewer());
        QCOMPARE(hvtest::LayoutProblems(viewer(), viewer()->centralWidget()), QStringList());
    }

    // A match at the very start is found, and Find Next still moves on from
    // it to each later match in turn, never finding the same one again.
    void findNextAfterMatchAtStart()
    {
        WriteHistory({QStringLiteral("Log Started one"), QStringLiteral("Log Stopped two"), QStringLiteral("Log Started three")});
        loggingSwitch()->trigger();
        openViewer();
        QTextEdit* box = viewer()->RichTextBox1();
        hvtest::Boxes::Clear();
        hvtest::Boxes::QueuePromptAnswer(QStringLiteral("LOG"));
        viewer()->mFind_Click();
        QCOMPARE(box->textCursor().selectionStart(), 0);
        QList<int> found;
        for (int i = 0; i < 3; ++i) {
            viewer()->mFindNext_Click();
            found << box->textCursor().selectionStart();
        }
        QCOMPARE(found, (QList<int>{15, 30, int(box->toPlainText().indexOf(QStringLiteral("Log"), 31))}));
        QVERIFY(found.last() > 30);
        QCOMPARE(box->textCursor().selectedText(), QStringLiteral("Log"));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A history file that disappeared while logging was on: the viewer tells
    // so once and opens with nothing; logging goes on in a new file.
    void viewerOfMissingFile()
    {
        loggingSwitch()->trigger();
        QVERIFY(QFile::remove(hv::HistoryLog::Path()));
        hvtest::Boxes::Clear();
        openViewer();
        QVERIFY(viewer());
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QCOMPARE(hvtest::Boxes::Last(), QStringLiteral("There was an error opening message history."));
        QCOMPARE(viewer()->RichTextBox1()->toPlainText(), QString());
        QVERIFY(loggingSwitch()->isChecked());
        loggingSwitch()->trigger();
        QCOMPARE(FileLines(hv::HistoryLog::Path()).size(), 1); // the stop record
    }
};

HV_TEST_MAIN(TestHistory)
#include "test_history.moc"
