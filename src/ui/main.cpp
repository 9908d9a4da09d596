// tvxtonew: the window that converts the sheet files of a folder tree. Takes no arguments.

#include <QApplication>

#include "platform/heap_tuning.h"
#include "platform/standard_descriptors.h"
#include "ui/app_setup.h"
#include "ui/main_window.h"
#include "ui/qt_user_dialogs.h"

int main(int argc, char** argv) {
  if (!tvx::OpenStandardDescriptors())
    return 1;
  tvx::KeepFreedMemoryForReuse();
  QApplication app(argc, argv);
  tvx::ui::SetUpApplication(app);
  tvx::ui::QtUserDialogs dialogs;
  tvx::ui::MainWindow window(dialogs, tvx::ui::MakePlatformTools);
  dialogs.SetParent(&window);
  window.show();
  return QApplication::exec();
}
