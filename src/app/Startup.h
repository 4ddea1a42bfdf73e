#pragma once
// Program start-up and shutdown: the entry procedure, the main window's load
// step with its consent gate, the two Quit commands and the unload step.
#include <functional>
#include <memory>

class frmMain;

namespace hv {

// What the entry procedure leaves: the main window, loaded and shown, for a
// program that goes on running on events; or no window and the exit code of
// a program that ended at once (log-on failed, agreement declined).
struct EntryResult {
    std::unique_ptr<frmMain> window;
    int exitCode = 0;
};

// How the program ends after a Quit command (default: the event loop ends
// with that code). Tests record it instead.
void SetProgramEnd(std::function<void(int code)> end);
// The longest a Quit waits for relayed writes that wait for the main server
// to be stored (30 s; tests set their own, 0 restores it).
void SetQuitStoreTime(int ms);
// True once a Quit command has ended the program.
bool ProgramEnding();
// Forgets the state of a previous start (tests run several in one process).
void ResetStartupState();
// From now on SIGTERM, SIGHUP and SIGINT run the unload step (log-off, status
// "Offline", links closed) and end the program, as a session logout does.
void WatchTerminationSignals();

} // namespace hv

// The entry procedure: the main server's description, the splash for three
// seconds, the main window and its load step, and the focus to the message
// box; once the window is shown and events run, the version check and the
// updater offer (a started updater ends the program as Quit does).
hv::EntryResult Main();

// The main window's load step, run on the window before it is shown. True
// when the program is ready; false when it must end (the reason was shown).
bool Form_Load(frmMain& form);

// The consent gate: shows the agreement while "Eula" is not "Accepted"; true
// once accepted, false (after one box) when the user declined.
bool LoadRegSettings();

// The tray menu's Quit and File > Quit. During a match the user is asked
// whether to concede and quit. Relayed commands and texts that wait for the
// main server are then stored (the user's input waits, 30 s at most); should
// some be left, the user is asked whether to quit all the same, told what
// will never arrive. The tray's Quit also remembers the active profile for
// the next start.
void mQuit_Click();
void mQuitForm_Click();

// The unload step: log-off, goodbye sound, tray icon and tooltips removed,
// links closed. Runs once per start; later calls do nothing.
void Form_Unload();
