/*
 * Keeps each setting as one registry value of the current user, under the key given to the object,
 * and converts between the callers' UTF-8 and the registry's UTF-16. A load that fails for any
 * reason, a missing value included, gives the default: no folder, or false. A save that cannot
 * open the key returns without telling the caller. Nothing is cached, so each load reads the
 * registry afresh.
 */
#include "winui/registry_settings.h"

#include <windows.h>

#include <vector>

#include "platform/windows/wide_text.h"

namespace tvx::ui {

namespace {

constexpr const wchar_t* kLastFolderValue = L"LastFolder";
constexpr const wchar_t* kKeepOriginalsValue = L"KeepOriginals";

}  // namespace

std::optional<std::string> RegistrySettings::LoadLastFolder() {
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), kLastFolderValue, RRF_RT_REG_SZ, nullptr,
                     nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  // The first call asked only for the size in bytes. One spare element is added and stays zero: 10
  // bytes make 10 / 2 + 1 = 6 elements.
  std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), kLastFolderValue, RRF_RT_REG_SZ, nullptr,
                     text.data(), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  return Utf8FromWide(text.data());
}

void RegistrySettings::SaveLastFolder(const std::string& folder) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  // REG_SZ data has to count its ending zero, hence size() + 1 below.
  const std::wstring text = WideFromUtf8(folder);
  ::RegSetValueExW(key, kLastFolderValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

bool RegistrySettings::LoadKeepOriginals() {
  DWORD value = 0;
  DWORD bytes = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), kKeepOriginalsValue, RRF_RT_REG_DWORD,
                     nullptr, &value, &bytes) != ERROR_SUCCESS)
    return false;
  return value != 0;
}

void RegistrySettings::SaveKeepOriginals(bool keep) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  const DWORD value = keep ? 1 : 0;
  ::RegSetValueExW(key, kKeepOriginalsValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
  ::RegCloseKey(key);
}

}  // namespace tvx::ui
