// Tooltips: the records of each tool, the shared tip window's look and shape,
// and the main window's 71 tools.
#include "BoardInput.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "PictureBox.h"
#include "TestSupport.h"
#include "TipWindow.h"
#include "Tooltip.h"
#include "frmMain.h"
#include "modChess.h"

#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QStyleHints>
#include <QWindow>
#include <QtTest>

namespace {

// Colours are packed with red in the low byte and blue in the high byte, as the "bgr order" row of
// translatesColours shows: kBlue, 0xFF0000, becomes QColor(0, 0, 255).
constexpr quint32 kWhite = 0xFFFFFF;
constexpr quint32 kBlue = 0xFF0000;

// The control is told that the mouse came in (the pointer may be elsewhere
// by then, as when the toolkit hands on an enter late).
void Enter(QWidget* w)
{
    // The enter carries the control's point (2,2) in its own, its window's and global coordinates,
    // but the real cursor is not moved, so a tooltip that checks where the pointer really is can
    // tell a late enter from a real one.
    QEnterEvent enter(QPointF(2, 2), w->mapTo(w->window(), QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(w, &enter);
}

// The pointer comes to rest on the control.
void Hover(QWidget* w)
{
    // The real cursor is moved first so the Enter that follows agrees with where the pointer is,
    // which the tooltip checks before it shows.
    QCursor::setPos(w->mapToGlobal(QPoint(2, 2)));
    Enter(w);
}

// Where the windowing system delivers a press: to the topmost window under
// the point that takes input (a tip stays on top of every other window).
QWindow* WindowTakingPressAt(const QPoint& global, QWidget* below)
{
    // The visible tip window takes the press when the point lies inside it, unless it is marked
    // transparent for input; then the press falls through to the window holding the control below.
    QWidget* tip = Tooltip::Window();
    if (tip && tip->isVisible() && tip->geometry().contains(global) &&
        !tip->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput))
        return tip->windowHandle();
    return below->window()->windowHandle();
}

// Counts the presses that reach one control.
class PressCounter : public QObject {
public:
    // The filter is installed at construction, so presses count only from then on.
    explicit PressCounter(QWidget* w) { w->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        // Returning false lets the press go on to the control, so counting does not change what
        // the control does with it.
        return false;
    }
};

void Leave(QWidget* w)
{
    // A bare Leave with no position; tests send it to put a shown tip away before hovering the
    // next tool.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w, &leave);
}

// Counts the pixels of the picture with exactly this colour.
int CountColour(const QImage& image, QColor colour)
{
    // Only exact matches count, so antialiased pixels between two colours count for neither, and
    // callers check rough shares rather than exact totals.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += QColor(image.pixel(x, y)) == colour ? 1 : 0;
    return n;
}

// A window with two controls that a Tooltip can take as tools.
struct ToolWindow {
    // The label sits at (10,10) 80x30 and the edit at (10,60) 120x30, so they never overlap; the
    // window is shown so mapToGlobal gives real screen positions for Hover.
    ToolWindow()
    {
        window.resize(300, 200);
        label = new QLabel(QStringLiteral("label"), &window);
        label->setGeometry(10, 10, 80, 30);
        edit = new QLineEdit(&window);
        edit->setGeometry(10, 60, 120, 30);
        window.show();
    }
    QWidget window;
    QLabel* label;
    QLineEdit* edit;
};

} // namespace

class TestTooltip : public QObject {
    Q_OBJECT

    // Hovers the control and waits for its tip.
    bool ShowTip(Tooltip& tip, QWidget* w)
    {
        // qWaitFor gives up after 3000 ms and returns false, so a tip that never shows fails the
        // caller's QVERIFY instead of stalling the run.
        Hover(w);
        return QTest::qWaitFor([&] { return tip.ShownTool() == w; }, 3000);
    }

private slots:
    void init()
    {
        // Global state is reset before each test, and the count check makes sure no Tooltip from
        // an earlier test is still alive, since every Tooltip shares one window.
        hvtest::ResetProgramState();
        QCOMPARE(Tooltip::InstanceCount(), 0);
    }

