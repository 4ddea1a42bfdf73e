#pragma once
// Shared fixtures of the test executables: temporary data and settings
// folders, a recorder that answers every message box, and HV_TEST_MAIN.
#include "MessageService.h"

#include <QApplication>
#include <QQueue>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <functional>
#include <QtTest>
#include <utility>

class QLineEdit;
namespace hv {
class MainSurface;
class RichTextBox;
}

namespace hvtest {

// Every message box shown since the last Clear(); questions are answered
// from the queue of scripted answers, else No. Text prompts (a box that asks
// for a typed answer) are kept apart from the message boxes: they are listed
// in prompts(), never in shown(), and answered from their own queue, else
// cancelled.
class Boxes {
public:
    static QVector<hv::BoxRequest>& shown();
    static QStringList& prompts();
    static void Clear();
    static void QueueAnswer(hv::BoxAnswer answer);
    // An answer kept for the next question, passed over by the other boxes
    // (which a wait for the main server may show first); taken before those
    // of QueueAnswer.
    static void QueueQuestionAnswer(hv::BoxAnswer answer);
    static void QueuePromptAnswer(const std::optional<QString>& answer);
    static int Count(hv::BoxKind kind);
    // The text of the last message box (prompts not included).
    static QString Last();
    static void Install();
};

// Puts the program's state back to how it starts: no match, board, clocks,
// result, profiles or contact list, every flag of a match and of the echo
// reply cleared, sounds off, no box recorded; `surface` becomes the main
// window. Every hook of the libraries up to play is removed or back to the
// real one: waits, clock and timed loop, sound device check, command sender,
// match-link query, chat links, address picker, local profiles, handlers of
// a profile change, picture download limits, URL opener. (The peer's and the
// match's handlers and the match's turn: ResetMatchProgramState.) A fixture
// sets its own hooks after calling it. Every fixture's init() calls it (and
// cleanup(), where state must not outlive the test).
void ResetProgramState(hv::MainSurface* surface = nullptr);

// A hook that a fixture keeps for the whole test executable (the main
// server's short waits): `install` runs now and again at the end of every
// ResetProgramState, until DropStandingHook(name) (which does not undo it).
void KeepStandingHook(const QString& name, std::function<void()> install);
void DropStandingHook(const QString& name);

// The user: a new local profile named `name` with a new identifier, the only
// one in a fresh profiles.txt inside `folder`, as gUserProfiles and the
// active profile gMyProfile. False when the file could not take it.
bool MakeActiveLocalProfile(const QTemporaryDir& folder, const QString& name = QStringLiteral("Me"));

// The debug log's text as it is now (empty when there is none).
QString ReadDebugLog();

// A window with a dialogue box whose focus target is `entry`, and a second
// entry box that a test can give the focus to.
struct DialogueWindow {
    DialogueWindow();
    // Shows the window; true once it is the active window.
    bool Show();

    QWidget window;
    hv::RichTextBox* box;
    QLineEdit* entry;
    QLineEdit* other;
};

// A timer that counts its ticks while it lives: a wait that keeps the
// window's events running lets it count on, a wait that blocks them does not.
class EventTicker {
public:
    explicit EventTicker(int intervalMs)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_ticks; });
        m_timer.start(intervalMs);
    }
    int Ticks() const { return m_ticks; }
    // The ticks so far, counting again from 0.
    int Take() { return std::exchange(m_ticks, 0); }
    void Stop() { m_timer.stop(); }

private:
    QTimer m_timer;
    int m_ticks = 0;
};

// The last (first) element of a list a failure can leave empty, or a default
// one: a check of it then fails with what it found, and the test never takes
// an element that is not there.
template <typename List>
typename List::value_type LastOf(const List& list)
{
    return list.isEmpty() ? typename List::value_type{} : list.last();
}
template <typename List>
typename List::value_type FirstOf(const List& list)
{
    return list.isEmpty() ? typename List::value_type{} : list.first();
}

// Points XDG_DATA_HOME and XDG_CONFIG_HOME at fresh temporary folders.
void PrepareEnvironment();

namespace detail {
struct PreparedEnvironment {
    PreparedEnvironment() { PrepareEnvironment(); }
};
} // namespace detail

// The application of a test or of a program the tests start: made in the
// prepared environment, named as the program is, every message box answered
// by the recorder.
class TestApplication : private detail::PreparedEnvironment, public QApplication {
public:
    TestApplication(int& argc, char** argv);
};

// The folder for artifacts (screenshots) under the build tree.
QString ArtifactDir();

} // namespace hvtest

#define HV_TEST_MAIN(TestObject)                                                                                       \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        hvtest::TestApplication app(argc, argv);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
