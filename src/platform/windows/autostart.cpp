// The log-on entry on Windows: a string value under the user's Run key. The Task Manager's
// start-up tab switches such an entry off with a value of its own under StartupApproved\Run;
// an entry switched off there counts as none, and writing ours switches it on again.
#include "platform/autostart.hpp"

#include <windows.h>

#include <vector>

#include "platform/windows/wide.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

constexpr wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t APPROVED_KEY[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

/// The system's own wording for an error code, without the line break it ends with.
std::string system_message(LSTATUS code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message =
      n && text ? std::wstring(text, n) : widen(fill(TR("fel {n}"), {{"n", std::to_string(code)}}));
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  return narrow(message);
}

/// True when the Task Manager (or Settings → Apps → Startup) has switched the entry off: the
/// first byte of its StartupApproved value is odd.
bool switched_off(const std::wstring& name) {
  BYTE data[16] = {};
  DWORD size = sizeof data;
  const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, APPROVED_KEY, name.c_str(),
                                        RRF_RT_REG_BINARY, nullptr, data, &size);
  return status == ERROR_SUCCESS && size >= 1 && (data[0] & 1) != 0;
}

LSTATUS delete_value(const wchar_t* subkey, const std::wstring& name) {
  HKEY key = nullptr;
  LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, subkey, 0, KEY_SET_VALUE, &key);
  if (status == ERROR_SUCCESS) {
    status = ::RegDeleteValueW(key, name.c_str());
    ::RegCloseKey(key);
  }
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

}  // namespace

LogonEntryKind logon_entry_kind() { return LogonEntryKind::WindowsRun; }

Result<std::optional<std::string>> read_logon_entry(const std::string& name) {
  const std::wstring value = widen(name);
  constexpr DWORD TEXT_TYPES = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  for (int attempt = 0; attempt < 3; ++attempt) {  // the value may grow between the two calls
    DWORD size = 0;
    LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, value.c_str(), TEXT_TYPES, nullptr,
                                    nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
    if (status != ERROR_SUCCESS)
      return fail(fill(TR("Windows-registret kunde inte läsas ({error})"),
                       {{"error", system_message(status)}}));
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = ::RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, value.c_str(), TEXT_TYPES, nullptr,
                            text.data(), &size);
    if (status == ERROR_MORE_DATA) continue;
    if (status == ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
    if (status != ERROR_SUCCESS)
      return fail(fill(TR("Windows-registret kunde inte läsas ({error})"),
                       {{"error", system_message(status)}}));
    if (switched_off(value)) return std::optional<std::string>();
    return std::optional(narrow(text.data()));
  }
  return fail(TR("Windows-registret kunde inte läsas (värdet ändrades hela tiden)"));
}

Result<void> write_logon_entry(const std::string& name, const std::string& text) {
  const std::wstring value = widen(name);
  const std::wstring data = widen(text);
  HKEY key = nullptr;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    status =
        ::RegSetValueExW(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                         static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }
  if (status != ERROR_SUCCESS)
    return fail(fill(TR("Windows-registret kunde inte skrivas ({error})"),
                     {{"error", system_message(status)}}));
  // Ticked here means on: a switch-off from the Task Manager would keep it from running.
  delete_value(APPROVED_KEY, value);
  return {};
}

Result<void> remove_logon_entry(const std::string& name) {
  const std::wstring value = widen(name);
  if (const LSTATUS status = delete_value(RUN_KEY, value); status != ERROR_SUCCESS)
    return fail(fill(TR("Windows-registret kunde inte ändras ({error})"),
                     {{"error", system_message(status)}}));
  delete_value(APPROVED_KEY, value);  // nothing left behind in the start-up tab
  return {};
}

Result<std::filesystem::path> running_program() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return fail(TR("programmets sökväg kunde inte läsas"));
    if (n < path.size()) return std::filesystem::path(std::wstring(path.data(), n));
    if (path.size() >= 32768) return fail(TR("programmets sökväg är för lång"));
    path.resize(path.size() * 2);
  }
}

}  // namespace kvarnlo
