#include "ui/app_setup.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tvx::ui {

void SetUpApplication(QApplication& app) {
  // QSettings keeps the window's settings under these two names.
  QCoreApplication::setOrganizationName(kAppTitle);
  app.setApplicationName(kAppTitle);
  app.setApplicationDisplayName(kAppTitle);
  // A Wayland shell matches the window to its desktop entry, and so to its icon, by this name.
  QGuiApplication::setDesktopFileName(kDesktopId);
  QApplication::setWindowIcon(QIcon(kIconResource));

  // The window speaks Russian whatever the locale, so the file dialogs and message boxes Qt
  // draws itself should too. Without the translations installed they stay in English. The
  // default locale gives the file types' descriptions in Russian too.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  auto* translator = new QTranslator(&app);
  if (translator->load(QLocale(QLocale::Russian), "qtbase", "_",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }

  QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
  QFont::insertSubstitution("Times New Roman", "Liberation Serif");
  QFont::insertSubstitution("Courier New", "Liberation Mono");
}

}  // namespace tvx::ui
