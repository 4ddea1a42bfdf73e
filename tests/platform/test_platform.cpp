#include "ErrorBox.h"
#include "ErrorTrap.h"
#include "Folders.h"
#include "ImageList.h"
#include "ListViewModel.h"
#include "RichTextBox.h"
#include "Settings.h"
#include "TestSupport.h"
#include "UrlOpener.h"
#include "LoopbackAddress.h"

#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <stdexcept>

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void init() { hvtest::ResetProgramState(); }

    // A page's host answers when something accepts a connection on its port.
    void webHostAnswers()
    {
        const QString address = hvtest::RandomLoopbackAddress();
        QTcpServer host;
        QVERIFY(host.listen(QHostAddress(address), 0));
        const QString port = QString::number(host.serverPort());
        QVERIFY(hv::WebHostAnswers(QUrl(QStringLiteral("http://%1:%2/scripts/hv_faq.asp").arg(address, port))));
        host.close();
        QVERIFY(!hv::WebHostAnswers(QUrl(QStringLiteral("http://%1:%2/").arg(address, port))));
        QVERIFY(!hv::WebHostAnswers(QUrl(QStringLiteral("file:///tmp/page.htm"))));
        QVERIFY(!hv::WebHostAnswers(QUrl()));
    }

    void errorBoxText()
    {
        QCOMPARE(hv::ErrorBoxText(QStringLiteral("modX"), QStringLiteral("ProcY"), hv::err::BadFileNameOrNumber,
                                  QStringLiteral("Bad file name or number")),
                 QStringLiteral("There was an error in modX - ProcY: 52 Bad file name or number Halvoren"));
        hv::ShowErrorBox(QStringLiteral("modX"), QStringLiteral("ProcY"), 52, QStringLiteral("Bad file name or number"));
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QCOMPARE(hvtest::Boxes::Last(),
                 QStringLiteral("There was an error in modX - ProcY: 52 Bad file name or number Halvoren"));
    }

    // The trap passes a result through untouched; a failure shows one box
    // naming the procedure and leaves the empty value of the result type.
    void errorTrap_data()
    {
        QTest::addColumn<int>("failure"); // 0 none, 1 a procedure error, 2 another exception
        QTest::addColumn<QString>("box");
        QTest::newRow("no failure") << 0 << QString();
        QTest::newRow("procedure error")
            << 1 << "There was an error in modX - ProcY: 91 Object variable or With block variable not set Halvoren";
        QTest::newRow("other exception") << 2 << "There was an error in modX - ProcY: 5 out of range Halvoren";
    }
    void errorTrap()
    {
        QFETCH(int, failure);
        QFETCH(QString, box);
        int ran = 0;
        const auto body = [&] {
            ++ran;
            if (failure == 1)
                hv::ThrowNotSet();
            if (failure == 2)
                throw std::out_of_range("out of range");
            return QStringLiteral("result");
        };
        const char* procedure = "ProcY";
        QCOMPARE(hv::RunTrapped(QStringLiteral("modX"), procedure, body),
                 failure == 0 ? QStringLiteral("result") : QString());
        QCOMPARE(hv::RunTrapped("modX", "ProcY", [&] { return body().size(); }), failure == 0 ? 6 : 0);
        bool reached = false;
        hv::RunTrapped("modX", "ProcY", [&] {
            body();
            reached = true;
        });
        QCOMPARE(reached, failure == 0);
        QCOMPARE(ran, 3);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), failure == 0 ? 0 : 3);
        if (failure != 0)
            QCOMPARE(hvtest::Boxes::Last(), box);
    }

    // Without a responder the program's own boxes are shown: title
    // "Halvoren", the text as plain text even where it looks like markup.
    void realBoxesArePlain_data()
    {
        QTest::addColumn<int>("kind"); // 0 information, 1 critical, 2 question, 3 prompt
        QTest::addColumn<bool>("accept");
        QTest::newRow("information") << 0 << true;
        QTest::newRow("critical") << 1 << true;
        QTest::newRow("question, Yes") << 2 << true;
        QTest::newRow("question, No") << 2 << false;
        QTest::newRow("prompt, OK") << 3 << true;
        QTest::newRow("prompt, cancelled") << 3 << false;
    }
    void realBoxesArePlain()
    {
        QFETCH(int, kind);
        QFETCH(bool, accept);
        const QString text = QStringLiteral("<b>Player</b> &amp; <i>name</i>");
        hv::MessageService::setResponder({});
        hv::MessageService::setPromptResponder({});
        QString title;
        QStringList labels;
        bool plain = false;
        // Looks at the box once it is up, then answers it; records rather than
        // asserts, so that the box is always closed.
        QTimer answerer;
        answerer.setInterval(10);
        connect(&answerer, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            answerer.stop();
            title = modal->windowTitle();
            plain = true;
            for (QLabel* label : modal->findChildren<QLabel*>()) {
                if (label->text().isEmpty())
                    continue;
                labels << label->text();
                plain = plain && label->textFormat() == Qt::PlainText;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                plain = plain && box->textFormat() == Qt::PlainText;
                if (kind == 2)
                    box->button(accept ? QMessageBox::Yes : QMessageBox::No)->click();
                else
                    box->accept();
            } else if (auto* dialog = qobject_cast<QInputDialog*>(modal)) {
                dialog->setTextValue(QStringLiteral("typed"));
                accept ? dialog->accept() : dialog->reject();
            } else {
                modal->close();
            }
        });
        answerer.start();
        std::optional<QString> answer;
        bool yes = false;
        switch (kind) {
        case 0: hv::MessageService::information(text); break;
        case 1: hv::MessageService::critical(text); break;
        case 2: yes = hv::MessageService::question(text); break;
        case 3: answer = hv::MessageService::prompt(text, QStringLiteral("default")); break;
        }
        hvtest::Boxes::Install();
        QCOMPARE(title, QStringLiteral("Halvoren"));
        QVERIFY2(labels.contains(text), qPrintable(labels.join(QLatin1Char('|'))));
        QVERIFY(plain);
        if (kind == 2)
            QCOMPARE(yes, accept);
        if (kind == 3)
            QCOMPARE(answer, accept ? std::optional<QString>(QStringLiteral("typed")) : std::nullopt);
    }

    // Before anything is saved a key reads its default; a saved value wins
    // and leaves the same name in another group alone; the file that holds
    // it is readable by its owner only.
    void settings()
    {
        QCOMPARE(hv::GetSettingText(hv::setting::MainServerDriver), QStringLiteral("QSQLITE"));
        QCOMPARE(hv::GetSettingInt(hv::setting::MainServerEchoPort), 2000);
        QCOMPARE(hv::GetSettingText(hv::setting::StartupEula), QString());

        hv::SaveSetting(hv::setting::StartupEula, QStringLiteral("Accepted"));
        hv::SaveSetting(hv::setting::MainServerPort, 6543);
        QCOMPARE(hv::GetSettingText(hv::setting::StartupEula), QStringLiteral("Accepted"));
        QCOMPARE(hv::GetSettingInt(hv::setting::MainServerPort), 6543);
        QCOMPARE(hv::GetSettingInt(hv::setting::MailPort), 587);
        QCOMPARE(hv::GetSettingText(hv::setting::MainServerUser), QStringLiteral("tolbu"));

        const QString file =
            QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Halvoren"), QStringLiteral("Halvoren"))
                .fileName();
        QVERIFY(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
        QVERIFY(QFile::exists(file));
        QCOMPARE(QFile::permissions(file) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                               | QFileDevice::WriteUser),
                 QFileDevice::Permissions());
    }

    // Everything written goes under the data folder; read-only files come
    // from the install folder.
    void folders()
    {
        QCOMPARE(hv::DataDir(), qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Halvoren"));
        QVERIFY(QFileInfo(hv::DataDir()).isDir());
        // Owner-only, also when it is made again after being removed.
        constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(hv::DataDir()) & others, QFileDevice::Permissions());
        QVERIFY(QDir(hv::DataDir()).removeRecursively());
        QVERIFY(QFileInfo(hv::DataDir()).isDir());
        QCOMPARE(QFile::permissions(hv::DataDir()) & others, QFileDevice::Permissions());
        QCOMPARE(hv::DataFile(QStringLiteral("log.txt")), hv::DataDir() + QStringLiteral("/log.txt"));
        QVERIFY(QFile::exists(hv::InstallFile(QStringLiteral("welcome.wav"))));
    }

    // The source tree's files serve only a program inside its build tree: a
    // sibling folder whose name merely starts the same way is outside, and so
    // is a folder that does not exist.
    void insideFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("inside");
        QTest::newRow("same") << "build" << "build" << true;
        QTest::newRow("below") << "build/tests/platform" << "build" << true;
        QTest::newRow("through ..") << "build/tests/../tests" << "build" << true;
        QTest::newRow("sibling with same start") << "build-asan/tests" << "build" << false;
        QTest::newRow("above") << "." << "build" << false;
        QTest::newRow("installed bin") << "prefix/bin" << "build" << false;
        QTest::newRow("folder missing") << "build" << "gone" << false;
        QTest::newRow("folder empty") << "build" << "" << false;
    }
    void insideFolder()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(bool, inside);
        QTemporaryDir root;
        for (const char* d : {"build/tests/platform", "build-asan/tests", "prefix/bin"})
            QVERIFY(QDir(root.path()).mkpath(QString::fromLatin1(d)));
        const auto at = [&](const QString& rel) { return rel.isEmpty() ? rel : root.path() + QLatin1Char('/') + rel; };
        QCOMPARE(hv::IsInsideFolder(at(path), at(folder)), inside);
    }

    // Rows and pictures are numbered from 1; positions outside the list read
    // nothing; removing a row keeps the selection on the same row.
    void listViewRows_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("selectedAfter");
        QTest::addColumn<QStringList>("rowsAfter");
        const QStringList abc = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        QTest::newRow("remove below the selection") << 1 << 3 << 1 << QStringList{abc[0], abc[1]};
        QTest::newRow("remove the selection") << 2 << 2 << 0 << QStringList{abc[0], abc[2]};
        QTest::newRow("remove above the selection") << 3 << 1 << 2 << QStringList{abc[1], abc[2]};
        QTest::newRow("position 0 removes nothing") << 2 << 0 << 2 << abc;
        QTest::newRow("position 4 removes nothing") << 2 << 4 << 2 << abc;
    }
    void listViewRows()
    {
        QFETCH(int, selected);
        QFETCH(int, removed);
        QFETCH(int, selectedAfter);
        QFETCH(QStringList, rowsAfter);
        hv::ListViewModel rows;
        QCOMPARE(rows.Add(QStringLiteral("a"), 1), 1);
        QCOMPARE(rows.Add(QStringLiteral("b"), 2), 2);
        QCOMPARE(rows.Add(QStringLiteral("c")), 3);
        rows.Select(selected);
        QCOMPARE(rows.Remove(removed), removed >= 1 && removed <= 3);
        QCOMPARE(rows.SelectedIndex(), selectedAfter);
        QCOMPARE(rows.Lines(), rowsAfter);
        QCOMPARE(rows.rowCount(), int(rowsAfter.size()));
        QCOMPARE(rows.Text(0), QString());
        QCOMPARE(rows.Text(rows.Count() + 1), QString());
        rows.Select(rows.Count() + 1);
        QCOMPARE(rows.SelectedIndex(), 0);
    }

    void imageList()
    {
        QPixmap red(4, 4), blue(8, 8);
        red.fill(Qt::red);
        blue.fill(Qt::blue);
        hv::ImageList list;
        list.Add(red, QStringLiteral("WKing"));
        list.Add(blue);
        QCOMPARE(list.Count(), 2);
        QVERIFY(list.Contains(QStringLiteral("WKing")));
        QVERIFY(!list.Contains(QStringLiteral("BKing")));
        QVERIFY(!list.Contains(QString())); // a picture without a key is reached by position only
        QCOMPARE(list.Picture(QStringLiteral("WKing"))->size(), QSize(4, 4));
        QCOMPARE(list.Picture(2)->size(), QSize(8, 8));
        QVERIFY(!list.Picture(0));
        QVERIFY(!list.Picture(3));
    }

    // The dialogue box's own change handler: a change that reaches the
    // maximum empties the box; the writer's own change does not; the focus
    // goes to the entry box after every change.
    void richTextBoxChangeHandler()
    {
        hvtest::DialogueWindow w;
        QVERIFY(w.Show());
        hv::RichTextBox* box = w.box;
        QLineEdit* entry = w.entry;
        QLineEdit* other = w.other;
        QCOMPARE(box->MaxLength(), 1000);
        QVERIFY(box->isReadOnly());

        other->setFocus();
        box->setPlainText(QString(999, QLatin1Char('x')));
        QCOMPARE(box->TextLength(), 999);
        QVERIFY(entry->hasFocus());

        box->setPlainText(QString(998, QLatin1Char('x')) + QStringLiteral("\n")); // the break counts as CR LF
        QCOMPARE(box->Text(), QString());

        {
            hv::RichTextBox::WriterChange writer(box);
            other->setFocus();
            box->setPlainText(QString(1200, QLatin1Char('y')));
        }
        QCOMPARE(box->TextLength(), 1200);
        QVERIFY(entry->hasFocus());
    }
};

HV_TEST_MAIN(TestPlatform)
#include "test_platform.moc"
