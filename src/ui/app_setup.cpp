#include "ui/app_setup.h"

#include <QApplication>
#include <QFont>

namespace tvx::ui {

void SetUpApplication(QApplication& app) {
  app.setApplicationName(kAppTitle);
  app.setApplicationDisplayName(kAppTitle);
  QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
  QFont::insertSubstitution("Times New Roman", "Liberation Serif");
  QFont::insertSubstitution("Courier New", "Liberation Mono");
}

}  // namespace tvx::ui
