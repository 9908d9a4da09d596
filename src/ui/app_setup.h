#pragma once
// What the program sets up before it makes its window: the application title and the fonts that
// stand in for the window's Windows fonts.

class QApplication;

namespace tvx::ui {

inline constexpr const char* kAppTitle = "TvxToNew";

// Sets the application title and the font stand-ins: the metric-compatible Liberation fonts for
// "Times New Roman" and "Courier New", and Liberation Sans for "MS Sans Serif" (fontconfig would
// otherwise pick a far wider face that cuts the button captions).
void SetUpApplication(QApplication& app);

}  // namespace tvx::ui
