// The tray icon: hiding and restoring the window, the tray's menu, the
// flashing and its tips, and the fallback when the desktop has no tray.
#include "PictureBox.h"
#include "AppReset.h"
#include "TestSupport.h"
#include "Tray.h"
#include "frmMain.h"
#include "Wait.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QtTest>

namespace {

bool SameIcon(const QIcon& icon, const QPixmap& picture)
{
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32)
           == picture.toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestTray : public QObject {
    Q_OBJECT

    std::unique_ptr<frmMain> form;
    // The icon shown at each one-second wait of a flash.
    QVector<bool> alternateAtWait;
    QVector<int> waits;

    hv::Tray* tray() const { return form->TrayIcon(); }
    QPixmap normalIcon() const { return form->Picture(QStringLiteral("Picture1"))->Picture(); }
    QPixmap alternateIcon() const { return form->Picture(QStringLiteral("Picture2"))->Picture(); }

private slots:
    void init()
    {
        hvtest::ResetAppProgramState();
        waits.clear();
        alternateAtWait.clear();
        form = std::make_unique<frmMain>();
        hv::SetWaitFunction(hv::WaitKind::Tray, [this](int seconds) {
            waits << seconds;
            alternateAtWait << tray()->AlternateIconShown();
        });
        form->move(120, 80);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    void cleanup()
    {
        form.reset();
    }

    void addShowsNormalIconAndTip()
    {
        QCOMPARE(hv::Tray::NormalTip(), QStringLiteral("Halvoren Build 1.0.0"));
        QVERIFY(!tray()->Icon()); // none until the load step adds it
        form->AddTrayIcon();
        QVERIFY(tray()->Icon()->isVisible());
        QCOMPARE(tray()->Icon()->toolTip(), QStringLiteral("Halvoren Build 1.0.0"));
        QVERIFY(SameIcon(tray()->Icon()->icon(), normalIcon()));
        form->RemoveTrayIcon();
        QVERIFY(!tray()->Icon());
        QVERIFY(form->findChildren<QSystemTrayIcon*>().isEmpty());
    }

    void flashing_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<QString>("tip");
        QTest::newRow("move") << true << QStringLiteral("Your opponent has made their move.");
        QTest::newRow("message") << false << QStringLiteral("Incoming Message");
    }
    void flashing()
    {
        QFETCH(bool, move);
        QFETCH(QString, tip);
        form->AddTrayIcon();
        if (move)
            form->FlashMoveIcon();
        else
            form->FlashTrayIcon();
        // Alternate, normal, alternate, normal, alternate; a second each.
        QCOMPARE(waits, QVector<int>({1, 1, 1, 1, 1}));
        QCOMPARE(alternateAtWait, QVector<bool>({true, false, true, false, true}));
        QCOMPARE(tray()->Icon()->toolTip(), tip);
        QVERIFY(SameIcon(tray()->Icon()->icon(), alternateIcon()));

        // The restore puts back the normal icon and tip.
        tray()->Picture1_MouseMove(hv::Tray::LeftButtonUp);
        QCOMPARE(tray()->Icon()->toolTip(), QStringLiteral("Halvoren Build 1.0.0"));
        QVERIFY(SameIcon(tray()->Icon()->icon(), normalIcon()));
    }

    // With a tray, the hide button takes the window off the screen and the
    // tray's left click brings it back where it was.
    void hideToTrayAndRestore()
    {
        hv::Tray::SetAvailabilityCheck([] { return true; });
        form->AddTrayIcon();
        const QPoint where = form->pos();
        QTest::mouseClick(form->Picture(QStringLiteral("Image1")), Qt::LeftButton);
        QVERIFY(!form->isVisible());
        QVERIFY(!form->IsWindowVisible());
        form->move(0, 0); // anything may move a hidden window; the restore puts it back
        tray()->Picture1_MouseMove(hv::Tray::LeftButtonUp);
        QVERIFY(form->isVisible());
        QCOMPARE(form->pos(), where);
        QVERIFY(!form->isMinimized());
    }

    // Without a tray (or before the icon is in it) hiding would lose the
    // window: it is minimised instead and stays reachable.
    void noTrayMinimises_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("added");
        QTest::newRow("no tray") << false << true;
        QTest::newRow("icon not added yet") << true << false;
    }
    void noTrayMinimises()
    {
        QFETCH(bool, available);
        QFETCH(bool, added);
        hv::Tray::SetAvailabilityCheck([available] { return available; });
        if (added)
            form->AddTrayIcon();
        QTest::mouseClick(form->Picture(QStringLiteral("Image1")), Qt::LeftButton);
        QVERIFY(form->isVisible());
        QVERIFY(form->isMinimized());
        tray()->Restore();
        QVERIFY(form->isVisible());
        QVERIFY(!form->isMinimized());
    }

    // A restore that no hide came before leaves the window where it is.
    void restoreWithoutHideKeepsPlace()
    {
        hv::Tray::SetAvailabilityCheck([] { return true; });
        form->AddTrayIcon();
        form->move(200, 150);
        const QRect before = form->geometry();
        tray()->Picture1_MouseMove(hv::Tray::LeftButtonUp);
        QCOMPARE(form->geometry(), before);
        QVERIFY(form->isVisible());
    }

    void rightButtonPopsUpMenu_data()
    {
        QTest::addColumn<int>("message");
        QTest::addColumn<bool>("popup");
        QTest::newRow("right down") << hv::Tray::RightButtonDown << true;
        QTest::newRow("right up") << hv::Tray::RightButtonUp << true;
        QTest::newRow("mouse move") << 512 << false;
    }
    void rightButtonPopsUpMenu()
    {
        QFETCH(int, message);
        QFETCH(bool, popup);
        form->AddTrayIcon();
        QMenu* menu = form->Menu(QStringLiteral("mMenu"));
        QVERIFY(menu);
        tray()->Picture1_MouseMove(message);
        QCOMPARE(menu->isVisible(), popup);
        if (popup)
            QCOMPARE(menu->actions().first()->objectName(), QStringLiteral("mQuit"));
        menu->hide();
    }
};

HV_TEST_MAIN(TestTray)
#include "test_tray.moc"
