#pragma once
// The window's layout in pixels of its client area, one table for the Qt and the Win32 window so
// they cannot drift apart. The memo keeps its margins to the window's edges when the window is
// resized, the progress line grows with the width, and the stop button and the check box beside
// it stay under the memo. On a small screen the window is fitted into its work area by making the
// memo lower, never the buttons.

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
enum class Control { ToA, ToOld, Save, Progress, Title, Memo, Stop, KeepOriginals };

// Where each control stands in the client area of the window's first size.
inline constexpr Rect kTitleRect{458, 11, 318, 97};
inline constexpr Rect kToARect{16, 16, 433, 33};
inline constexpr Rect kToOldRect{15, 64, 433, 33};
inline constexpr Rect kSaveRect{15, 112, 242, 33};
// The progress line stands right of the save button, under the two conversion buttons. Its text
// is as large as the buttons', and the summary a run leaves takes up to three lines of it.
inline constexpr Rect kProgressRect{265, 112, 550, 57};
inline constexpr Rect kMemoRect{16, 176, 799, 259};
// The stop button: under the memo, as wide as the save button and in line with it.
inline constexpr Rect kStopRect{15, 442, 242, 33};
// The "keep the originals" check box: right of the stop button, in line with the progress line.
inline constexpr Rect kKeepOriginalsRect{265, 442, 320, 33};

inline constexpr int kMemoBottomMargin = kClientHeight - kMemoRect.Bottom();
inline constexpr int kRightMargin = kClientWidth - kMemoRect.Right();
inline constexpr int kStopBottomMargin = kClientHeight - kStopRect.Bottom();
// The window may get lower until the memo shows a few lines; narrower, the title would be cut.
inline constexpr int kMinMemoHeight = 100;
inline constexpr int kMinClientHeight = kClientHeight - kMemoRect.Height + kMinMemoHeight;

// Narrower than this the title no longer fits right of the buttons: it goes under them, and the
// progress line under it (a screen of 800 pixels, or 1024 at a scale factor above 1.25).
inline constexpr int kWideClientWidth = kTitleRect.Right() + kRightMargin;
// The narrowest window: the conversion buttons whole.
inline constexpr int kMinClientWidth = kToARect.Right() + kRightMargin;
// Under the buttons the parts stand this far apart, and the memo may get as low as two lines, so
// that the window fits a screen of 1024 × 768 at scale factor 2.
inline constexpr int kNarrowGap = 4;
inline constexpr int kNarrowMinMemoHeight = 30;
inline constexpr int kNarrowStopWidth = 228;
// The progress line as high as in a wide window, for the three lines of a summary; the stop
// button's row with gaps as narrow as the rest.
inline constexpr int kNarrowProgressHeight = kProgressRect.Height;
inline constexpr int kNarrowMemoBottomMargin = kNarrowGap + kStopRect.Height + kNarrowGap;

// Where the memo begins in a client area `width` wide, with the title `titleHeight` high when it
// stands under the buttons.
constexpr int MemoTopAt(int width, int titleHeight) {
  if (width >= kWideClientWidth)
    return kMemoRect.Top;
  return kSaveRect.Bottom() + 2 * kNarrowGap + titleHeight + kNarrowGap + kNarrowProgressHeight +
         kNarrowGap;
}

// The lowest client area that keeps every control whole at `width`.
constexpr int MinClientHeightAt(int width, int titleHeight) {
  if (width >= kWideClientWidth)
    return kMinClientHeight;
  return MemoTopAt(width, titleHeight) + kNarrowMinMemoHeight + kNarrowMemoBottomMargin;
}

