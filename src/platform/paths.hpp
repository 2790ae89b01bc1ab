// Where per-user application data lives on this platform.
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

}  // namespace kvarnlo
