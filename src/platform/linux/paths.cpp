// Roaming folder on Linux: the XDG config folder.
#include "platform/paths.hpp"

#include <cstdlib>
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
  // The XDG rules ignore a relative XDG_CONFIG_HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
    return std::filesystem::path(home) / ".config";
  return std::nullopt;
}

}  // namespace kvarnlo
