// The main window's layout, menu tree, pictures and surface, and the splash
// and consent windows, on the offscreen platform.
#include "ChatLinks.h"
#include "Folders.h"
#include "GameBoard.h"
#include "PictureBox.h"
#include "Pictures.h"
#include "RichTextBox.h"
#include "SelfPlay.h"
#include "Settings.h"
#include "Twips.h"
#include "TestSupport.h"
#include "frmContacts.h"
#include "frmEmailValidation.h"
#include "frmEula.h"
#include "frmIPAddresses.h"
#include "LayoutCheck.h"
#include "frmMain.h"
#include "frmSplash.h"
#include "frmUserProfile.h"
#include "frmUserProfiles.h"
#include "modChess.h"

#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

namespace {

// Converts twips to pixels. For example, Twips(120, 720, 5295, 2295) gives QRect(8, 48, 353, 153).
QRect Twips(int left, int top, int width, int height)
{
    // Every layout value is a whole number of pixels at 15 twips per pixel.
    Q_ASSERT(left % 15 == 0 && top % 15 == 0 && width % 15 == 0 && height % 15 == 0);
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

// The weights add up to 1, so white gives 255 and black gives 0.
double Luminance(QRgb c) { return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c); }

// Average brightness of the drawn (non-transparent) pixels, weighted by cover.
double InkBrightness(const QPixmap& pm)
{
    // Converted to ARGB32 so pixel() reports alpha. A transparent pixel adds nothing to the sum or
    // the weight, and an empty picture gives -1.
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    double sum = 0, weight = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            sum += Luminance(c) * qAlpha(c);
            weight += qAlpha(c);
        }
    }
    return weight > 0 ? sum / weight : -1;
}

// Mean difference in brightness between a picture laid on a background and the bare background.
double ContrastOn(const QPixmap& pm, const QColor& background)
{
    // Transparent parts of the picture show the bare background and add 0, so the mean is taken
    // over the whole area. An all-transparent picture gives 0.
    QImage img(pm.size(), QImage::Format_ARGB32);
    img.fill(background);
    {
        QPainter p(&img);
        p.drawPixmap(0, 0, pm);
    }
    double sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            sum += std::abs(Luminance(img.pixel(x, y)) - Luminance(background.rgb()));
    return sum / (img.width() * img.height());
}

} // namespace

