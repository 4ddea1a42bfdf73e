#include "MessageService.h"

#include "HandlerDepth.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <QWindow>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <memory>

namespace hv {

namespace {
MessageService::Responder& responder()
{
    static MessageService::Responder r;
    return r;
}
MessageService::PromptResponder& promptResponder()
{
    static MessageService::PromptResponder r;
    return r;
}
CriticalBoxHold*& innermostHold()
{
    static CriticalBoxHold* hold = nullptr;
    return hold;
}

int sHeldUserInput = 0;

// The window a modal box or prompt is shown over. A box is deleted with its
// parent: one deleted inside its own wait would take the program down, so a
// window that is deleted when it closes (the notice when the server answers,
// the history window, the splash) never is one.
QWidget* modalParent()
{
    QWidget* window = QApplication::activeWindow();
    while (window && window->testAttribute(Qt::WA_DeleteOnClose))
        window = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    return window;
}

// The presses and keys that a wait held, taken out of the queue before a box
// came up (once it is up, the windows behind it would drop them), and handed
// to their windows once the handler that asked for the box has returned.
struct KeptInput {
    QPointer<QWindow> window;
    // Makes the event when it is handed on. A pointer event is made then,
    // not kept: Qt's pointer events share their point with the device until
    // the next one is made, which would move a kept release to the place of
    // the input after it.
    std::function<std::unique_ptr<QEvent>()> make;
};
std::deque<KeptInput> sKept;
// The handler depth that must be left before the kept input runs: that of the
// outermost handler that asked for a box while it was kept.
int sKeptDepth = 0;
// Input is being taken out of the queue before a box.
bool sTaking = false;
// Kept input is being handed on; the event on its way now.
bool sHandingOn = false;
const QEvent* sOnItsWay = nullptr;

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: return true;
    default: return false;
    }
}

// A window that a modal window other than itself (or one of its own) keeps
// from input.
bool blockedByModal(QWindow* window)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !window)
        return false;
    QWidget* target = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window)
            target = w;
    if (!target)
        return false;
    for (QWidget* w = target; w; w = w->parentWidget())
        if (w == modal)
            return false;
    return true;
}

void handOnKeptInput();

QTimer& handOnTimer()
{
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [] { handOnKeptInput(); });
    }
    return *timer;
}

// Takes the user's input that reaches a window while input is kept (before a
// box, and after it until what was kept has been handed on, so that it keeps
// its order), except what a modal box up now receives: its own answer.
class InputKeeper final : public QObject {
protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (!receiver->isWindowType() || !isUserInput(event->type()) || event == sOnItsWay)
            return false;
        if (!sTaking && (sKept.empty() || QApplication::activeModalWidget()))
            return false;
        sKept.push_back({static_cast<QWindow*>(receiver), keptCopy(*event)});
        return true;
    }

private:
    // What makes the event again with the values it came with (the place in
    // its window that Qt worked out for it), when it is handed on.
    static std::function<std::unique_ptr<QEvent>()> keptCopy(const QEvent& event)
    {
        const auto& input = static_cast<const QInputEvent&>(event);
        const quint64 timestamp = input.timestamp();
        const Qt::KeyboardModifiers modifiers = input.modifiers();
        const QPointer<const QPointingDevice> device = qobject_cast<const QPointingDevice*>(input.device());
        const auto stamped = [timestamp](std::unique_ptr<QInputEvent> made) {
            made->setTimestamp(timestamp);
            return std::unique_ptr<QEvent>(std::move(made));
        };
        switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            const auto& m = static_cast<const QMouseEvent&>(event);
            return [=, type = m.type(), local = m.position(), scene = m.scenePosition(), global = m.globalPosition(),
                    button = m.button(), buttons = m.buttons()] {
                return stamped(
                    std::make_unique<QMouseEvent>(type, local, scene, global, button, buttons, modifiers,
                                                  device ? device.data() : QPointingDevice::primaryPointingDevice()));
            };
        }
        case QEvent::Wheel: {
            const auto& w = static_cast<const QWheelEvent&>(event);
            return
                [=, local = w.position(), global = w.globalPosition(), pixels = w.pixelDelta(), angle = w.angleDelta(),
                 buttons = w.buttons(), phase = w.phase(), inverted = w.inverted(), source = w.source()] {
                    return stamped(std::make_unique<QWheelEvent>(
                        local, global, pixels, angle, buttons, modifiers, phase, inverted, source,
                        device ? device.data() : QPointingDevice::primaryPointingDevice()));
                };
        }
        default: {
            std::shared_ptr<const QEvent> copy(event.clone());
            return [copy] { return std::unique_ptr<QEvent>(copy->clone()); };
        }
        }
    }
};

