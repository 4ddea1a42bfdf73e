// The program as a fresh process for bench_startup: the real entry procedure
// (version check, splash, main window, load step with log-on, contact list,
// listeners, board, tray, tooltips, welcome sound) with its timed waits taken
// out. It prints "splash <ms>" when the splash first paints and "ready <ms>"
// when the main window first paints (milliseconds since main() began), and
// ends at once after that.
#include "Startup.h"
#include "Wait.h"
#include "frmMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {
class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer& clock) : m_clock(clock) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow())
            return false;
        if (!m_splash && widget->objectName() == QLatin1String("frmSplash")) {
            m_splash = true;
            std::printf("splash %.1f\n", m_clock.nsecsElapsed() / 1e6);
            std::fflush(stdout);
        }
        if (qobject_cast<const frmMain*>(widget)) {
            std::printf("ready %.1f\n", m_clock.nsecsElapsed() / 1e6);
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }

private:
    const QElapsedTimer& m_clock;
    bool m_splash = false;
};
} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Halvoren"));
    app.setApplicationName(QStringLiteral("Halvoren"));
    FirstPaint firstPaint(clock);
    app.installEventFilter(&firstPaint);
    // The splash's three seconds, the load step's two and the welcome
    // sound's two are taken out; everything else is the program's own.
    for (hv::WaitKind kind : {hv::WaitKind::Pause, hv::WaitKind::Sound})
        hv::SetWaitFunction(kind, [](int) { QCoreApplication::processEvents(); });
    hv::EntryResult entry = Main();
    if (!entry.window) {
        std::printf("ended %d\n", entry.exitCode);
        return 1;
    }
    return app.exec();
}
