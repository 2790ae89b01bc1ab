// Roaming and cache folders on Windows: the known folders FOLDERID_RoamingAppData and
// FOLDERID_LocalAppData (which does not roam), kept as wide paths.
#include "platform/paths.hpp"

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <shlobj.h>
// clang-format on

namespace kvarnlo {

namespace {

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR raw = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(result) && raw) folder = std::filesystem::path(std::wstring(raw));
  ::CoTaskMemFree(raw);  // owed on failure too; null is fine
  return folder;
}

}  // namespace

std::optional<std::filesystem::path> system_roaming_folder() {
  return known_folder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> system_cache_folder() {
  return known_folder(FOLDERID_LocalAppData);
}

}  // namespace kvarnlo
