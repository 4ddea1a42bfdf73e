#pragma once
// The main window's tooltips: the seven named controls (balloons with a
// title and the information icon) and the 64 board squares (rectangles titled
// with the square's name, telling what stands on it).
class Tooltip;
class frmMain;

namespace hv {

// Adds the 71 tools to `tip` in their fixed order (ListView1, Image1, Image2,
// imgConcede, Text1, lblCurrentContact, imgSendTo, then squares 0 to 63 of
// gGameBoard). Returns the number of tools added.
int AddMainWindowTools(Tooltip& tip, frmMain& form);

} // namespace hv
