#pragma once
// The window's layout in pixels of its client area, one table for the Qt and the Win32 window so
// they cannot drift apart. The memo keeps its margins to the window's edges when the window is
// resized, the progress line grows with the width, and the stop button stays under the memo.

#include <algorithm>

namespace tvx::window {

struct Rect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  constexpr int Right() const { return Left + Width; }
  constexpr int Bottom() const { return Top + Height; }
  constexpr bool operator==(const Rect&) const = default;
};

inline constexpr int kLeft = 97, kTop = 165, kClientWidth = 830, kClientHeight = 486;

// The controls in the order the screen shows them, top to bottom and left to right; this is
// also their tab order.
enum class Control { ToA, ToOld, Save, Progress, Title, Memo, Stop };

// Where each control stands in the client area of the window's first size.
inline constexpr Rect kTitleRect{458, 11, 318, 97};
inline constexpr Rect kToARect{16, 16, 433, 33};
inline constexpr Rect kToOldRect{15, 64, 433, 33};
inline constexpr Rect kSaveRect{15, 112, 242, 33};
// The progress line stands right of the save button, under the two conversion buttons.
inline constexpr Rect kProgressRect{265, 112, 550, 33};
inline constexpr Rect kMemoRect{16, 152, 799, 283};
// The stop button: under the memo, as wide as the save button and in line with it.
inline constexpr Rect kStopRect{15, 442, 242, 33};

inline constexpr int kMemoBottomMargin = kClientHeight - kMemoRect.Bottom();
inline constexpr int kRightMargin = kClientWidth - kMemoRect.Right();
inline constexpr int kStopBottomMargin = kClientHeight - kStopRect.Bottom();
// The window may get lower until the memo shows a few lines; narrower, the title would be cut.
inline constexpr int kMinMemoHeight = 100;
inline constexpr int kMinClientHeight = kClientHeight - kMemoRect.Height + kMinMemoHeight;

// Where `control` stands in a client area of `width` × `height`. Below the minimum size the
// controls are cut off at the edge rather than overlapping.
constexpr Rect PlaceOf(Control control, int width, int height) {
  const int w = std::max(width, kClientWidth);
  const int h = std::max(height, kMinClientHeight);
  switch (control) {
    case Control::ToA:
      return kToARect;
    case Control::ToOld:
      return kToOldRect;
    case Control::Save:
      return kSaveRect;
    case Control::Title:
      return kTitleRect;
    case Control::Progress:
      return {kProgressRect.Left, kProgressRect.Top, w - kProgressRect.Left - kRightMargin,
              kProgressRect.Height};
    case Control::Memo:
      return {kMemoRect.Left, kMemoRect.Top, w - kMemoRect.Left - kRightMargin,
              h - kMemoRect.Top - kMemoBottomMargin};
    case Control::Stop:
      return {kStopRect.Left, h - kStopBottomMargin - kStopRect.Height, kStopRect.Width,
              kStopRect.Height};
  }
  return {};
}

}  // namespace tvx::window
