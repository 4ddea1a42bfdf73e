#include "MessageService.h"

#include "HandlerDepth.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <array>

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

// Before a modal box or prompt comes up: the presses and keys that a wait
// held are carried out now, by the widgets they were aimed at. Once the box
// is up, the windows behind it would drop them.
void takeHeldInput()
{
    if (HeldUserInput::Active() || !QCoreApplication::instance())
        return;
    const OtherHandlers others;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
} // namespace

HeldUserInput::HeldUserInput() { ++sHeldUserInput; }
HeldUserInput::~HeldUserInput() { --sHeldUserInput; }
bool HeldUserInput::Active() { return sHeldUserInput > 0; }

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
// Where a notice of `size` stands clear of `keepClear` on the screen: beside
// it, below, to its left or above, whichever fits first; else in the corner
// of the screen farthest from it. A window's frame adds to its size.
QPoint clearPlace(const QSize& size, const QRect& keepClear, const QRect& screen)
{
    constexpr int kGap = 8;
    const QSize framed = size + QSize(2 * kGap, 4 * kGap);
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
} // namespace

void MessageService::notice(const QString& text, const QRect& keepClear)
{
    closeNotice();
    if (responder()) {
        responder()({BoxKind::Critical, text});
        return;
    }
    auto* box = new QMessageBox(modalParent());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(QString::fromLatin1(kTitle));
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setIcon(QMessageBox::Critical);
    openNotice() = box;
    if (keepClear.isValid()) {
        box->adjustSize();
        const QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
        if (screen)
            box->move(clearPlace(box->size(), keepClear, screen->availableGeometry()));
    }
    box->show();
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