class TestApp : public QObject {
    Q_OBJECT
private slots:
    // Each test gets fresh program state and a new window. Waiting for exposure makes geometry and
    // grabs match a shown window.
    void init()
    {
        hvtest::ResetProgramState();
        window = std::make_unique<frmMain>();
        hv::mainSurface = window.get();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup()
    {
        window.reset();
        // Destroying the window must clear hv::mainSurface.
        QVERIFY(!hv::mainSurface); // the window lets go of the surface it was
    }

    void clientArea()
    {
        // The client area is 645 by 582 pixels, with 64 squares.
        QCOMPARE(window->centralWidget()->size(), QSize(645, 582));
        QCOMPARE(window->windowTitle(), QStringLiteral("Halvoren"));
        QCOMPARE(window->SquareCount(), 64);
    }

    // Element i shows square i, a8 at the top left and h1 at the bottom
    // right: the squares lie in rows of eight, equally spaced, and each file
    // letter stands under its file, each rank number beside its rank.
    void boardSquaresAndTheirLabelsLineUp()
    {
        QWidget* client = window->centralWidget();
        auto square = [client](int i) { return client->findChild<QWidget*>(QStringLiteral("imgPiece_%1").arg(i)); };
        QVERIFY(square(0) && square(1) && square(8));
        const QRect a8 = square(0)->geometry();
        // step is the distance from one square to the next. It is at least a square's width, so
        // neighbouring squares never overlap.
        const int step = square(1)->x() - a8.x();
        QVERIFY(step >= a8.width());
        QCOMPARE(square(8)->geometry(), a8.translated(0, step));
        for (int i = 0; i < 64; ++i) {
            QVERIFY(square(i));
            // Square i sits i%8 steps right and i/8 steps down from a8. For example, i = 62 is 6
            // right and 7 down, which is g1.
            QCOMPARE(square(i)->geometry(), a8.translated(step * (i % 8), step * (i / 8)));
        }
        for (int i = 0; i < 8; ++i) {
            // Label4_0..7 hold the file letters A..H and Label4_8..15 the ranks 8..1. For example,
            // i = 0 pairs "A" with square 56 and "8" with square 0.
            auto* file = client->findChild<QLabel*>(QStringLiteral("Label4_%1").arg(i));
            auto* rank = client->findChild<QLabel*>(QStringLiteral("Label4_%1").arg(8 + i));
            QVERIFY(file && rank);
            QCOMPARE(file->text(), QString(QChar('A' + i)));
            QCOMPARE(rank->text(), QString::number(8 - i));
            // The files are checked against the bottom rank, squares 56..63, and the ranks against
            // the first square of each rank.
            const QRect column = square(56 + i)->geometry();
            const QRect row = square(8 * i)->geometry();
            QVERIFY2(file->y() >= column.bottom() && column.left() <= file->geometry().center().x()
                         && file->geometry().center().x() <= column.right(),
                     qPrintable(file->text()));
            QVERIFY2(rank->x() < row.left() && row.top() <= rank->geometry().center().y()
                         && rank->geometry().center().y() <= row.bottom(),
                     qPrintable(rank->text()));
        }
    }

    // With the match indicators shown and the growing labels at their longest,
    // every control lies inside the client area and none covers another
    // (neighbours of the layout may share one line of pixels at an edge).
    void controlsStayInsideAndApart()
    {
        using I = hv::MainSurface::Indicator;
        // The indicators are shown so that they take part in the overlap check.
        for (I which : {I::lblCheck, I::lblOpponentInCheck, I::picCheckMate, I::picStaleMate, I::picYourMOve, I::imgConcede})
            window->SetIndicatorVisible(which, true);
        window->SetGameClockText(QStringLiteral("Game: 99:59:59"));
        window->SetMoveClockText(QStringLiteral("Move: 99:59:59"));
        window->SetStatusText(QStringLiteral("Playing In A Match"));
        window->SetCurrentContact(QStringLiteral("Wilhelmina-Longname"));
        QWidget* client = window->centralWidget();
        // These controls lie outside the client area on purpose (see
        // twinsAndTrayPicturesLieOutsideTheClientArea), so they are left out.
        const QStringList offArea = {"cmdConcede", "cmdSendTo", "Picture1", "Picture2", "Picture3", "Picture4"};
        QList<QWidget*> controls;
        for (QWidget* w : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisibleTo(window.get()) && !offArea.contains(w->objectName()))
                controls << w;
        // More than 64 means controls besides the 64 squares were collected.
        QVERIFY(controls.size() > 64);
        QStringList problems;
        for (int i = 0; i < controls.size(); ++i) {
            const QRect g = controls[i]->geometry();
            if (!client->rect().contains(g))
                problems << controls[i]->objectName() + QStringLiteral(" outside");
            for (int j = i + 1; j < controls.size(); ++j) {
                const QRect shared = g.intersected(controls[j]->geometry());
                // A shared strip only one pixel wide or high does not count. For example, two
                // controls meeting on x = 100 share a width of 1 and pass.
                if (shared.width() > 1 && shared.height() > 1)
                    problems << controls[i]->objectName() + QStringLiteral(" over ") + controls[j]->objectName();
            }
        }
        // Joining the problems puts every one of them into a single failure message.
        QCOMPARE(problems.join(QLatin1Char(';')), QString());
    }

    void clockAndContactTextsGrowTheirLabels()
    {
        window->SetGameClockText(QStringLiteral("Game: 01:02:03"));
        window->SetMoveClockText(QStringLiteral("Move: 00:01:05"));
        window->SetCurrentContact(QStringLiteral("someone"));
        for (const char* name : {"lblGameTimer", "lblMoveTimer", "lblCurrentContact"}) {
            auto* label = window->findChild<QLabel*>(name);
            // Each label is at least as wide as its new text, so the setters must widen it.
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        }
        QCOMPARE(window->findChild<QLabel*>("lblMoveTimer")->text(), QStringLiteral("Move: 00:01:05"));
        QCOMPARE(window->CurrentContact(), QStringLiteral("someone"));
    }

    void statusTextStaysInsideTheWindow_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("short") << "Online";
        QTest::newRow("long") << "Playing In A Match";
    }
    void statusTextStaysInsideTheWindow()
    {
        QFETCH(QString, status);
        window->SetStatusText(status);
        QCOMPARE(window->StatusText(), status);
        auto* label = window->findChild<QLabel*>("Label3");
        // Label3 stays at 120 twips (8 px) from the top. Its left edge is no further than 9240
        // twips (616 px), and its right edge lies within the 645-pixel client width.
        QCOMPARE(label->y(), 120 / 15);
        QVERIFY(label->x() <= 9240 / 15);
        QVERIFY2(label->geometry().right() < 645, qPrintable(QString::number(label->geometry().right())));
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(status));
    }

    void fixedLabelsShowTheirWholeCaption_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("lblCheck") << "lblCheck" << "Check";
        QTest::newRow("lblOpponentInCheck") << "lblOpponentInCheck" << "Opponent In Check";
    }
    void fixedLabelsShowTheirWholeCaption()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        auto* label = window->findChild<QLabel*>(name);
        QCOMPARE(label->text(), caption);
        QVERIFY(label->font().bold());
        // The bold caption must fit the label's fixed width.
        QVERIFY(label->fontMetrics().horizontalAdvance(caption) <= label->width());
    }

    void twinsAndTrayPicturesLieOutsideTheClientArea_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"cmdConcede", "cmdSendTo", "Picture1", "Picture2", "Picture3", "Picture4"})
            QTest::newRow(name) << name;
    }
    void twinsAndTrayPicturesLieOutsideTheClientArea()
    {
        QFETCH(QString, name);
        QWidget* client = window->centralWidget();
        auto* w = client->findChild<QWidget*>(name);
        QVERIFY(w);
        // No pixel of these controls falls inside the client rectangle.
        QVERIFY(!client->rect().intersects(w->geometry()));
    }

    void twinButtonsCarryTheirCaptions()
    {
        QCOMPARE(window->findChild<QPushButton*>("cmdConcede")->text(), QStringLiteral("Concede"));
        QCOMPARE(window->findChild<QPushButton*>("cmdSendTo")->text(), QStringLiteral("Send To:"));
        QVERIFY(!window->Picture("Picture1")->Picture().isNull());
        // The two tray pictures must differ, so each state shows its own picture.
        QVERIFY(window->Picture("Picture1")->Picture().toImage() != window->Picture("Picture2")->Picture().toImage());
    }

    // Every entry of the menus has a caption and a name of its own (entries
    // are found by name) and runs a handler when chosen; the Quit entries and
    // the player search's entry are wired by the start-up and by that dialog.
    void menuEntriesHaveNamesAndHandlers()
    {
        const QStringList wiredElsewhere = {"mQuit", "mQuitForm", "mContacts_ViewProfile"};
        QStringList names;
        QStringList unwired;
        // The program's menus (Qt's own, such as the menu bar's overflow, have no name).
        QList<QMenu*> menus = window->findChildren<QMenu*>();
        // Qt's own menus, such as the bar's overflow, have no object name and are skipped.
        menus.removeIf([](QMenu* m) { return m->objectName().isEmpty(); });
        QVERIFY(menus.size() > 5);
        for (QMenu* menu : menus) {
            names << menu->objectName();
            for (QAction* entry : menu->actions()) {
                if (entry->menu())
                    continue;
                QVERIFY2(!entry->text().isEmpty(), qPrintable(entry->objectName()));
                names << entry->objectName();
                // The menu's own connection aside, something must listen.
                QObject::disconnect(entry, &QAction::triggered, menu, nullptr);
                // disconnect returns true only when a connection existed, so true means a handler
                // listened. It also removes those handlers, which is harmless because init builds
                // a new window for the next test.
                if (!QObject::disconnect(entry, &QAction::triggered, nullptr, nullptr)
                    && !wiredElsewhere.contains(entry->objectName()))
                    unwired << entry->objectName();
            }
        }
        QCOMPARE(unwired.join(QLatin1Char(';')), QString());
        QVERIFY(!names.contains(QString()));
        // A set smaller than the list would mean two entries share a name.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
        for (const QString& name : names)
            QVERIFY2(window->MenuEntry(name), qPrintable(name));
    }

    void hiddenTopLevelEntriesPopUp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("tray") << "mMenu" << QStringList{"mQuit"};
        QTest::newRow("contact pane") << "mCLPopup"
                                      << QStringList{"mChallengeAtHalvoren", "mViewProfile", "mRefreshPhoto",
                                                     "mDeleteContact"};
        QTest::newRow("player search") << "mContactsDClick" << QStringList{"mContacts_ViewProfile"};
    }
    void hiddenTopLevelEntriesPopUp()
    {
        // Hidden on the bar, these menus still open where they are popped up, with their entries in order.
        QFETCH(QString, name);
        QFETCH(QStringList, entries);
        QMenu* menu = window->Menu(name);
        QVERIFY(menu);
        QStringList shown;
        for (QAction* a : menu->actions())
            if (a->isVisible())
                shown << a->objectName();
        // Only the visible entries are compared, and in their order.
        QCOMPARE(shown, entries);
        menu->popup(window->mapToGlobal(QPoint(100, 100)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QVERIFY(menu->isVisible());
        // A valid geometry for the first entry shows the popped-up menu was laid out.
        QVERIFY(menu->actionGeometry(menu->actions().first()).isValid());
        menu->hide();
    }

    void menuBarOrderAndEntryOrder()
    {
        QStringList bar;
        for (QAction* a : window->menuBar()->actions())
            bar << a->objectName();
        // The top-level order of the menu bar. Hidden menus such as mMenu are not its actions.
        QCOMPARE(bar, QStringList({"mFile", "mSettings", "mOptions", "mStatus", "mHelp"}));
        QStringList file;
        for (QAction* a : window->Menu("mFile")->actions())
            file << a->objectName();
        QCOMPARE(file, QStringList({"mOpen", "mSave", "mSimulateGames", "mQuitForm"}));
        // Sounds is a checkable entry that starts unchecked.
        QVERIFY(window->MenuEntry("mSounds")->isCheckable());
        QVERIFY(!window->MenuEntry("mSounds")->isChecked());
    }

    // The hidden simulation entries reach the self-play: Stop raises the flag,
    // Start lowers it and asks for a match, which is refused here with one box
    // (no playing engine account is selected).
    void simulationEntries()
    {
        hvtest::Boxes::Clear();
        gStopSimulation = false;
        window->MenuEntry("mStop")->trigger();
        QVERIFY(gStopSimulation);
        window->MenuEntry("mStart")->trigger();
        QVERIFY(!gStopSimulation);
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QVERIFY(!hv::SimulationRunning());
    }

    void indicatorsHiddenAtStart()
    {
        using I = hv::MainSurface::Indicator;
        for (I which : {I::lblCheck, I::lblOpponentInCheck, I::picCheckMate, I::picStaleMate, I::picYourMOve, I::imgConcede})
            QVERIFY(!window->IndicatorVisible(which));
        // The widgets themselves are checked as well as the IndicatorVisible flags.
        for (const char* name : {"lblCheck", "lblOpponentInCheck", "picCheckMate", "picStaleMate", "picYourMOve", "imgConcede"})
            QVERIFY2(!window->centralWidget()->findChild<QWidget*>(name)->isVisible(), name);

        window->SetIndicatorVisible(I::picCheckMate, true);
        QVERIFY(window->IndicatorVisible(I::picCheckMate));
        QVERIFY(window->findChild<QWidget*>("picCheckMate")->isVisible());
        // The Visible setting holds while the window is away in the tray.
        window->hide();
        QVERIFY(window->IndicatorVisible(I::picCheckMate));
        // Hiding the window keeps the Visible setting, while IsWindowVisible reports the hidden
        // window.
        QVERIFY(!window->IsWindowVisible());
    }

    void timersHaveTheirIntervalsAndAreOff_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("interval");
        using T = hv::MainSurface::Timer;
        QTest::newRow("tmrCommandListener") << int(T::tmrCommandListener) << "tmrCommandListener" << 5000;
        QTest::newRow("tmrMessageListener") << int(T::tmrMessageListener) << "tmrMessageListener" << 5000;
        QTest::newRow("tmrRefreshContactList") << int(T::tmrRefreshContactList) << "tmrRefreshContactList" << 30000;
        QTest::newRow("tmrGame") << int(T::tmrGame) << "tmrGame" << 1000;
        QTest::newRow("tmrMove") << int(T::tmrMove) << "tmrMove" << 1000;
    }
    void timersHaveTheirIntervalsAndAreOff()
    {
        QFETCH(int, which);
        QFETCH(QString, name);
        QFETCH(int, interval);
        // The data column holds the enum as int, so it is turned back into Timer here.
        const auto t = hv::MainSurface::Timer(which);
        QTimer* timer = window->TimerControl(t);
        QVERIFY(timer);
        QCOMPARE(timer->objectName(), name);
        QCOMPARE(timer->interval(), interval);
        // Every timer starts off. Switching it through the window starts and stops the QTimer
        // itself.
        QVERIFY(!window->TimerEnabled(t));
        window->SetTimerEnabled(t, true);
        QVERIFY(timer->isActive());
        QVERIFY(window->TimerEnabled(t));
        window->SetTimerEnabled(t, false);
        QVERIFY(!timer->isActive());
    }

    void piecePicturesAreDistinctAndSized()
    {
        hv::ImageList* list = window->imgPieces();
        const QStringList keys = {"BPawn", "BKnight", "BBishop", "BRook", "BKing", "BQueen",
                                  "WPawn", "WKnight", "WBishop", "WRook", "WQueen", "WKing"};
        // Twelve pictures: six piece types in each of two colours.
        QCOMPARE(list->Count(), 12);
        QList<QImage> seen;
        for (const QString& key : keys) {
            const auto pm = list->Picture(key);
            QVERIFY2(pm, qPrintable(key));
            QCOMPARE(pm->size(), QSize(32, 32));
            const QImage img = pm->toImage();
            // Each image is compared with every earlier one, so all twelve are distinct.
            QVERIFY2(!seen.contains(img), qPrintable(key));
            seen << img;
        }
        QVERIFY(!list->Picture(QStringLiteral("WPrince")));
        // Unknown keys give no picture, both from the image list and from hv::Pictures.
        QVERIFY(hv::Pictures::Piece(QStringLiteral("XKing")).isNull());
    }

    void whiteAndBlackPiecesAreToldApart_data()
    {
        QTest::addColumn<QString>("type");
        for (const char* t : {"Pawn", "Knight", "Bishop", "Rook", "Queen", "King"})
            QTest::newRow(t) << t;
    }
    void whiteAndBlackPiecesAreToldApart()
    {
        QFETCH(QString, type);
        const QPixmap white = *window->imgPieces()->Picture("W" + type);
        const QPixmap black = *window->imgPieces()->Picture("B" + type);
        const double w = InkBrightness(white), b = InkBrightness(black);
        // White ink must be more than 40 brightness steps above black ink.
        QVERIFY2(w - b > 40, qPrintable(QStringLiteral("white %1, black %2").arg(w).arg(b)));
        // Each piece stands out on both square colours.
        for (const QPixmap& pm : {white, black}) {
            // Each piece must differ from both a white and a black square by more than 20 on
            // average.
            QVERIFY(ContrastOn(pm, Qt::white) > 20);
            QVERIFY(ContrastOn(pm, Qt::black) > 20);
        }
    }

    void everyWhitePieceIsBrighterThanEveryBlackPiece()
    {
        // Starting at the extremes makes the first piece of each colour replace them.
        double darkestWhite = 255, brightestBlack = 0;
        for (const QString& key : hv::Pictures::PieceKeys()) {
            const double v = InkBrightness(*window->imgPieces()->Picture(key));
            // Keys starting with "W" are white; every other key counts as black.
            if (key.startsWith('W'))
                darkestWhite = std::min(darkestWhite, v);
            else
                brightestBlack = std::max(brightestBlack, v);
        }
        QVERIFY2(darkestWhite - brightestBlack > 20, qPrintable(QStringLiteral("%1 %2").arg(darkestWhite).arg(brightestBlack)));
    }

    void statusIconsOfThePresenceStates()
    {
        hv::ImageList* icons = window->ImageList1();
        // 24 icons. Both ends (1 and 24) and two inside are checked, each 18 by 18, drawn and
        // distinct.
        QCOMPARE(icons->Count(), 24);
        QList<QImage> drawn;
        for (int i : {1, 2, 12, 24}) {
            const auto pm = icons->Picture(i);
            QVERIFY(pm);
            QCOMPARE(pm->size(), QSize(18, 18));
            QVERIFY(InkBrightness(*pm) >= 0); // something is drawn
            QVERIFY(!drawn.contains(pm->toImage()));
            drawn << pm->toImage();
        }
        // A contact added with icon 2 must carry an icon in its decoration role.
        window->ListView1()->Add(QStringLiteral("friend"), 2);
        const QVariant icon = window->ListView1()->data(window->ListView1()->index(0), Qt::DecorationRole);
        QVERIFY(icon.canConvert<QIcon>());
    }

    void squareSurfaceRoundTrip()
    {
        const QPixmap knight = *window->imgPieces()->Picture("WKnight");
        QVERIFY(window->SetSquarePicture(62, knight));
        // The same cacheKey shows the square keeps the given pixmap rather than a converted one.
        QCOMPARE(window->SquarePicture(62).cacheKey(), knight.cacheKey());
        QVERIFY(window->SetSquarePicture(62, QPixmap()));
        QVERIFY(window->SquarePicture(62).isNull());
        QVERIFY(window->SetSquareBackColor(62, 0));
        QCOMPARE(window->SquareBackColor(62), 0);
        // -1 and 64 lie just outside 0..63. Setters refuse them and getters give a null picture or
        // false.
        for (int bad : {-1, 64}) {
            QVERIFY(!window->SetSquarePicture(bad, knight));
            QVERIFY(!window->SetSquareBackColor(bad, 0));
            QVERIFY(!window->SetSquareEnabled(bad, false));
            QVERIFY(window->SquarePicture(bad).isNull());
            QVERIFY(!window->SquareEnabled(bad));
        }
    }

    void backColourIsPainted_data()
    {
        QTest::addColumn<int>("colour");
        QTest::addColumn<QColor>("expected");
        // Colours are integers with red in the low byte and blue in the high byte: 255 is red,
        // 16711680 is blue and 16777215 is white.
        QTest::newRow("white") << 16777215 << QColor(Qt::white);
        QTest::newRow("black") << 0 << QColor(Qt::black);
        QTest::newRow("red flash") << 255 << QColor(255, 0, 0);
        QTest::newRow("blue flash") << 16711680 << QColor(0, 0, 255);
    }
    void backColourIsPainted()
    {
        QFETCH(int, colour);
        QFETCH(QColor, expected);
        window->SetSquareBackColor(20, colour);
        const QImage img = window->imgPiece(20)->grab().toImage();
        // Pixel (1, 1) lies inside the square, away from any border.
        QCOMPARE(QColor(img.pixel(1, 1)), expected);
    }

    void lockedSquareIgnoresPressButLooksTheSame()
    {
        hv::PictureBox* square = window->imgPiece(52);
        window->SetSquareBackColor(52, 0);
        window->SetSquarePicture(52, *window->imgPieces()->Picture("WPawn"));
        const QImage unlocked = square->grab().toImage();
        QSignalSpy presses(square, &hv::PictureBox::pressed);

        QVERIFY(window->SetSquareEnabled(52, false));
        QVERIFY(!window->SquareEnabled(52));
        // A locked square emits no pressed signal and grabs the same as before.
        QTest::mousePress(square, Qt::LeftButton);
        QTest::mouseRelease(square, Qt::LeftButton);
        QCOMPARE(presses.count(), 0);
        QCOMPARE(square->grab().toImage(), unlocked);
        // It stays enabled in Qt terms, so it is not drawn in a disabled style.
        QVERIFY(square->isEnabled());

        window->SetSquareEnabled(52, true);
        QTest::mousePress(square, Qt::LeftButton);
        QCOMPARE(presses.count(), 1);
    }

    void listSelectionFollowsBothWays()
    {
        hv::ListViewModel* contacts = window->ListView1();
        QTreeView* view = window->ListView1View();
        for (const char* name : {"ann", "bob", "cid"})
            contacts->Add(QString::fromLatin1(name), 1);

        // Select is 1-based: Select(2) selects bob, view row 1.
        contacts->Select(2);
        QCOMPARE(view->selectionModel()->selectedRows().value(0).row(), 1);

        view->selectionModel()->select(contacts->index(2), QItemSelectionModel::ClearAndSelect);
        // Selecting view row 2 (cid) gives SelectedIndex 3.
        QCOMPARE(contacts->SelectedIndex(), 3);

        // A row removed above the selection keeps the same contact selected in both.
        contacts->Remove(1);
        // With ann removed, cid moves to index 2, view row 1.
        QCOMPARE(contacts->SelectedIndex(), 2);
        QCOMPARE(view->selectionModel()->selectedRows().value(0).row(), 1);
        // Removing the selected row leaves nothing selected in either.
        contacts->Remove(2);
        // SelectedIndex 0 means nothing is selected.
        QCOMPARE(contacts->SelectedIndex(), 0);
        QVERIFY(view->selectionModel()->selectedRows().isEmpty());

        contacts->Select(1);
        contacts->Clear();
        QCOMPARE(contacts->SelectedIndex(), 0);
        QVERIFY(view->selectionModel()->selectedRows().isEmpty());
    }

    void moveListScrollsToItsEnd()
    {
        // Sixty moves are far more than the view shows; the last has model row 59.
        for (int i = 1; i <= 60; ++i)
            window->lsvMoveList()->Add(QStringLiteral("%1. e2-e4").arg(i));
        window->ScrollMoveListToEnd();
        QTreeView* view = window->lsvMoveListView();
        const QModelIndex last = window->lsvMoveList()->index(59);
        QVERIFY(view->viewport()->rect().intersects(view->visualRect(last)));
    }

    void dialogueBoxAndItsFocusTarget()
    {
        hv::RichTextBox* box = window->RichTextBox1();
        QCOMPARE(box->objectName(), QStringLiteral("RichTextBox1"));
        // The chat box holds at most 1000 characters.
        QCOMPARE(box->MaxLength(), 1000);
        window->activateWindow();
        box->setFocus();
        box->append(QStringLiteral("hello"));
        // QTRY waits, because focus moves to Text1 after the append rather than during it.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window->Text1()));
    }

    void captionAndBusyCursor()
    {
        window->SetCaption(QStringLiteral("Halvoren - ann"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Halvoren - ann"));
        window->SetBusyCursor(true);
        // Two calls with true and one with false leave no override cursor, so the calls do not
        // stack.
        window->SetBusyCursor(true);
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        window->SetBusyCursor(false);
        QVERIFY(!QApplication::overrideCursor());
    }

    // The window installs the chat links the contact list uses; without any
    // link they report a closed link and no send.
    void chatLinksAreHonestWithoutLinks()
    {
        hv::ChatLinks* links = hv::InstalledChatLinks();
        QVERIFY(links);
        // Without any link, a send returns false and the socket state is 0.
        QVERIFY(!links->SendMessage(QStringLiteral("{DFCE7041-1A90-48CE-9211-5E781CBC1D29}"), QStringLiteral("hi")));
        QCOMPARE(links->ChatSocketState(QStringLiteral("Server"), 1), 0);
    }

    void startingPositionIsShownLocked()
    {
        window->InitializeGameBoard();
        QVERIFY(gGameBoard);
        QVERIFY(gGameBoard->HasSquares());
        QCOMPARE(gGameBoard->GameForm(), static_cast<hv::MainSurface*>(window.get()));
        const struct {
            int index;
            const char* key; // empty: no piece
        } squares[] = {{0, "BRook"}, {4, "BKing"}, {3, "BQueen"}, {12, "BPawn"}, {27, ""},
                       {36, ""},     {52, "WPawn"}, {60, "WKing"}, {59, "WQueen"}, {62, "WKnight"}};
        for (const auto& sq : squares) {
            const QPixmap shown = window->SquarePicture(sq.index);
            // An empty key means the square must show no picture.
            if (*sq.key == 0)
                QVERIFY2(shown.isNull(), qPrintable(QString::number(sq.index)));
            else
                QVERIFY2(shown.toImage() == window->imgPieces()->Picture(QString::fromLatin1(sq.key))->toImage(),
                         sq.key);
        }
        for (int i = 0; i < 64; ++i) {
            QVERIFY(!window->SquareEnabled(i));
            const int colour = window->SquareBackColor(i);
            // Each square is black (0) or white (16777215).
            QVERIFY(colour == 0 || colour == 16777215);
            // The last square of a rank is skipped, since square i + 1 starts the next rank.
            if (i % 8 != 7)
                QVERIFY(colour != window->SquareBackColor(i + 1)); // squares alternate along a rank
        }
        // The look of the board, kept as an artifact of the test run.
        QVERIFY(window->grab().save(hvtest::ArtifactDir() + QStringLiteral("/main-window.png")));
        // The board is dropped here, because only this test builds it.
        gGameBoard.reset();
    }

    void closeCommandCanBeSwitchedOff()
    {
        const bool shown = window->isVisible();
        window->SetCloseAllowed(false);
        // No close button that would do nothing: the title bar is customised
        // without one, and the window stays as shown as it was.
        QVERIFY(window->windowFlags().testFlag(Qt::CustomizeWindowHint));
        QVERIFY(!window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowTitleHint));
        QCOMPARE(window->isVisible(), shown);
        window->show();
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        window->SetCloseAllowed(true);
        QVERIFY(!window->windowFlags().testFlag(Qt::CustomizeWindowHint)
                || window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(window->isVisible());
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
    }

    void splashLayout()
    {
        frmSplash splash;
        // The splash is 495 by 565, frameless, and Label1..Label5 start empty.
        QCOMPARE(splash.size(), QSize(495, 565));
        QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
        for (int i = 1; i <= 5; ++i) {
            auto* label = splash.findChild<QLabel*>(QStringLiteral("Label%1").arg(i));
            QVERIFY(label);
            QVERIFY(label->text().isEmpty());
        }
        QVERIFY(splash.grab().save(hvtest::ArtifactDir() + QStringLiteral("/splash.png")));
    }

    void eulaLayout()
    {
        frmEula eula;
        // As drawn, widened only as far as the caption needs; the buttons
        // keep their places from the right.
        QCOMPARE(eula.height(), 237);
        QVERIFY(eula.width() >= 368);
        // extra is how far the window was widened. For example, a width of 400 gives 32: the text
        // areas grow by 32 and cmdAccept moves from x = 208 to 240.
        const int extra = eula.width() - 368;
        QCOMPARE(eula.windowTitle(), QStringLiteral("Halvoren - End User License Agreement"));
        QCOMPARE(eula.lblNote()->text(), QStringLiteral("Please read the following carefully.  You must accept the "
                                                        "terms described in order to use this software."));
        QCOMPARE(eula.lblNote()->geometry(), Twips(120, 0, 5295, 735).adjusted(0, 0, extra, 0));
        QCOMPARE(eula.RichTextBox1()->geometry(), Twips(120, 720, 5295, 2295).adjusted(0, 0, extra, 0));
        QCOMPARE(eula.cmdAccept()->geometry(), Twips(3120, 3120, 1095, 375).translated(extra, 0));
        QCOMPARE(eula.cmdDecline()->geometry(), Twips(4320, 3120, 1095, 375).translated(extra, 0));
        QCOMPARE(eula.cmdAccept()->text(), QStringLiteral("Accept"));
        QCOMPARE(eula.cmdDecline()->text(), QStringLiteral("Decline"));
        // Accept comes before Decline in the focus chain and holds the focus once the window is
        // shown.
        QCOMPARE(eula.cmdAccept()->nextInFocusChain(), static_cast<QWidget*>(eula.cmdDecline()));
        eula.show();
        QVERIFY(QTest::qWaitForWindowActive(&eula));
        QCOMPARE(eula.focusWidget(), static_cast<QWidget*>(eula.cmdAccept()));
        // The note is shown whole in its place, with the stand-in font.
        QVERIFY2(eula.lblNote()->heightForWidth(eula.lblNote()->width()) <= eula.lblNote()->height(),
                 qPrintable(QString::number(eula.lblNote()->heightForWidth(eula.lblNote()->width()))));
        // Joined text shows every layout problem at once.
        QCOMPARE(hvtest::LayoutProblems(&eula).join(QLatin1Char(';')), QString());
        QCOMPARE(hvtest::TabOrder(&eula), (QStringList{"cmdAccept", "cmdDecline", "RichTextBox1"}));
    }

    // With the fonts the program picks, nothing on the main window is cut:
    // the caption with a long user name, every label and button on the
    // client area, the list headers as the load step sets them.
    void mainWindowTextsFit()
    {
        window->SetCaption(QStringLiteral("Halvoren - ") + QStringLiteral("Wilhelmina-Longname"));
        for (auto [view, model, text] : {std::tuple{window->lsvMoveListView(), window->lsvMoveList(), "Move"},
                                         std::tuple{window->ListView1View(), window->ListView1(), "Contacts"}}) {
            model->SetColumnHeader(QString::fromLatin1(text));
            view->setHeaderHidden(false);
            // The column widths and headers are set as the load step sets them, so their texts are
            // checked at that size.
            view->setColumnWidth(0, hv::Px(2200));
        }
        const QStringList outside = {"cmdConcede", "cmdSendTo", "Picture1", "Picture2", "Picture3", "Picture4"};
        // The controls kept outside the client area are left out of the check.
        QCOMPARE(hvtest::LayoutProblems(window.get(), window->centralWidget(), outside), QStringList());
    }

    // Every label of every window shows what it is given as it is: a name or
    // any other text from outside is never read as markup (no picture is
    // loaded, no tag disappears), however the label was made.
    void labelsNeverShowMarkup_data()
    {
        QTest::addColumn<QString>("which");
        for (const char* w : {"main window", "profile manager", "profile view", "player search", "e-mail validation",
                              "address picker", "consent", "splash"})
            QTest::newRow(w) << QString::fromLatin1(w);
    }
    void labelsNeverShowMarkup()
    {
        QFETCH(QString, which);
        std::unique_ptr<QWidget> owned;
        QWidget* root = window.get();
        // The player search is the window's one dialog and its child, so it is not owned here.
        // Every other window is owned by `owned`.
        if (which == QLatin1String("player search"))
            root = frmContacts::Instance(); // the one dialog, the window's child
        else if (which == QLatin1String("profile manager"))
            owned = std::make_unique<frmUserProfiles>();
        else if (which == QLatin1String("profile view"))
            owned = std::make_unique<frmUserProfile>();
        else if (which == QLatin1String("e-mail validation"))
            owned = std::make_unique<frmEmailValidation>([] { return QString(); }, [] { return QString(); });
        else if (which == QLatin1String("address picker"))
            owned = std::make_unique<frmIPAddresses>();
        else if (which == QLatin1String("consent"))
            owned = std::make_unique<frmEula>();
        else if (which == QLatin1String("splash"))
            owned = std::make_unique<frmSplash>();
        if (owned) {
            // Delete-on-close is switched off so that only the unique_ptr deletes the window.
            owned->setAttribute(Qt::WA_DeleteOnClose, false);
            root = owned.get();
        }

        const QString markup = QStringLiteral("<b>x</b>");
        const QList<QLabel*> labels = root->findChildren<QLabel*>();
        QVERIFY(!labels.isEmpty());
        for (QLabel* label : labels) {
            const QString name = label->objectName().isEmpty() ? label->metaObject()->className() : label->objectName();
            label->setText(markup);
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(name));
            // Drawn as plain text, the tags take their room; as markup only "x" would.
            QVERIFY2(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(markup), qPrintable(name));
        }
    }

    void shippedFilesExist()
    {
        QImage nopic;
        // nopic.gif must load as an image, and eula.txt must contain the product name.
        QVERIFY(nopic.load(hv::InstallFile(QStringLiteral("nopic.gif"))));
        QVERIFY(!nopic.isNull());
        QFile eula(hv::InstallFile(QStringLiteral("eula.txt")));
        QVERIFY(eula.open(QIODevice::ReadOnly));
        QVERIFY(eula.readAll().contains("Halvoren"));
    }

private:
    std::unique_ptr<frmMain> window;
};

HV_TEST_MAIN(TestApp)
#include "test_app.moc"
