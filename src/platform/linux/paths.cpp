// Roaming folder on Linux: the XDG config folder; the cache folder: the XDG cache folder.
#include "platform/paths.hpp"

#include <cstdlib>

namespace kvarnlo {

std::optional<std::filesystem::path> system_roaming_folder() {
  // The XDG rules ignore a relative XDG_CONFIG_HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
    return std::filesystem::path(home) / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> system_cache_folder() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
    return std::filesystem::path(home) / ".cache";
  return std::nullopt;
}

}  // namespace kvarnlo
