#include "ui/latin_access_keys.h"

#include <QAbstractButton>
#include <QShortcut>
#include <string_view>

#include "window/access_keys.h"

namespace tvx::ui {

void AnswerLatinAccessKeys(QWidget* owner, std::initializer_list<QAbstractButton*> buttons) {
  for (QAbstractButton* button : buttons) {
    const QByteArray caption = button->text().toUtf8();
    const char latin = window::LatinKeyOf(
        window::AccessLetterOf(std::string_view(caption.constData(), caption.size())));
    if (latin == 0)
      continue;
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(latin)), owner);
    const auto press = [button] {
      if (button->isEnabled() && button->isVisible())
        button->animateClick();
    };
    QObject::connect(shortcut, &QShortcut::activated, button, press);
    // Where the platform also matches the Latin key to the Cyrillic letter, both come as one
    // press: a button that shows itself pressed clicks once.
    QObject::connect(shortcut, &QShortcut::activatedAmbiguously, button, press);
  }
}

}  // namespace tvx::ui
