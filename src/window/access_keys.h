#pragma once
// The window's access keys are Cyrillic letters ("&" before them in the captions), which a
// toolkit matches only while a Russian keyboard layout is active. With a Latin layout the same
// physical key gives a Latin letter; this table gives it, for the standard Russian layout
// (ЙЦУКЕН) over the US one (QWERTY), so that Alt with that letter presses the button as well.

#include <string_view>

namespace tvx::window {

// The Latin capital on the key that carries `letter` (UTF-8, either case) in the Russian layout;
// 0 for a letter not on a key of its own there, or not Cyrillic.
constexpr char LatinKeyOf(std::string_view letter) {
  struct Key {
    std::string_view Upper, Lower;
    char Latin;
  };
  constexpr Key kKeys[] = {
      {"Й", "й", 'Q'}, {"Ц", "ц", 'W'}, {"У", "у", 'E'}, {"К", "к", 'R'}, {"Е", "е", 'T'},
      {"Н", "н", 'Y'}, {"Г", "г", 'U'}, {"Ш", "ш", 'I'}, {"Щ", "щ", 'O'}, {"З", "з", 'P'},
      {"Ф", "ф", 'A'}, {"Ы", "ы", 'S'}, {"В", "в", 'D'}, {"А", "а", 'F'}, {"П", "п", 'G'},
      {"Р", "р", 'H'}, {"О", "о", 'J'}, {"Л", "л", 'K'}, {"Д", "д", 'L'}, {"Я", "я", 'Z'},
      {"Ч", "ч", 'X'}, {"С", "с", 'C'}, {"М", "м", 'V'}, {"И", "и", 'B'}, {"Т", "т", 'N'},
      {"Ь", "ь", 'M'},
  };
  for (const Key& key : kKeys) {
    if (letter == key.Upper || letter == key.Lower)
      return key.Latin;
  }
  return 0;
}

// The letter after the "&" of `caption` (UTF-8), empty when it has none.
constexpr std::string_view AccessLetterOf(std::string_view caption) {
  const std::size_t amp = caption.find('&');
  if (amp == std::string_view::npos || amp + 1 >= caption.size())
    return {};
  const auto lead = static_cast<unsigned char>(caption[amp + 1]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return caption.substr(amp + 1, length);
}

}  // namespace tvx::window