// Where `control` stands in a client area of `width` × `height`; the title, when it stands under
// the buttons, is `titleHeight` high (as its toolkit wraps it at that width). Below the minimum
// size the controls are cut off at the edge rather than overlapping. At kWideClientWidth and
// wider the buttons and the title keep the places of the window's first size.
constexpr Rect PlaceOf(Control control, int width, int height, int titleHeight) {
  const int w = std::max(width, kMinClientWidth);
  const bool wide = w >= kWideClientWidth;
  const int h = std::max(height, MinClientHeightAt(w, titleHeight));
  const int fullWidth = w - kMemoRect.Left - kRightMargin;
  const int titleTop = kSaveRect.Bottom() + 2 * kNarrowGap;
  switch (control) {
    case Control::ToA:
      return kToARect;
    case Control::ToOld:
      return kToOldRect;
    case Control::Save:
      return kSaveRect;
    case Control::Title:
      if (wide)
        return kTitleRect;
      return {kMemoRect.Left, titleTop, fullWidth, titleHeight};
    case Control::Progress:
      if (wide)
        return {kProgressRect.Left, kProgressRect.Top, w - kProgressRect.Left - kRightMargin,
                kProgressRect.Height};
      return {kMemoRect.Left, titleTop + titleHeight + kNarrowGap, fullWidth,
              kNarrowProgressHeight};
    case Control::Memo: {
      const int top = MemoTopAt(w, titleHeight);
      return {kMemoRect.Left, top, fullWidth,
              h - top - (wide ? kMemoBottomMargin : kNarrowMemoBottomMargin)};
    }
    case Control::Stop:
      return {kStopRect.Left, h - (wide ? kStopBottomMargin : kNarrowGap) - kStopRect.Height,
              wide ? kStopRect.Width : kNarrowStopWidth, kStopRect.Height};
    case Control::KeepOriginals: {
      // Narrow, the stop button gives up its spare width, so that the box's caption fits.
      const int left =
          wide ? kKeepOriginalsRect.Left : kStopRect.Left + kNarrowStopWidth + kNarrowGap;
      return {left, h - (wide ? kStopBottomMargin : kNarrowGap) - kKeepOriginalsRect.Height,
              std::min(kKeepOriginalsRect.Width, w - left - kRightMargin),
              kKeepOriginalsRect.Height};
    }
  }
  return {};
}

// The same for a window never narrower than its first size (the Win32 window's).
constexpr Rect PlaceOf(Control control, int width, int height) {
  return PlaceOf(control, std::max(width, kClientWidth), height, kTitleRect.Height);
}

// What the window's frame adds on each side of its client area.
struct FrameWidths {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Where the window goes on a screen: the frame's outer corner, and the size of the client area.
struct WindowPlace {
  int Left = 0, Top = 0, ClientWidth = 0, ClientHeight = 0;
  constexpr bool operator==(const WindowPlace&) const = default;
};

// The window's first place, fitted into `workArea`: the screen less its task bars and panels.
// It stands at kLeft, kTop unless that would put part of it outside the work area; then it moves
// up or left, and when it is still too high the memo gets lower, down to the window's minimum
// size. A work area smaller even than that shows the window's top left corner: its buttons and
// title first.
constexpr WindowPlace FitToWorkArea(const Rect& workArea, const FrameWidths& frame) {
  const int roomHeight = workArea.Height - frame.Top - frame.Bottom;
  const int clientHeight = std::max(kMinClientHeight, std::min(kClientHeight, roomHeight));
  const int outerWidth = frame.Left + kClientWidth + frame.Right;
  const int outerHeight = frame.Top + clientHeight + frame.Bottom;
  const int left = std::max(workArea.Left, std::min(kLeft, workArea.Right() - outerWidth));
  const int top = std::max(workArea.Top, std::min(kTop, workArea.Bottom() - outerHeight));
  return {left, top, kClientWidth, clientHeight};
}

// The same for a window that may get narrower than its first size: on a work area narrower than
// it, the window is as wide as there is room (never below kMinClientWidth), and as high as its
// first size gives the memo, or as there is room. `titleHeightAt(width)` gives the title's height
// when it stands under the buttons of a client area `width` wide.
template <class TitleHeightAt>
constexpr WindowPlace FitToWorkArea(const Rect& workArea, const FrameWidths& frame,
                                    const TitleHeightAt& titleHeightAt) {
  const int roomWidth = workArea.Width - frame.Left - frame.Right;
  const int clientWidth = std::max(kMinClientWidth, std::min(kClientWidth, roomWidth));
  const int titleHeight =
      clientWidth >= kWideClientWidth ? kTitleRect.Height : titleHeightAt(clientWidth);
  const int roomHeight = workArea.Height - frame.Top - frame.Bottom;
  const int firstHeight =
      MemoTopAt(clientWidth, titleHeight) + kMemoRect.Height +
      (clientWidth >= kWideClientWidth ? kMemoBottomMargin : kNarrowMemoBottomMargin);
  const int clientHeight =
      std::max(MinClientHeightAt(clientWidth, titleHeight), std::min(firstHeight, roomHeight));
  const int outerWidth = frame.Left + clientWidth + frame.Right;
  const int outerHeight = frame.Top + clientHeight + frame.Bottom;
  const int left = std::max(workArea.Left, std::min(kLeft, workArea.Right() - outerWidth));
  const int top = std::max(workArea.Top, std::min(kTop, workArea.Bottom() - outerHeight));
  return {left, top, clientWidth, clientHeight};
}

}  // namespace tvx::window
