// Roaming folder on Windows: the known folder FOLDERID_RoamingAppData, kept as a wide path.
#include "platform/paths.hpp"

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <shlobj.h>
// clang-format on

#include <mutex>

namespace kvarnlo {
namespace {

std::mutex override_mutex;
std::optional<std::filesystem::path> override_folder;

}  // namespace

void set_roaming_folder_override(std::optional<std::filesystem::path> folder) {
  const std::lock_guard lock(override_mutex);
  override_folder = std::move(folder);
}

std::optional<std::filesystem::path> roaming_folder() {
  {
    const std::lock_guard lock(override_mutex);
    if (override_folder) return override_folder;
  }
  PWSTR raw = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(result) && raw) folder = std::filesystem::path(std::wstring(raw));
  ::CoTaskMemFree(raw);  // owed on failure too; null is fine
  return folder;
}

}  // namespace kvarnlo
