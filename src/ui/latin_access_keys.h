#pragma once
// Access keys that answer with a Latin keyboard layout too: the captions mark Cyrillic letters,
// which Qt matches only while a Russian layout is active.

#include <initializer_list>

class QAbstractButton;
class QWidget;

namespace tvx::ui {

// For each button whose caption marks a Cyrillic letter, Alt with the Latin letter on the same
// key presses it while `owner`'s window is active.
void AnswerLatinAccessKeys(QWidget* owner, std::initializer_list<QAbstractButton*> buttons);

}  // namespace tvx::ui
