#pragma once
// The program's state reset for tests of the app library.
namespace hv {
class MainSurface;
}

namespace hvtest {

// ResetMatchProgramState(surface), and the app's own hooks: the desktop's
// tray check and save dialog, no square tooltip updater, the updater's
// download limits and the program's end back to their defaults.
void ResetAppProgramState(hv::MainSurface* surface = nullptr);

} // namespace hvtest
