// tvxtonew: the window that converts the sheet files of a folder tree. Takes no arguments but
// --help and --version, which print instead of opening the window.

#include <QApplication>

#include <libintl.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/heap_tuning.h"
#include "platform/posix/standard_descriptors.h"
#include "ui/app_setup.h"
#include "ui/main_window.h"
#include "ui/qt_settings.h"
#include "ui/qt_user_dialogs.h"

namespace {

// The texts printed instead of the window, in the user's language: the catalogue of the domain
// "tvxtonew", where the package installs it or where TVX_LOCALE_DIR says (the build tree's).
const char* Translated(const char* text) {
  return ::dgettext("tvxtonew", text);
}

void UseUserLanguage() {
  std::setlocale(LC_MESSAGES, "");
  const char* localeDir = std::getenv("TVX_LOCALE_DIR");
  ::bindtextdomain("tvxtonew", localeDir != nullptr && *localeDir != '\0'
                                   ? localeDir
                                   : TVX_INSTALLED_LOCALE_DIR);
  ::bind_textdomain_codeset("tvxtonew", "UTF-8");
}

// The text an argument asks for instead of the window, or empty when it asks for the window.
std::string PrintedInstead(const char* arg) {
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
    return Translated(
        "Usage: tvxtonew [--help | --version]\n"
        "\n"
        "Opens the TvxToNew window, which converts every .TVX sheet file in a folder and\n"
        "all folders below it to format A or back, in place, and shows the protocol.\n"
        "tvxconv(1) does the same from the command line.\n"
        "\n"
        "  -h, --help     print this text\n"
        "  -V, --version  print the version\n"
        "\n"
        "Report bugs to: <tvxtonew@users.noreply.invalid>\n");
  }
  if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
    return std::string("tvxtonew (TvxToNew) " TVX_VERSION
                       "\n"
                       "Copyright (C) 2026 TvxToNew developers.\n") +
           Translated(
               "License: all rights reserved; you may use, copy, modify or distribute this\n"
               "program only under the terms agreed with the TvxToNew developers.\n") +
           "\n" + Translated("Written by the TvxToNew developers.\n");
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (!tvx::OpenStandardDescriptors())
    return 1;
  UseUserLanguage();
  for (int i = 1; i < argc; ++i) {
    if (const std::string text = PrintedInstead(argv[i]); !text.empty()) {
      // Only counts once written: a full disk must not pass for success.
      return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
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
