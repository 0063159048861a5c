#pragma once
// Sizes and colours of the side bar, in one place so the rows, tabs and bars agree.

#include <QColor>

namespace zavix::app::file_list_style {

inline constexpr int kRowHeight = 22;
inline constexpr int kTabBarHeight = 25;
inline constexpr int kBottomBarHeight = 35;
inline constexpr int kSplitterThickness = 2;
// The map may not push the list below this many pixels of the window.
inline constexpr int kMapReserve = 120;

inline QColor panelBackground() { return QColor(0x1B, 0x1D, 0x20); }
inline QColor barBackground() { return QColor(0x24, 0x27, 0x2B); }
inline QColor splitterColour() { return QColor(0x10, 0x11, 0x13); }
inline QColor tabBackground() { return QColor(0x2A, 0x2E, 0x33); }
inline QColor tabSelectedBackground() { return QColor(0x4A, 0x51, 0x59); }
inline QColor rowSelectedBackground() { return QColor(0x3E, 0x45, 0x4D); }
inline QColor textBright() { return QColor(0xE6, 0xE8, 0xEB); }
inline QColor textDim() { return QColor(0x86, 0x8C, 0x94); }
inline QColor accent() { return QColor(0x30, 0xB0, 0xC7); }
inline QColor badgeBackground() { return QColor(0x36, 0x3B, 0x41); }
inline QColor corrupted() { return QColor(0xE5, 0x48, 0x4D); }

}  // namespace zavix::app::file_list_style