    void translatesColours_data()
    {
        // Rows cover plain colours in the packed order, the two system colours for tip text and
        // background, which follow the application palette, and two values that fall back to
        // black: one with a flag byte set and one system index the translation does not know.
        QTest::addColumn<quint32>("ole");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("blue") << quint32(0xFF0000) << QColor(0, 0, 255);
        QTest::newRow("white") << quint32(0xFFFFFF) << QColor(255, 255, 255);
        QTest::newRow("bgr order") << quint32(0x0080FF) << QColor(255, 128, 0);
        QTest::newRow("tip text") << quint32(0x80000017) << QApplication::palette().color(QPalette::ToolTipText);
        QTest::newRow("tip background") << quint32(0x80000018) << QApplication::palette().color(QPalette::ToolTipBase);
        QTest::newRow("no colour") << quint32(0x01000000) << QColor(Qt::black);
        QTest::newRow("unknown system colour") << quint32(0x800000FF) << QColor(Qt::black);
    }
    void translatesColours()
    {
        QFETCH(quint32, ole);
        QFETCH(QColor, expected);
        QCOMPARE(TranslateColor(ole), expected);
    }

    // Every tool keeps its own look: a balloon and a rectangle shown one after
    // the other each come in their own shape, colours and title.
    void eachToolShowsInItsOwnLook()
    {
        ToolWindow w;
        Tooltip tip;
        // The first argument is the delay before a tip shows; zero makes it come up as soon as the
        // control is entered.
        tip.SetDelayTimes(0, 60000, 0);
        QVERIFY(tip.AddTool(w.label, QStringLiteral("Balloon text"), kWhite, kBlue, true, QStringLiteral("Balloon"), 1,
                            0, 0, true, false, 1, 0));
        // The edit's back colour 0x00FFFF has full red and green bytes and an empty blue byte, so
        // its rectangle is filled with QColor(255, 255, 0), which the pixel check below expects.
        QVERIFY(tip.AddTool(w.edit, QStringLiteral("Square text"), 0x000000, 0x00FFFF, false, QStringLiteral("Square"),
                            0, 0, 0, false, false, 0, 0));
        QSignalSpy shown(&tip, &Tooltip::TipShown);
        QSignalSpy hidden(&tip, &Tooltip::TipHidden);

        QVERIFY(ShowTip(tip, w.label));
        hv::TipWindow* window = Tooltip::Window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->ShownTitle(), QStringLiteral("Balloon"));
        QCOMPARE(window->Look().text, QStringLiteral("Balloon text"));
        QVERIFY(window->Look().balloon);
        QCOMPARE(window->Look().icon, 1);
        QVERIFY(!window->mask().isEmpty()); // rounded, with a stem
        QImage balloon = window->grab().toImage();
        // The balloon must stay more than a third blue even after its rounded corners and stem are
        // masked away and the title and text are drawn over the fill; the white text needs only a
        // few pixels.
        QVERIFY(CountColour(balloon, QColor(0, 0, 255)) > balloon.width() * balloon.height() / 3);
        QVERIFY(CountColour(balloon, QColor(255, 255, 255)) > 20); // the white text
        // The stem points at the control: the tip hangs below it, centred.
        QVERIFY(window->geometry().top() >= w.label->mapToGlobal(QPoint(0, w.label->height())).y() - 1);

        // Leave must hide the tip at once; by the end the spies see two shows and one hide, since
        // the second tip is still up.
        Leave(w.label);
        QVERIFY(!window->isVisible());
        QVERIFY(ShowTip(tip, w.edit));
        QCOMPARE(window->ShownTitle(), QStringLiteral("Square"));
        QVERIFY(!window->Look().balloon);
        // An empty mask means the rectangle is not shaped, so its top-left pixel belongs to the
        // drawn border.
        QVERIFY(window->mask().isEmpty());
        const QImage rect = window->grab().toImage();
        QCOMPARE(QColor(rect.pixel(0, 0)), QColor(Qt::black)); // the border
        // One pixel below the top edge, at the middle, lies past the border and shows the fill.
        QCOMPARE(QColor(rect.pixel(rect.width() / 2, 1)), QColor(255, 255, 0));
        QCOMPARE(shown.count(), 2);
        QCOMPARE(hidden.count(), 1);
    }

