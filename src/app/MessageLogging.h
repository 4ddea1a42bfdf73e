#pragma once
// The dialogue box's own handlers (clearing it, Enter in the message box) and
// message logging: while the switch (Settings > Message Logging) is marked,
// "history.txt" in the data folder stays open for appending and gets a
// scrambled record when logging starts and when it stops. The history viewer
// (File > Open > Message History) shows those records.
#include <QObject>
#include <QPointer>
#include <QString>

#include "frmHistory.h"
class frmMain;
class QAction;

namespace hv {

// The history file while logging is on. One per program.
class HistoryLog {
public:
    static QString Path();
    // The plain records: "Log Started " / "Log Stopped " with the local time and date.
    static QString StartRecord();
    static QString StopRecord();

    static bool IsOn();
    // Opens the file for appending and writes the start record; false, with
    // nothing left open, when the file cannot be opened or written.
    static bool Start();
    // Writes the stop record and closes the file; false when the record could
    // not be written (the file is closed all the same).
    static bool Stop();
    // The viewer reads the file: closed meanwhile, then opened for appending
    // again. Resume gives false, and logging is off, when it cannot be reopened.
    static void Suspend();
    static bool Resume();

private:
    static bool writeRecord(const QString& plain);
};

class MessageLogging : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kErrorText = "There was an error opening message history.";
    static constexpr const char* kEnableFirstText = "Please enable message logging first.";

    explicit MessageLogging(frmMain& form);

    // Image2: empties the dialogue box.
    void Image2_Click();
    // Enter in the message box sends as the send button does.
    void Text1_Enter();
    // The logging switch: inverts the check mark and starts or stops logging.
    void mMessageLogging_Click();
    // Opens the history viewer (once), or asks to enable logging first.
    void mMessageHistory_Click();

    // The viewer while it is open.
    frmHistory* Viewer() const { return m_viewer; }

private:
    void setSwitch(bool marked);

    frmMain& m_form;
    QAction* m_switch;
    QPointer<frmHistory> m_viewer;
};

} // namespace hv
