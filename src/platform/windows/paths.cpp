// Roaming and cache folders on Windows: the known folders FOLDERID_RoamingAppData and
// FOLDERID_LocalAppData (which does not roam), kept as wide paths.
#include "platform/paths.hpp"

#include "platform/windows/known_folder.hpp"

namespace kvarnlo {

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR raw = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(result) && raw) folder = std::filesystem::path(std::wstring(raw));
  ::CoTaskMemFree(raw);  // owed on failure too; null is fine
  return folder;
}

std::optional<std::filesystem::path> system_roaming_folder() {
  return known_folder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> system_cache_folder() {
  return known_folder(FOLDERID_LocalAppData);
}

}  // namespace kvarnlo
