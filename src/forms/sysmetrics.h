// System metrics of the desktop, by the index numbers that Win32 gave them.
#pragma once

#include <cstdint>

constexpr int32_t SM_CYSCREEN = 1;      // height of the first monitor of the default screen
constexpr int32_t SM_CYCAPTION = 4;     // height of the window manager's title bar
constexpr int32_t SM_CYBORDER = 6;      // width of the window manager's side border
constexpr int32_t SM_CYMENU = 15;       // height of a menu bar with one menu
constexpr int32_t SM_CYFULLSCREEN = 17; // height of the first monitor, nothing subtracted
constexpr int32_t SM_CYMAXIMIZED = 62;  // height of the window manager's work area

// The metric of that index; 0 for an index without a meaning here.
//
// The title bar is measured on the frontmost visible decorated top-level window of the program as
// the height of its frame minus its own height minus 1: a positive result is kept for the rest of
// the run, any other is returned and measured again next time; 30 while there is no such window.
// The same measurement gives the side border, (frame width - window width) / 2, or 0 when that is
// not positive; it is 4 until a measurement took place.
int32_t GetSystemMetrics(int32_t Index);
