// Where the settings file lives, and loading and saving it without ever interrupting the user.
#pragma once

#include <filesystem>

#include "settings/settings.hpp"

namespace kvarnlo {

/// <roaming folder>/Kvarnlo/settings.json ("." when there is no roaming folder). Creates the
/// folder; errors doing so are ignored.
std::filesystem::path settings_path();

/// The stored record, or the default record on any problem. A file that exists but is rejected
/// is copied to settings.json.rejected first, so the next save cannot destroy its favourites.
Settings load_settings();

/// Replaces the file atomically with the record. Failures are silently dropped.
void save_settings(const Settings& settings);

}  // namespace kvarnlo