    void titles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("Minimize Halvoren") << QStringLiteral("Minimize Halvoren");
        // Titles are cut at 80 characters: 80 x's followed by a Y show as the 80 x's alone.
        QTest::newRow("81 characters cut to 80") << QString(QString(80, QLatin1Char('x')) + QLatin1Char('Y'))
                                                 << QString(80, QLatin1Char('x'));
        // A title made only of blanks shows as no title.
        QTest::newRow("blanks only") << QStringLiteral("     ") << QString();
        QTest::newRow("none") << QString() << QString();
    }
    void titles()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        ToolWindow w;
        Tooltip tip;
        tip.SetDelayTimes(0, 60000, 0);
        QVERIFY(tip.AddTool(w.label, QStringLiteral("text"), kWhite, kBlue, true, title, 1, 0, 0, true, false, 1, 0));
        // In every row the record holds the title at exactly 80 characters, which is why other
        // tests compare Title trimmed.
        QCOMPARE(tip.Record(w.label)->Title.size(), 80);
        QVERIFY(ShowTip(tip, w.label));
        QCOMPARE(Tooltip::Window()->ShownTitle(), shown);

        // Without a title the tip is only as tall as its text: no title row, no icon.
        Tooltip plain;
        ToolWindow w2;
        // Adding a tool to a second Tooltip leaves the first tip on screen, so the height read
        // next is still that of the first tip.
        QVERIFY(plain.AddTool(w2.label, QStringLiteral("text"), kWhite, kBlue, true, QString(), 1, 0, 0, true, false, 1, 0));
        const int titledHeight = Tooltip::Window()->height();
        Leave(w.label);
        QVERIFY(ShowTip(plain, w2.label));
        // When the first tip showed no title the two tips must be equally tall; otherwise the
        // title row and icon make the first one taller.
        if (shown.isEmpty())
            QCOMPARE(Tooltip::Window()->height(), titledHeight);
        else
            QVERIFY(Tooltip::Window()->height() < titledHeight);
    }

    // Texts are plain text: markup shows as it is typed, line breaks start lines.
    void textIsPlain()
    {
        ToolWindow w;
        Tooltip tip;
        tip.SetDelayTimes(0, 60000, 0);
        // The plain "Bold" gives the reference size that the markup version is measured against.
        tip.AddTool(w.label, QStringLiteral("Bold"), kWhite, kBlue, false, QStringLiteral("t"), 0, 0, 0, false, false, 0, 0);
        QVERIFY(ShowTip(tip, w.label));
        const QSize plainSize = Tooltip::Window()->size();

        // Updating the tool whose tip is up changes the shown window at once, with no new hover.
        QVERIFY(tip.UpdateTool(w.label, QStringLiteral("<b>Bold</b>")));
        QCOMPARE(Tooltip::Window()->Look().text, QStringLiteral("<b>Bold</b>"));
        // Wider by the tags themselves: nothing was taken as markup.
        const int tagsWidth = QFontMetrics(Tooltip::Window()->font()).horizontalAdvance(QStringLiteral("<b></b>"));
        QVERIFY(tagsWidth > 10);
        // Worked example: if "<b></b>" is 40 px wide, the tip must be 38 to 42 px wider than with
        // "Bold" alone.
        QVERIFY(qAbs(Tooltip::Window()->width() - plainSize.width() - tagsWidth) <= 2);

        QVERIFY(tip.UpdateTool(w.label, QStringLiteral("COLOR: Black\r\nPIECETYPE: Rook\r\n")));
        // The CRLF-separated text holds two lines, so the tip grows by at least one line height of
        // its font.
        QVERIFY(Tooltip::Window()->height() >= plainSize.height() + QFontMetrics(Tooltip::Window()->font()).height());
    }

    void wrapWidth()
    {
        ToolWindow w;
        Tooltip tip;
        tip.SetDelayTimes(0, 60000, 0);
        const QString longText = QStringLiteral("a long text with many words that runs well past one hundred and fifty pixels");
        // The last AddTool argument is a wrap width: 150 for the label, 0 for the edit, which
        // keeps the text on one line.
        tip.AddTool(w.label, longText, kWhite, kBlue, false, QString(), 0, 0, 0, false, false, 0, 150);
        tip.AddTool(w.edit, longText, kWhite, kBlue, false, QString(), 0, 0, 0, false, false, 0, 0);
        QVERIFY(ShowTip(tip, w.label));
        const QSize wrapped = Tooltip::Window()->size();
        Leave(w.label);
        QVERIFY(ShowTip(tip, w.edit));
        const QSize oneLine = Tooltip::Window()->size();
        // 170 leaves 20 px over the 150 wrap width for margins and border, while the unwrapped tip
        // must be wider than the whole text.
        QVERIFY(wrapped.width() < 170);
        QVERIFY(oneLine.width() > QFontMetrics(Tooltip::Window()->font()).horizontalAdvance(longText));
        QVERIFY(wrapped.height() > oneLine.height());
    }

    void updateToolChangesOnlyWhatIsGiven()
    {
        ToolWindow w;
        Tooltip tip;
        tip.AddTool(w.label, QStringLiteral("old"), kWhite, kBlue, true, QStringLiteral("Title"), 1, 0, 3, true, false, 1, 0);
        // UpdateTool given text, colours, balloon flag, title and icon rewrites only these;
        // margin, centring and alignment stay as AddTool set them.
        QVERIFY(tip.UpdateTool(w.label, QStringLiteral("new"), kWhite, kBlue, false, QStringLiteral("GAMESQUARE: E4"), 0));
        const Tooltip::ToolRecord* r = tip.Record(w.label);
        QCOMPARE(*r->Text, QStringLiteral("new"));
        QCOMPARE(r->Baloon, false);
        QCOMPARE(r->Title.trimmed(), QStringLiteral("GAMESQUARE: E4"));
        QCOMPARE(r->Icon, 0);
        QCOMPARE(r->Margin, 3);    // not given: kept
        QCOMPARE(r->Centered, true);
        QCOMPARE(r->Alignment, 1);
    }

    // A control that was never added: the caller is told, and nothing changes.
    void updateToolOfUnknownControl()
    {
        ToolWindow w;
        Tooltip tip;
        tip.AddTool(w.label, QStringLiteral("text"), kWhite, kBlue, true, QStringLiteral("Title"), 1, 0, 0, true, false, 1, 0);
        // Both an unknown control and null are refused with false; the record count and the
        // label's record stay as they were, and AddTool likewise refuses null.
        QVERIFY(!tip.UpdateTool(w.edit, QStringLiteral("other"), 0, 0, false, QStringLiteral("X"), 2));
        QVERIFY(!tip.UpdateTool(nullptr, QStringLiteral("other")));
        QCOMPARE(tip.ToolCount(), 1);
        QVERIFY(!tip.Record(w.edit));
        QCOMPARE(*tip.Record(w.label)->Text, QStringLiteral("text"));
        QCOMPARE(tip.Record(w.label)->Title.trimmed(), QStringLiteral("Title"));
        QVERIFY(!tip.AddTool(nullptr, QStringLiteral("x")));
        QCOMPARE(tip.ToolCount(), 1);
    }

    // An empty text makes the tip ask for its text each time it shows.
    void emptyTextAsksForText()
    {
        ToolWindow w;
        Tooltip tip;
        tip.SetDelayTimes(0, 60000, 0);
        tip.AddTool(w.label, QStringLiteral("text"), kWhite, kBlue, true, QStringLiteral("Title"), 1, 0, 0, true, false, 1, 0);
        // An empty text turns the tool into one whose text is fetched through NeedText each time
        // it is about to show.
        QVERIFY(tip.UpdateTool(w.label, QString()));
        // No handler: no text, so no tip.
        Hover(w.label);
        // 100 ms is well past the zero show delay, so no tip by then means none is coming.
        QTest::qWait(100);
        QVERIFY(!tip.ShownTool());
        Leave(w.label);

        int asked = 0;
        // The handler fills the text through its reference argument; it runs once per show, so the
        // counter yields "asked 1" then "asked 2", and no answer is kept from the previous show.
        connect(&tip, &Tooltip::NeedText, this, [&](QWidget* tool, QString& text) {
            QCOMPARE(tool, static_cast<QWidget*>(w.label));
            text = QStringLiteral("asked %1").arg(++asked);
        });
        QVERIFY(ShowTip(tip, w.label));
        QCOMPARE(Tooltip::Window()->Look().text, QStringLiteral("asked 1"));
        Leave(w.label);
        QVERIFY(ShowTip(tip, w.label));
        QCOMPARE(Tooltip::Window()->Look().text, QStringLiteral("asked 2"));
    }

    void removedToolShowsNoTip()
    {
        ToolWindow w;
        Tooltip tip;
        tip.SetDelayTimes(0, 60000, 0);
        tip.AddTool(w.label, QStringLiteral("text"), kWhite, kBlue, true, QStringLiteral("Title"), 1, 0, 0, true, false, 1, 0);
        QVERIFY(ShowTip(tip, w.label));
        // Removing the tool whose tip is up hides the window at once; the record is kept, so
        // ToolCount stays 1, yet hovering the control brings no tip.
        tip.RemoveTool(w.label);
        QVERIFY(!Tooltip::Window()->isVisible());
        Hover(w.label);
        QTest::qWait(100);
        QVERIFY(!tip.ShownTool());
        QCOMPARE(tip.ToolCount(), 1); // the record stays
    }

    // A click puts the tip away, also when it lands in a list's viewport.
    void clickHidesTip_data()
    {
        QTest::addColumn<bool>("inList");
        QTest::newRow("plain control") << false;
        QTest::newRow("list viewport") << true;
    }

    void clickHidesTip()
    {
        QFETCH(bool, inList);
        ToolWindow w;
        // A list view receives clicks on its viewport child, not on itself, so in that row the
        // tool and the clicked widget differ.
        auto* list = new QListView(&w.window);
        list->setGeometry(150, 10, 120, 120);
        list->show();
        QWidget* tool = inList ? static_cast<QWidget*>(list) : w.label;
        Tooltip tip;
        tip.SetDelayTimes(0, 60000, 0);
        QVERIFY(tip.AddTool(tool, QStringLiteral("text"), kWhite, kBlue, true, QStringLiteral("Title"), 1, 0, 0, true,
                            false, 1, 0));
        QVERIFY(ShowTip(tip, tool));
        QWidget* target = inList ? list->viewport() : w.label;
        // Hiding must follow presses that land on the tool's children as well as on the tool.
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!tip.ShownTool());
        QVERIFY(!Tooltip::Window()->isVisible());
    }

    // All objects share one window; it goes with the last of them.
    void oneSharedWindow()
    {
        ToolWindow w;
        // A unique_ptr lets the first Tooltip be destroyed at a chosen point, after the second, to
        // see which one takes the window with it.
        auto first = std::make_unique<Tooltip>();
        hv::TipWindow* window = Tooltip::Window();
        {
            Tooltip second;
            QCOMPARE(Tooltip::Window(), window);
            QCOMPARE(Tooltip::InstanceCount(), 2);
        }
        // Destroying the second Tooltip leaves the window in place while the first lives, and the
        // first can still show its tips in it.
        QCOMPARE(Tooltip::Window(), window);
        first->SetDelayTimes(0, 60000, 0);
        first->AddTool(w.label, QStringLiteral("still works"), kWhite, kBlue, false, QString(), 0, 0, 0, false, false, 0, 0);
        QVERIFY(ShowTip(*first, w.label));
        // Once the last Tooltip is gone the shared window goes too, and Window() returns null.
        first.reset();
        QVERIFY(!Tooltip::Window());
        QCOMPARE(Tooltip::InstanceCount(), 0);
    }

    // A tip comes up only for the control under the pointer: the pointer may
    // have left with no Leave to tell (an enter handed on late, once a drag's
    // release had been handled).
    void tipShowsOnlyUnderThePointer_data()
    {
        QTest::addColumn<bool>("pointerLeftFirst");
        QTest::addColumn<bool>("shows");
        QTest::newRow("pointer rests on the square") << false << true;
        QTest::newRow("pointer left the square before the enter came") << true << false;
    }
    void tipShowsOnlyUnderThePointer()
    {
        QFETCH(bool, pointerLeftFirst);
        QFETCH(bool, shows);
        frmMain form;
        hv::mainSurface = &form;
        form.InitializeGameBoard();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.CreateTooltips();
        Tooltip* tip = form.MainTooltip();
        tip->SetDelayTimes(50, 60000, 0);
        // Squares are numbered row by row from a8: 42 is row 5, column 2, which is c3, and 51 is
        // row 6, column 3, which is d2.
        QWidget* c3 = form.imgPiece(42);
        QWidget* d2 = form.imgPiece(51);
        QCursor::setPos(c3->mapToGlobal(c3->rect().center()));
        // The cursor moves off c3 before any enter is sent, so in that row c3's enter arrives with
        // the pointer already on d2.
        if (pointerLeftFirst)
            QCursor::setPos(d2->mapToGlobal(d2->rect().center()));
        // Lets the moves' own enters and leaves be handled first, so the sent Enter below is the
        // last event c3 receives.
        QTest::qWait(10); // the pointer's own enters and leaves
        Enter(c3);
        QTest::qWait(300); // six times the delay
        // With the delay at 50 ms, waiting 300 ms gives the tip six times its delay; it must show
        // only if the pointer is still on c3, and no other square's tip may show instead.
        QCOMPARE(tip->ShownTool() == c3, shows);
        QVERIFY(!tip->ShownTool() || tip->ShownTool() == c3);
        // Tooltips are released and the global surface pointer cleared before the form on the
        // stack is destroyed, and the board is dropped so the next test builds its own.
        form.ReleaseTooltips();
        hv::mainSurface = nullptr;
        gGameBoard.reset();
    }

    // A tip up over the board never takes a press: the press made where it
    // shows reaches the square under it. (The pointer rests on c2; its tip
    // hangs over d1.)
    void pressUnderShownTipReachesTheSquare()
    {
        frmMain form;
        hv::mainSurface = &form;
        form.InitializeGameBoard();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.CreateTooltips();
        Tooltip* tip = form.MainTooltip();
        tip->SetDelayTimes(0, 60000, 0);
        // Index 50 is row 6, column 2, c2; index 59 is row 7, column 3, d1, the square one file
        // right and one rank down.
        QWidget* c2 = form.imgPiece(50);
        QWidget* d1 = form.imgPiece(59);
        QCursor::setPos(c2->mapToGlobal(c2->rect().center()));
        QTest::qWait(10);
        Enter(c2);
        QVERIFY(QTest::qWaitFor([&] { return tip->ShownTool() == c2; }, 3000));
        const QPoint onD1 = d1->mapToGlobal(d1->rect().center());
        // Everything after this relies on the tip hanging over d1's centre, so the check reports
        // plainly if the tip lands elsewhere.
        QVERIFY2(Tooltip::Window()->geometry().contains(onD1), "the tip covers d1");

        PressCounter d1Presses(d1);
        // The press is delivered to whichever window would take it at that point; if the tip took
        // input, the press would reach the tip's window and d1 would count none.
        QWindow* taker = WindowTakingPressAt(onD1, d1);
        QTest::mousePress(taker, Qt::LeftButton, {}, taker->mapFromGlobal(onD1));
        // The release is sent to the form's window, where d1 lives, so the press is paired with a
        // release.
        QTest::mouseRelease(form.windowHandle(), Qt::LeftButton, {}, form.windowHandle()->mapFromGlobal(onD1));
        QCOMPARE(d1Presses.presses, 1);
        form.ReleaseTooltips();
        hv::mainSurface = nullptr;
        gGameBoard.reset();
    }

    void mainWindowTools_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString crlf = QStringLiteral("\r\n");
        // The rows check a sample of the 71 tools; sentences in the contact-list text are joined
        // by CRLF just as the record holds them.
        QTest::newRow("ListView1")
            << "ListView1" << "Halvoren Contact List"
            << QString("SEND MESSAGE: Select a contact, type your message and then click [SendTo]. " + crlf
                       + "ADD CONTACTS: Go to Settings->Contact List, do a search and then click [Add Contact]. " + crlf
                       + "SINGLE PLAYER MODE: Go to Settings->Contact List, do a search for HVGameEngine and then click "
                         "[Add Contact].  Then double-click HVGameEngine in your contact list and Challenge At Halvoren.");
        QTest::newRow("Image1") << "Image1" << "Minimize Halvoren"
                                << "This button hides Halvoren from your boss while you are playing at work.";
        QTest::newRow("Image2") << "Image2" << "Clear Halvoren Dialogue"
                                << "This button clears the Halvoren dialogue box.";
        QTest::newRow("imgConcede") << "imgConcede" << "Concede Match"
                                    << "This button will concede the current match in progress.  Your opponent will be "
                                       "awarded the victory and you will be awarded a loss.";
        QTest::newRow("Text1") << "Text1" << "Message Text"
                               << "Type your message in this text area and click [Send To] to send a message to the contact.";
        QTest::newRow("lblCurrentContact") << "lblCurrentContact" << "Currently Selected Contact"
                                           << "The contact you are currently corresponding with.";
        QTest::newRow("imgSendTo") << "imgSendTo" << "Send Message Text"
                                   << "This button will send the message text to the currently selected contact.";
    }
    void mainWindowTools()
    {
        QFETCH(QString, control);
        QFETCH(QString, title);
        QFETCH(QString, text);
        frmMain form;
        hv::mainSurface = &form;
        form.InitializeGameBoard();
        // No tooltip object exists before CreateTooltips, which builds it with all 71 tools at
        // once.
        QVERIFY(!form.MainTooltip());
        form.CreateTooltips();
        Tooltip* tip = form.MainTooltip();
        QVERIFY(tip);
        QCOMPARE(tip->ToolCount(), 71);

        const Tooltip::ToolRecord* r = tip->Record(form.findChild<QWidget*>(control));
        QVERIFY(r);
        QCOMPARE(r->Title.trimmed(), title);
        QCOMPARE(*r->Text, text);
        // Each main-window tool checked is a centred balloon with icon 1 and alignment 1, white
        // text on blue, and zero margin, width and show mode.
        QVERIFY(r->Baloon);
        QCOMPARE(r->Icon, 1);
        QVERIFY(r->Centered);
        QCOMPARE(r->Alignment, 1);
        QCOMPARE(r->ForeColor, QColor(255, 255, 255));
        QCOMPARE(r->BackColor, QColor(0, 0, 255));
        QCOMPARE(r->Margin, 0);
        QCOMPARE(r->Width, 0);
        QCOMPARE(r->ShowMode, 0);
        QVERIFY(!r->Transparent);

        form.ReleaseTooltips();
        // ReleaseTooltips destroys the object, and since it was the only Tooltip, InstanceCount
        // falls to zero.
        QVERIFY(!form.MainTooltip());
        QCOMPARE(Tooltip::InstanceCount(), 0);
        hv::mainSurface = nullptr;
        gGameBoard.reset();
    }

    // The squares: rectangles titled with the square's name, telling what
    // stands on it; the mouse over a square brings its tip up to date.
    void squareTools_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // Index 0 is a8, holding a black rook at the start; 36 is row 4, column 4, e4, which
        // starts empty; 63 is h1 with the white rook.
        QTest::newRow("a8") << 0 << "GAMESQUARE: A8" << "COLOR: Black\r\nPIECETYPE: Rook\r\n";
        QTest::newRow("e4") << 36 << "GAMESQUARE: E4" << "UNOCCUPIED";
        QTest::newRow("h1") << 63 << "GAMESQUARE: H1" << "COLOR: White\r\nPIECETYPE: Rook\r\n";
    }
    void squareTools()
    {
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(QString, text);
        frmMain form;
        hv::mainSurface = &form;
        form.InitializeGameBoard();
        form.CreateTooltips();
        Tooltip* tip = form.MainTooltip();
        const Tooltip::ToolRecord* square = tip->Record(form.imgPiece(index));
        QVERIFY(square);
        QCOMPARE(square->Title.trimmed(), title);
        QCOMPARE(*square->Text, text);
        // Squares are rectangles, not balloons: no icon, not centred, alignment 0, with the same
        // white text on blue.
        QVERIFY(!square->Baloon);
        QCOMPARE(square->Icon, 0);
        QVERIFY(!square->Centered);
        QCOMPARE(square->Alignment, 0);
        QCOMPARE(square->ForeColor, QColor(255, 255, 255));
        QCOMPARE(square->BackColor, QColor(0, 0, 255));

        // A fresh board with the pieces gone from this square: the next mouse
        // move over it tells so.
        gGameBoard->Squares()[index]->Piece()->SetPieceColor(2);
        gGameBoard->Squares()[index]->Piece()->SetPieceType(0);
        imgPiece_MouseMove(index);
        QCOMPARE(*tip->Record(form.imgPiece(index))->Text, QStringLiteral("UNOCCUPIED"));
        QCOMPARE(tip->Record(form.imgPiece(index))->Title.trimmed(), title);

        form.ReleaseTooltips();
        // After release there is no tooltip object, and the mouse move must return without
        // touching one.
        imgPiece_MouseMove(index); // no tooltip object: nothing to update
        hv::mainSurface = nullptr;
        gGameBoard.reset();
    }
};

HV_TEST_MAIN(TestTooltip)
#include "test_tooltip.moc"
