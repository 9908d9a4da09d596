#pragma once
// The window's layout in pixels of its client area, shared by the Qt and the Win32 window so
// they cannot drift apart. The memo keeps its margins to the window's edges when the window is
// resized, and the stop button stays under it.

namespace tvx::ui {

inline constexpr int kLeft = 97, kTop = 165, kClientWidth = 830, kClientHeight = 486;
inline constexpr int kMemoLeft = 16, kMemoTop = 152, kMemoWidth = 799, kMemoHeight = 283;
inline constexpr int kMemoBottomMargin = kClientHeight - kMemoTop - kMemoHeight;
// The progress line stands right of the save button, under the two conversion buttons.
inline constexpr int kProgressLeft = 265, kProgressTop = 112, kProgressHeight = 33;
inline constexpr int kProgressRightMargin = kClientWidth - kMemoLeft - kMemoWidth;
// The stop button: under the memo, as wide as the save button and in line with it.
inline constexpr int kStopLeft = 15, kStopWidth = 242, kStopHeight = 33, kStopBottomMargin = 11;
// The window may get lower until the memo shows a few lines; narrower, the title would be cut.
inline constexpr int kMinMemoHeight = 100;
inline constexpr int kMinClientHeight = kClientHeight - kMemoHeight + kMinMemoHeight;

}  // namespace tvx::ui
