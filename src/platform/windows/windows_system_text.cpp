#include <windows.h>

#include <string>

#include "base/system_text.h"

namespace tvx {

namespace {

// Built with base, which cannot see platform/windows/wide_text.h: the one conversion it needs.
std::string Utf8Of(const wchar_t* text, int length) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0)
    return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

}  // namespace

std::string SystemErrorText(int native) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(native), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (buffer != nullptr) {
    text = Utf8Of(buffer, static_cast<int>(length));
    ::LocalFree(buffer);
  }
  // The system's texts end in a line break, which a message in the middle of a line cannot keep.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (text.empty())
    text = "Unknown error";
  return text + " (error " + std::to_string(native) + ")";
}

}  // namespace tvx
