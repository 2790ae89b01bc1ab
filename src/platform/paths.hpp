// Where per-user application data and disposable copies live on this platform.
#pragma once

#include <filesystem>
#include <optional>

namespace kvarnlo {

/// The user's roaming application-data folder, or nothing when it cannot be determined.
std::optional<std::filesystem::path> roaming_folder();

/// The system's own answer for the roaming folder, ignoring any override.
std::optional<std::filesystem::path> system_roaming_folder();

/// Test seam: while set, roaming_folder() answers this folder instead of asking the system.
void set_roaming_folder_override(std::optional<std::filesystem::path> folder);

/// The user's folder for disposable data that stays on this machine (never roams), or nothing
/// when it cannot be determined.
std::optional<std::filesystem::path> cache_folder();

/// The system's own answer for the cache folder, ignoring any override.
std::optional<std::filesystem::path> system_cache_folder();

/// Test seam: while set, cache_folder() answers this folder instead of asking the system.
void set_cache_folder_override(std::optional<std::filesystem::path> folder);

}  // namespace kvarnlo