InputKeeper* keeper()
{
    static QPointer<InputKeeper> filter;
    if (!filter && QCoreApplication::instance()) {
        filter = new InputKeeper;
        filter->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
    return filter;
}

// Hands the kept input to its windows, in order, once the handler depth is
// back where it was kept, no wait holds the user's input and no box keeps
// the window from it; else it waits for the next look.
void handOnKeptInput()
{
    if (sHandingOn || sTaking)
        return;
    sHandingOn = true;
    while (!sKept.empty()) {
        if (HandlerDepth() > sKeptDepth || HeldUserInput::Active() || blockedByModal(sKept.front().window))
            break;
        KeptInput input = std::move(sKept.front());
        sKept.pop_front();
        if (!input.window)
            continue; // its window has gone: the press or key has nothing left to reach
        const std::unique_ptr<QEvent> event = input.make();
        const QEvent* outer = sOnItsWay;
        sOnItsWay = event.get();
        // To the window, as the window system hands it over: the window
        // picks the widget (the one that took the press takes its release).
        QCoreApplication::sendEvent(input.window, event.get());
        sOnItsWay = outer;
    }
    sHandingOn = false;
    if (sKept.empty() && QCoreApplication::instance())
        handOnTimer().stop();
}

// Before a modal box or prompt comes up: the presses and keys that a wait
// held are taken out of the queue (the windows behind the box would drop
// them), and run once the handler that asks for the box has returned, never
// inside it.
void takeHeldInput()
{
    if (HeldUserInput::Active() || !QCoreApplication::instance() || !keeper())
        return;
    const int depth = HandlerDepth();
    const bool keptBefore = !sKept.empty();
    {
        const OtherHandlers others;
        const bool outer = sTaking;
        sTaking = true;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        sTaking = outer;
    }
    if (sKept.empty())
        return;
    sKeptDepth = keptBefore ? std::min(sKeptDepth, depth) : depth;
    handOnTimer().start();
}
} // namespace

HeldUserInput::HeldUserInput() { ++sHeldUserInput; }
HeldUserInput::~HeldUserInput() { --sHeldUserInput; }
bool HeldUserInput::Active() { return sHeldUserInput > 0; }

bool HeldUserInput::AnyKept() { return !sKept.empty(); }

void HeldUserInput::ForgetKept()
{
    sKept.clear();
    sKeptDepth = 0;
    if (QCoreApplication::instance())
        handOnTimer().stop();
}

void MessageService::setResponder(Responder r) { responder() = std::move(r); }
void MessageService::setPromptResponder(PromptResponder r) { promptResponder() = std::move(r); }

BoxAnswer MessageService::show(const BoxRequest& request, const std::function<bool()>& answeredYes)
{
    if (request.kind == BoxKind::Critical && innermostHold()) {
        innermostHold()->m_kept << request.text;
        return BoxAnswer::Ok;
    }
    if (responder())
        return responder()(request);

    takeHeldInput();
    // Owned here and watched: should its window go all the same, the box
    // goes with it and counts as closed.
    QPointer<QMessageBox> box = new QMessageBox(modalParent());
    box->setWindowTitle(QString::fromLatin1(kTitle));
    box->setTextFormat(Qt::PlainText);
    box->setText(request.text);
    switch (request.kind) {
    case BoxKind::Information: box->setIcon(QMessageBox::Information); break;
    case BoxKind::Critical: box->setIcon(QMessageBox::Critical); break;
    case BoxKind::Exclamation: box->setIcon(QMessageBox::Warning); break;
    case BoxKind::Question:
        box->setIcon(QMessageBox::Question);
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        break;
    }
    // A question whose matter settles while it is open answers itself.
    QTimer settle;
    if (answeredYes && request.kind == BoxKind::Question) {
        settle.setInterval(250);
        QObject::connect(&settle, &QTimer::timeout, box, [box, &answeredYes] {
            if (box && answeredYes())
                box->done(QMessageBox::Yes);
        });
        settle.start();
    }
    const int r = box->exec();
    settle.stop();
    delete box.data();
    if (request.kind == BoxKind::Question)
        return r == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
    return BoxAnswer::Ok;
}

BoxAnswer MessageService::information(const QString& text) { return show({BoxKind::Information, text}); }
BoxAnswer MessageService::critical(const QString& text) { return show({BoxKind::Critical, text}); }

namespace {
QPointer<QMessageBox>& openNotice()
{
    static QPointer<QMessageBox> box;
    return box;
}
} // namespace

namespace {
// Where a notice whose window, frame included, is of `framed` size stands
// clear of `keepClear` on the screen: beside it, below, to its left or
// above, whichever fits first; else in the corner of the screen farthest
// from it. The point is the frame's top left.
QPoint clearPlace(const QSize& framed, const QRect& keepClear, const QRect& screen)
{
    constexpr int kGap = 8;
    const std::array<QPoint, 4> tried{
        QPoint(keepClear.right() + 1 + kGap, keepClear.top()),
        QPoint(keepClear.left(), keepClear.bottom() + 1 + kGap),
        QPoint(keepClear.left() - kGap - framed.width(), keepClear.top()),
        QPoint(keepClear.left(), keepClear.top() - kGap - framed.height()),
    };
    // Kept on the screen, on the side it was put.
    const auto onScreen = [&](QPoint at) {
        at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - framed.width())));
        at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - framed.height())));
        return at;
    };
    for (const QPoint& at : tried) {
        const QPoint placed = onScreen(at);
        if (!QRect(placed, framed).intersects(keepClear))
            return placed;
    }
    const QPoint centre = keepClear.center();
    const QPoint corner(centre.x() - screen.left() > screen.right() - centre.x() ? screen.left() : screen.right(),
                        centre.y() - screen.top() > screen.bottom() - centre.y() ? screen.top() : screen.bottom());
    return onScreen(corner);
}

