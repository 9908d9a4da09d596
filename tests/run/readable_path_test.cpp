#include "run/readable_path.h"

#include <gtest/gtest.h>

#include <string>

#include "run/protocol_event.h"
#include "run/protocol_file.h"
#include "run/protocol_lines.h"

namespace tvx {
namespace {

ProtocolEvent Numbered(std::string path) {
  ProtocolEvent event = ProtocolEvent::Of(ProtocolEvent::Kind::Converted, std::move(path));
  event.Number = 1;
  return event;
}

ProtocolEvent Adjusted(std::string path, std::string letters) {
  ProtocolEvent event = ProtocolEvent::Of(ProtocolEvent::Kind::Adjusted, std::move(path));
  event.Letters = std::move(letters);
  return event;
}

// The window's lines: each name of an event's path that is not UTF-8 is read as code page 1251,
// the line's own text never, and saving the protocol gives back the name's bytes.
TEST(ReadablePath, ReadsNamesThatAreNotUtf8AsCodePage1251) {
  using Kind = ProtocolEvent::Kind;
  // Схема, Тёма (whose "Тё" happens to be a valid UTF-8 pair), Лист, Архив in code page 1251.
  const std::string schema = "\xD1\xF5\xE5\xEC\xE0";
  const std::string tyoma = "\xD2\xB8\xEC\xE0";
  const std::string list = "\xCB\xE8\xF1\xF2";
  const std::string archive = "\xC0\xF0\xF5\xE8\xE2";
  struct Case {
    const char* name;
    ProtocolEvent event;
    std::string text;
    std::string saved;  // the text in code page 1251, as the protocol file holds it
  };
  const Case cases[] = {
      {"valid UTF-8 as it is", Numbered("/дом/Схема.tvx"), "1. /дом/Схема.tvx",
       "1. /\xE4\xEE\xEC/" + schema + ".tvx"},
      {"numbered line", Numbered("/tree/" + schema + ".tvx"), "1. /tree/Схема.tvx",
       "1. /tree/" + schema + ".tvx"},
      {"a valid pair inside the name", Numbered("/t/" + tyoma + ".TVX"), "1. /t/Тёма.TVX",
       "1. /t/" + tyoma + ".TVX"},
      {"UTF-8 folder, old name", Numbered("/Архив/" + list + ".tvx"), "1. /Архив/Лист.tvx",
       "1. /" + archive + "/" + list + ".tvx"},
      {"old folder and name, the run's text after it",
       Adjusted("/" + archive + "/" + list + ".tvx", "C"),
       "/Архив/Лист.tvx - С преобразованием данных. Kod=C",
       "/" + archive + "/" + list + ".tvx - \xD1 " + Utf8ToCp1251("преобразованием данных") +
           ". Kod=C"},
      {"a dash inside the name",
       ProtocolEvent::Of(Kind::Broken, "/" + schema + " - " + list + ".tvx"),
       "/Схема - Лист.tvx - нарушена структура",
       "/" + schema + " - " + list + ".tvx - " + Utf8ToCp1251("нарушена структура")},
      {"unassigned byte", Numbered("/a\x98" + list + ".tvx"), "1. /a\xC2\x98Лист.tvx",
       "1. /a\x98" + list + ".tvx"},
      {"broken UTF-8 at the very end", Numbered("/x/\xD0"), "1. /x/Р", "1. /x/\xD0"},
      {"a name that reads like a line's text",
       ProtocolEvent::Of(Kind::NotSheet, "/" + list + " - " + Utf8ToCp1251("нарушена") + ".tvx"),
       "/Лист - нарушена.tvx - файл не и.с. TALVIR",
       "/" + list + " - " + Utf8ToCp1251("нарушена") + ".tvx - " +
           Utf8ToCp1251("файл не и.с. TALVIR")},
  };
  for (const Case& c : cases) {
    const std::string text = ProtocolLine(c.event, ReadablePath);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(Utf8ToCp1251(text), c.saved) << c.name;
  }
}

}  // namespace
}  // namespace tvx
