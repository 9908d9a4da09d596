// tvxtonew: the window that converts the sheet files of a folder tree. Takes no arguments but
// --help and --version, which print instead of opening the window.

#include <QApplication>

#include <cstdio>
#include <cstring>

#include "platform/heap_tuning.h"
#include "platform/posix/standard_descriptors.h"
#include "ui/app_setup.h"
#include "ui/main_window.h"
#include "ui/qt_settings.h"
#include "ui/qt_user_dialogs.h"

namespace {

constexpr const char* kHelp =
    "Usage: tvxtonew [--help | --version]\n"
    "\n"
    "Opens the TvxToNew window, which converts every .TVX sheet file in a folder and\n"
    "all folders below it to format A or back, in place, and shows the protocol.\n"
    "tvxconv(1) does the same from the command line.\n"
    "\n"
    "  -h, --help     print this text\n"
    "  -V, --version  print the version\n";

// The text an argument asks for instead of the window, or null when it asks for the window.
const char* PrintedInstead(const char* arg) {
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
    return kHelp;
  if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0)
    return "tvxtonew " TVX_VERSION "\n";
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (!tvx::OpenStandardDescriptors())
    return 1;
  for (int i = 1; i < argc; ++i) {
    if (const char* text = PrintedInstead(argv[i])) {
      // Only counts once written: a full disk must not pass for success.
      return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  tvx::KeepFreedMemoryForReuse();
  QApplication app(argc, argv);
  tvx::ui::SetUpApplication(app);
  tvx::ui::QtUserDialogs dialogs;
  tvx::ui::QtSettings settings;
  tvx::ui::MainWindow window(dialogs, tvx::ui::MakePlatformTools, &settings);
  dialogs.SetParent(&window);
  dialogs.SetKeepVisible(window.Summary());
  window.show();
  return QApplication::exec();
}