// The window a notice belongs to: the main window, the outermost window the
// active one belongs to (never a box, deleted once answered, which would
// take the notice with it); with no window active, the one main window.
QWidget* noticeOwner()
{
    QWidget* window = QApplication::activeWindow();
    while (window && window->parentWidget())
        window = window->parentWidget()->window();
    if (window && !window->testAttribute(Qt::WA_DeleteOnClose))
        return window;
    QWidget* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(w) && w->isVisible() && !w->testAttribute(Qt::WA_DeleteOnClose)) {
            if (main)
                return nullptr; // more than one: none is the main window
            main = w;
        }
    }
    return main;
}

// The frame the window system put around `window`: none while it is not up.
QMargins frameMargins(const QWidget* window)
{
    if (!window || !window->isVisible())
        return {};
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// Puts the notice clear of `keepClear`, framed by `frame`.
void placeNotice(QWidget* box, const QRect& keepClear, const QMargins& frame)
{
    const QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
    if (screen)
        box->setGeometry(MessageService::noticeGeometry(box->size(), frame, keepClear, screen->availableGeometry()));
}
} // namespace

QRect MessageService::noticeGeometry(const QSize& size, const QMargins& frame, const QRect& keepClear,
                                     const QRect& screen)
{
    const QPoint framed = clearPlace(size.grownBy(frame), keepClear, screen);
    return {framed + QPoint(frame.left(), frame.top()), size};
}

void MessageService::notice(const QString& text, const QRect& keepClear)
{
    closeNotice();
    if (responder()) {
        responder()({BoxKind::Critical, text});
        return;
    }
    auto* box = new QMessageBox(noticeOwner());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(QString::fromLatin1(kTitle));
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setIcon(QMessageBox::Critical);
    openNotice() = box;
    if (!keepClear.isValid()) {
        box->show();
        return;
    }
    // Until the window system has framed the notice, its frame is taken to
    // be that of the window it belongs to; it is placed again once its own
    // is known (and once it has its size: a box sets it as it comes up).
    box->adjustSize();
    QMargins frame = frameMargins(box->parentWidget() ? box->parentWidget()->window() : nullptr);
    placeNotice(box, keepClear, frame);
    box->show();
    if (frameMargins(box) != QMargins())
        frame = frameMargins(box);
    placeNotice(box, keepClear, frame);
    auto* framed = new QTimer(box);
    framed->setInterval(50);
    QObject::connect(framed, &QTimer::timeout, box, [box, framed, keepClear, frame, looks = 0]() mutable {
        const QMargins own = frameMargins(box);
        if (own != QMargins() && own != frame) {
            frame = own;
            placeNotice(box, keepClear, frame);
        }
        if (++looks == 40)
            framed->stop();
    });
    framed->start();
}

void MessageService::closeNotice()
{
    if (QMessageBox* box = openNotice())
        box->close();
    openNotice() = nullptr;
}
BoxAnswer MessageService::exclamation(const QString& text) { return show({BoxKind::Exclamation, text}); }
bool MessageService::question(const QString& text) { return show({BoxKind::Question, text}) == BoxAnswer::Yes; }

bool MessageService::question(const QString& text, const std::function<bool()>& answeredYes)
{
    return show({BoxKind::Question, text}, answeredYes) == BoxAnswer::Yes;
}

CriticalBoxHold::CriticalBoxHold() : m_outer(innermostHold()) { innermostHold() = this; }

CriticalBoxHold::~CriticalBoxHold()
{
    // Holds end in the reverse order of their making (they live on the stack).
    innermostHold() = m_outer;
    for (const QString& text : std::as_const(m_kept))
        MessageService::critical(text);
}

bool CriticalBoxHold::Holding() { return innermostHold() != nullptr; }

void CriticalBoxHold::ShowPastHolds(const QString& text)
{
    CriticalBoxHold* const holds = innermostHold();
    innermostHold() = nullptr;
    MessageService::critical(text);
    innermostHold() = holds; // holds made while the box was up have ended
}

std::optional<QString> MessageService::prompt(const QString& text, const QString& defaultValue)
{
    if (promptResponder())
        return promptResponder()(text, defaultValue);
    takeHeldInput();
    QPointer<QInputDialog> dialog = new QInputDialog(modalParent());
    dialog->setWindowTitle(QString::fromLatin1(kTitle));
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setLabelText(text);
    // The label would take text that looks like markup as rich text.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    dialog->setTextValue(defaultValue);
    const bool accepted = dialog->exec() == QDialog::Accepted && dialog;
    const QString value = accepted ? dialog->textValue() : QString();
    delete dialog.data();
    if (!accepted)
        return std::nullopt;
    return value;
}

} // namespace hv
