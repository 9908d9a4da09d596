// The window's place on screens of every size, and its controls at every size of the window.

#include "window/window_layout.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <utility>

namespace tvx::window {
namespace {

constexpr FrameWidths kFrame{1, 30, 1, 1};

TEST(WindowLayoutTest, WindowFitsTheWorkAreaByMovingThenByMakingTheMemoLower) {
  struct Case {
    const char* screen;
    Rect workArea;
    WindowPlace expected;
  };
  const Case cases[] = {
      {"1920x1080", {0, 0, 1920, 1040}, {97, 165, 830, 486}},
      // 1366x768 at scale 1.25, a panel of 30 pixels below: the window moves up.
      {"1366x768 at 1.25", {0, 0, 1093, 584}, {97, 67, 830, 486}},
      // 1600x1000 at 1.5 without a panel: up until its bottom is on the screen.
      {"1600x1000 at 1.5", {0, 0, 1067, 667}, {97, 150, 830, 486}},
      // A panel on top: the window stays below it.
      {"panel on top", {0, 200, 1920, 880}, {97, 200, 830, 486}},
      // Too low for the whole window: the memo gives up what is missing.
      {"1024x400", {0, 0, 1024, 400}, {97, 0, 830, 369}},
      // Too narrow: the window moves left as far as the work area goes.
      {"900 wide", {0, 0, 900, 1000}, {68, 165, 830, 486}},
      // Smaller than the window's minimum: its top left corner shows, with every button.
      {"640x300", {0, 0, 640, 300}, {0, 0, 830, kMinClientHeight}},
      // A second screen right of the first.
      {"second screen", {1920, 0, 1280, 1024}, {1920, 165, 830, 486}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    const WindowPlace place = FitToWorkArea(c.workArea, kFrame);
    EXPECT_EQ(place, c.expected);
    if (c.workArea.Width >= 832 && c.workArea.Height >= kMinClientHeight + 31) {
      EXPECT_GE(place.Left, c.workArea.Left);
      EXPECT_GE(place.Top, c.workArea.Top);
      EXPECT_LE(place.Left + 1 + place.ClientWidth + 1, c.workArea.Right());
      EXPECT_LE(place.Top + 30 + place.ClientHeight + 1, c.workArea.Bottom());
    }
  }
}

TEST(WindowLayoutTest, ControlsStayWholeAndApartAtEverySize) {
  const Control controls[] = {Control::ToA,      Control::ToOld,        Control::Save,
                              Control::Progress, Control::Title,        Control::Memo,
                              Control::Stop,     Control::KeepOriginals};
  for (const auto& [width, height] :
       {std::pair{kClientWidth, kClientHeight}, std::pair{kClientWidth, kMinClientHeight},
        std::pair{kClientWidth, 369}, std::pair{1200, 900}}) {
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    for (std::size_t i = 0; i < std::size(controls); ++i) {
      const Rect a = PlaceOf(controls[i], width, height);
      EXPECT_GE(a.Left, 0);
      EXPECT_GE(a.Top, 0);
      EXPECT_LE(a.Right(), width);
      EXPECT_LE(a.Bottom(), height);
      for (std::size_t j = i + 1; j < std::size(controls); ++j) {
        const Rect b = PlaceOf(controls[j], width, height);
        const bool apart = a.Right() <= b.Left || b.Right() <= a.Left || a.Bottom() <= b.Top ||
                           b.Bottom() <= a.Top;
        EXPECT_TRUE(apart) << i << " " << j;
      }
    }
    // The check box stands in line with the stop button, the buttons keep their height.
    EXPECT_EQ(PlaceOf(Control::KeepOriginals, width, height).Top,
              PlaceOf(Control::Stop, width, height).Top);
    for (const Control button : {Control::ToA, Control::ToOld, Control::Save, Control::Stop})
      EXPECT_EQ(PlaceOf(button, width, height).Height, 33);
  }
}

// Narrower than the title's right edge the title goes under the buttons, the progress line under
// it; at every width and least height the controls stay whole and apart, and the window fits
// 800 × 600 and 1024 × 768 at scale factors up to 2.
TEST(WindowLayoutTest, NarrowWindowPutsTheTitleUnderTheButtons) {
  constexpr int kTitle = 69;  // three lines of the title
  const auto title = [](int) { return kTitle; };
  const Control controls[] = {Control::ToA,      Control::ToOld,        Control::Save,
                              Control::Progress, Control::Title,        Control::Memo,
                              Control::Stop,     Control::KeepOriginals};
  for (const int width : {kMinClientWidth, 504, 681, kWideClientWidth - 1, kWideClientWidth}) {
    const int height = MinClientHeightAt(width, kTitle);
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    for (std::size_t i = 0; i < std::size(controls); ++i) {
      const Rect a = PlaceOf(controls[i], width, height, kTitle);
      EXPECT_GE(a.Left, 0);
      EXPECT_LE(a.Right(), width);
      EXPECT_LE(a.Bottom(), height);
      for (std::size_t j = i + 1; j < std::size(controls); ++j) {
        const Rect b = PlaceOf(controls[j], width, height, kTitle);
        EXPECT_TRUE(a.Right() <= b.Left || b.Right() <= a.Left || a.Bottom() <= b.Top ||
                    b.Bottom() <= a.Top)
            << i << " " << j;
      }
    }
    const bool wide = width >= kWideClientWidth;
    EXPECT_EQ(PlaceOf(Control::Title, width, height, kTitle) == kTitleRect, wide);
  }
  // At its first width nothing moves, whatever the title would need under the buttons.
  for (const Control control : controls) {
    EXPECT_EQ(PlaceOf(control, kClientWidth, kClientHeight, 500),
              PlaceOf(control, kClientWidth, kClientHeight));
  }
  struct Case {
    const char* screen;
    Rect workArea;
    WindowPlace expected;
  };
  const Case cases[] = {
      {"800x600", {0, 0, 800, 600}, {0, 83, 798, 486}},
      {"1024x768 at 1.25", {0, 0, 819, 614}, {0, 97, 817, 486}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    const WindowPlace place = FitToWorkArea(c.workArea, kFrame, title);
    EXPECT_EQ(place, c.expected);
    EXPECT_LE(place.Left + 1 + place.ClientWidth + 1, c.workArea.Right());
    EXPECT_LE(place.Top + 30 + place.ClientHeight + 1, c.workArea.Bottom());
  }
  // At scale factor 2 a frame is half as many of the window's pixels: a title bar of 30 screen
  // pixels is 15 of them.
  const WindowPlace twice = FitToWorkArea({0, 0, 512, 384}, {1, 15, 1, 1}, title);
  EXPECT_EQ(twice.ClientWidth, 510);
  EXPECT_LE(twice.Top + 15 + twice.ClientHeight + 1, 384);
}

}  // namespace
}  // namespace tvx::window
