#include <locale.h>

#include <cstring>
#include <string>

#include "base/system_text.h"

namespace tvx {

namespace {

// The user's locale for messages and their characters, as the environment names it, without
// touching the process's own (its numbers stay C); the C locale when none is set or installed.
class MessageLocale {
 public:
  MessageLocale() : locale_(::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", locale_t{})) {
    if (locale_ == locale_t{})
      locale_ = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "C", locale_t{});
  }
  ~MessageLocale() {
    if (locale_ != locale_t{})
      ::freelocale(locale_);
  }
  MessageLocale(const MessageLocale&) = delete;
  MessageLocale& operator=(const MessageLocale&) = delete;

  locale_t Get() const { return locale_; }

 private:
  locale_t locale_;
};

}  // namespace

std::string SystemErrorText(int native) {
  const MessageLocale locale;
  // strerror_l, unlike strerror, is safe on the run's threads.
  const std::string text = locale.Get() != locale_t{} ? ::strerror_l(native, locale.Get())
                                                      : "Unknown error " + std::to_string(native);
  return text + " (errno " + std::to_string(native) + ")";
}

}  // namespace tvx
