#include "ErrorBox.h"
#include "RichTextBox.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QVBoxLayout>

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void init() { hvtest::Boxes::Clear(); }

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

    // Before anything is saved every key reads its default; a saved value
    // wins; the file that holds it is readable by its owner only.
    void settings()
    {
        int count = 0;
        const hv::SettingDefault* table = hv::SettingDefaults(&count);
        QVERIFY(count > 0);
        for (int i = 0; i < count; ++i)
            QCOMPARE(hv::GetSettingText(QString::fromLatin1(table[i].group), QString::fromLatin1(table[i].key)),
                     QString::fromUtf8(table[i].value));
        QCOMPARE(hv::GetSettingText(QStringLiteral("MainServer"), QStringLiteral("Driver")), QStringLiteral("QSQLITE"));
        QCOMPARE(hv::GetSettingInt(QStringLiteral("MainServer"), QStringLiteral("EchoPort")), 2000);
        QCOMPARE(hv::GetSettingText(QStringLiteral("Startup"), QStringLiteral("NoSuchKey")), QString());

        hv::SaveSetting(QStringLiteral("Startup"), QStringLiteral("Eula"), QStringLiteral("Accepted"));
        hv::SaveSetting(QStringLiteral("MainServer"), QStringLiteral("Port"), 6543);
        QCOMPARE(hv::GetSettingText(QStringLiteral("Startup"), QStringLiteral("Eula")), QStringLiteral("Accepted"));
        QCOMPARE(hv::GetSettingInt(QStringLiteral("MainServer"), QStringLiteral("Port")), 6543);
        QCOMPARE(hv::GetSettingText(QStringLiteral("MainServer"), QStringLiteral("User")), QStringLiteral("tolbu"));

        const QString file =
            QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Halvoren"), QStringLiteral("Halvoren"))
                .fileName();
        QVERIFY(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
        QVERIFY(QFile::exists(file));
        QCOMPARE(QFile::permissions(file) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                               | QFileDevice::WriteUser),
                 QFileDevice::Permissions());
    }

    // The dialogue box's own change handler: a change that reaches the
    // maximum empties the box; the writer's own change does not; the focus
    // goes to the entry box after every change.
    void richTextBoxChangeHandler()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* box = new hv::RichTextBox;
        auto* entry = new QLineEdit;
        auto* other = new QLineEdit;
        layout->addWidget(box);
        layout->addWidget(entry);
        layout->addWidget(other);
        box->SetFocusTarget(entry);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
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
