// The anchors of bench_startup: an empty Qt window as a fresh process, or with
// "--text" one that draws a line of text (so that it loads the fonts, as any
// window with a caption must). Built twice: with Qt Widgets alone, and linked
// with every library the program loads at start. Prints "ready <ms>" (since
// main() began) at its first paint and ends at once.
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {
class Window : public QWidget {
public:
    Window(const QElapsedTimer& clock, bool text) : m_clock(clock), m_text(text) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_text) {
            QPainter p(this);
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Halvoren"));
        }
        std::printf("ready %.1f\n", m_clock.nsecsElapsed() / 1e6);
        std::fflush(stdout);
        std::_Exit(0);
    }

private:
    const QElapsedTimer& m_clock;
    bool m_text;
};
} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    Window window(clock, argc > 1 && qstrcmp(argv[1], "--text") == 0);
    window.resize(640, 480);
    window.show();
    return app.exec();
}
