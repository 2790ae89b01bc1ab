// Roaming folder on Windows: the known folder FOLDERID_RoamingAppData, kept as a wide path.
#include "platform/paths.hpp"

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <shlobj.h>
// clang-format on

namespace kvarnlo {

std::optional<std::filesystem::path> system_roaming_folder() {
  PWSTR raw = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(result) && raw) folder = std::filesystem::path(std::wstring(raw));
  ::CoTaskMemFree(raw);  // owed on failure too; null is fine
  return folder;
}

}  // namespace kvarnlo
