#pragma once
// What the program sets up before it makes its window: the application title, icon and desktop
// entry name, Qt's own texts in Russian, and the fonts that stand in for the window's Windows
// fonts.

class QApplication;

namespace tvx::ui {

inline constexpr const char* kAppTitle = "TvxToNew";
// The desktop entry's name without ".desktop"; also the AppStream id.
inline constexpr const char* kDesktopId = "io.github.tvxtonew.tvxtonew";
// The window icon, compiled in from data/tvxtonew.svg.
inline constexpr const char* kIconResource = ":/icons/tvxtonew.svg";

// Sets the organisation and application names (both the title, for QSettings), the application
// title, the window icon, the desktop entry name, Qt's Russian translation (when installed) and the
// font stand-ins: the metric-compatible Liberation fonts for "Times New Roman" and "Courier New",
// and Liberation Sans for "MS Sans Serif" (fontconfig would otherwise pick a far wider face that
// cuts the button captions).
void SetUpApplication(QApplication& app);

}  // namespace tvx::ui
