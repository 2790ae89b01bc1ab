// The test seams of the roaming and cache folders, shared by every system; the system's own answer
// is per platform.
#include "platform/paths.hpp"

#include <mutex>

namespace kvarnlo {
namespace {

std::mutex override_mutex;
std::optional<std::filesystem::path> override_folder;
std::optional<std::filesystem::path> override_cache;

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
  return system_roaming_folder();
}

void set_cache_folder_override(std::optional<std::filesystem::path> folder) {
  const std::lock_guard lock(override_mutex);
  override_cache = std::move(folder);
}

std::optional<std::filesystem::path> cache_folder() {
  {
    const std::lock_guard lock(override_mutex);
    if (override_cache) return override_cache;
  }
  return system_cache_folder();
}

}  // namespace kvarnlo
