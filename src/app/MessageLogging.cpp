/*
 * Keeps the history file's state in two file-level variables shared by every HistoryLog function,
 * and wires the form's clear picture, the message box's Enter key and two menu entries to
 * MessageLogging's handlers. Start opens the file and writes the start record before marking
 * logging on. Stop writes the stop record, then closes the file and clears both variables. Suspend
 * and Resume close and reopen the file while the on flag stays set. The history handler reads IsOn
 * after the viewer loads, because a failed reopen turns logging off.
 */
#include "MessageLogging.h"

#include "Folders.h"
#include "LocalTime.h"
#include "MessageService.h"
#include "PictureBox.h"
#include "RichTextBox.h"
#include "Settings.h"
#include "frmHistory.h"
#include "frmMain.h"
#include "modFileStuff.h"
#include "modMain.h"

#include <QAction>
#include <QLineEdit>

namespace hv {

namespace {
// The history file's number while logging is on; 0 while it is off.
int sHistoryFile = 0;
// True from a successful Start until Stop or a failed Resume; Suspend leaves it set, so the file
// number can be 0 while logging is on.
bool sLoggingOn = false;

QString nowText()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The time comes first, then the date, joined by one space.
    return LocalTimeText(now.time()) + QLatin1Char(' ') + LocalDateText(now.date());
}
} // namespace

QString HistoryLog::Path() { return DataFile(QStringLiteral("history.txt")); }

QString HistoryLog::StartRecord() { return QStringLiteral("Log Started ") + nowText(); }

QString HistoryLog::StopRecord() { return QStringLiteral("Log Stopped ") + nowText(); }

bool HistoryLog::IsOn() { return sLoggingOn; }

bool HistoryLog::writeRecord(const QString& plain)
{
    QString line = plain;
    // Flushed at once: the file stays open for as long as logging is on.
    return hv::PrintLine(sHistoryFile, Scramble(line)) && hv::FlushFile(sHistoryFile);
}

bool HistoryLog::Start()
{
    // Starting twice writes no second start record.
    if (sLoggingOn)
        return true;
    sHistoryFile = OpenLocalFile(Path(), 3);
    if (sHistoryFile == 0)
        return false;
    // A failed start record closes the file again, so a false result leaves nothing open.
    if (!writeRecord(StartRecord())) {
        hv::CloseFile(sHistoryFile);
        sHistoryFile = 0;
        return false;
    }
    sLoggingOn = true;
    return true;
}

bool HistoryLog::Stop()
{
    if (!sLoggingOn)
        return true;
    // The record is tried first; the file is closed and logging turned off whatever it returned.
    const bool written = writeRecord(StopRecord());
    hv::CloseFile(sHistoryFile);
    sHistoryFile = 0;
    sLoggingOn = false;
    return written;
}

void HistoryLog::Suspend()
{
    if (sHistoryFile != 0)
        hv::CloseFile(sHistoryFile);
    // Only the file number is cleared; the on flag stays, so Resume knows to reopen.
    sHistoryFile = 0;
}

bool HistoryLog::Resume()
{
    // With logging off there is nothing to reopen, and the result is true.
    if (!sLoggingOn)
        return true;
    sHistoryFile = OpenLocalFile(Path(), 3);
    if (sHistoryFile == 0)
        sLoggingOn = false;
    return sLoggingOn;
}

MessageLogging::MessageLogging(frmMain& form)
    : QObject(&form), m_form(form), m_switch(form.MenuEntry(QStringLiteral("mMessageLogging")))
{
    // Without an Image2 picture, clearing the dialogue box is simply not wired.
    if (hv::PictureBox* clear = form.Picture(QStringLiteral("Image2")))
        connect(clear, &hv::PictureBox::clicked, this, &MessageLogging::Image2_Click);
    connect(form.Text1(), &QLineEdit::returnPressed, this, &MessageLogging::Text1_Enter);
    connect(m_switch, &QAction::triggered, this, &MessageLogging::mMessageLogging_Click);
    connect(form.MenuEntry(QStringLiteral("mMessageHistory")), &QAction::triggered, this,
            &MessageLogging::mMessageHistory_Click);
}

void MessageLogging::Image2_Click() { m_form.RichTextBox1()->clear(); }

void MessageLogging::Text1_Enter()
{
    // The send button's own handler does the sending, blank text included.
    if (hv::PictureBox* send = m_form.Picture(QStringLiteral("imgSendTo")))
        emit send->clicked();
}

void MessageLogging::setSwitch(bool marked)
{
    // Blocks the action's signals so that setting the mark from code reaches no listener of its
    // change.
    const QSignalBlocker block(m_switch);
    m_switch->setChecked(marked);
}

void MessageLogging::mMessageLogging_Click()
{
    // The entry has already inverted its own check mark.
    if (m_switch->isChecked()) {
        if (!HistoryLog::Start()) {
            // A failed start unchecks the entry and leaves the startup setting as it was.
            setSwitch(false);
            MessageService::information(QString::fromLatin1(kErrorText));
            return;
        }
        SaveSetting(setting::StartupML, QStringLiteral("True"));
    } else {
        const bool written = HistoryLog::Stop();
        // The setting is saved as off even when the stop record could not be written.
        SaveSetting(setting::StartupML, QStringLiteral("False"));
        if (!written)
            MessageService::information(QString::fromLatin1(kErrorText));
    }
}

void MessageLogging::mMessageHistory_Click()
{
    // Goes by the check mark, not by HistoryLog::IsOn.
    if (!m_switch->isChecked()) {
        MessageService::information(QString::fromLatin1(kEnableFirstText));
        return;
    }
    if (m_viewer) {
        // Already open: brought forward, not read again.
        m_viewer->show();
        m_viewer->raise();
        m_viewer->activateWindow();
        return;
    }
    // The QPointer empties when the viewer is destroyed, so a later click builds and loads a new
    // one.
    m_viewer = new frmHistory();
    m_viewer->Form_Load();
    // The file could not be opened again for appending: logging has stopped.
    if (!HistoryLog::IsOn()) {
        setSwitch(false);
        SaveSetting(setting::StartupML, QStringLiteral("False"));
    }
    m_viewer->show();
}

} // namespace hv
