#pragma once
// Every message box and prompt of the program goes through here, so that tests
// can answer them and nothing ever waits for a click in CI.
#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace hv {

enum class BoxKind { Information, Question, Critical, Exclamation };
enum class BoxAnswer { Ok, Yes, No, Cancel };

struct BoxRequest {
    BoxKind kind;
    QString text;
};

class MessageService {
public:
    using Responder = std::function<BoxAnswer(const BoxRequest&)>;
    using PromptResponder = std::function<std::optional<QString>(const QString& text, const QString& defaultValue)>;

    static constexpr const char* kTitle = "Halvoren";

    // Shows a box with the title "Halvoren" and plain text (never rich text).
    static BoxAnswer information(const QString& text);
    static BoxAnswer critical(const QString& text);
    static BoxAnswer exclamation(const QString& text);
    // Question with Yes and No; true for Yes.
    static bool question(const QString& text);
    // The same question, answered Yes by itself as soon as `answeredYes`
    // holds (looked at four times a second while it is open): what it asks
    // about has settled while the user read it. A test's responder answers
    // it as any other question.
    static bool question(const QString& text, const std::function<bool()>& answeredYes);
    // A critical box that does not wait for its answer and keeps no input
    // from the window: a notice about a lasting state (the main server away)
    // that the program lifts again with closeNotice. One at a time: a new one
    // replaces one still open. It is placed clear of `keepClear` (screen
    // coordinates: the board), where the screen has room for it.
    static void notice(const QString& text, const QRect& keepClear = {});
    // Where a notice of `size` (its frame left out) whose window system
    // frames it with `frame` stands, so that all of it, frame and title bar
    // included, is clear of `keepClear` and on `screen` where there is room:
    // the notice's own geometry (frame left out), as setGeometry takes it.
    static QRect noticeGeometry(const QSize& size, const QMargins& frame, const QRect& keepClear, const QRect& screen);
    // Closes the notice when it is still open.
    static void closeNotice();
    // A one-line text prompt; no value when cancelled.
    static std::optional<QString> prompt(const QString& text, const QString& defaultValue = {});

    // A modal box or prompt belongs to the active window, unless that window
    // may be deleted while the box is open (one deleted when it closes: the
    // notice, the history window, the splash): then to the nearest window
    // above it that may not, else to none. Input the user made while a wait
    // held it is taken out of the queue before the box comes up (a window
    // behind a modal box takes no press and no key) and kept; it is handed
    // to the windows it was aimed at, in order, once the handler that asked
    // for the box has returned, never inside that handler or under the box.
    // Input made meanwhile waits behind it. The notice belongs to the main
    // window (the outermost window of the active one), never to a box.

    // Tests install a responder; the program leaves it empty (QMessageBox is used).
    static void setResponder(Responder responder);
    static void setPromptResponder(PromptResponder responder);

private:
    friend class CriticalBoxHold;
    static BoxAnswer show(const BoxRequest& request, const std::function<bool()>& answeredYes = {});
};

// While one lives, the user's input waits for its end (a wait for the main
// server): a box shown meanwhile cannot carry it out first. Scopes nest.
class HeldUserInput {
public:
    HeldUserInput();
    ~HeldUserInput();
    HeldUserInput(const HeldUserInput&) = delete;
    HeldUserInput& operator=(const HeldUserInput&) = delete;

    static bool Active();
    // Whether input taken before a box waits to be handed on.
    static bool AnyKept();
    // Tests: drops the input kept, unhanded.
    static void ForgetKept();
};

// While one is alive, critical boxes are kept instead of shown (answered Ok),
// and every one of them is handed on, in order, when the hold ends (to the
// hold around it, else shown): a hold delays boxes, it never drops one.
// Holds nest: a box goes to the innermost one. A periodic task that waits
// (and so lets other handlers run) holds their boxes until its tick ends, so
// that no box opens inside its wait.
class CriticalBoxHold {
public:
    CriticalBoxHold();
    ~CriticalBoxHold();
    CriticalBoxHold(const CriticalBoxHold&) = delete;
    CriticalBoxHold& operator=(const CriticalBoxHold&) = delete;

    // Whether any box is kept.
    bool anyKept() const { return !m_kept.isEmpty(); }
    // Whether a hold is alive: a critical box shown now is kept, not shown.
    static bool Holding();
    // Shows a critical box now, past every hold: a report that must not wait
    // for the end of an outer handler's hold (whose wait this one runs in).
    static void ShowPastHolds(const QString& text);

private:
    friend class MessageService;
    CriticalBoxHold* m_outer = nullptr;
    QStringList m_kept;
};

} // namespace hv
