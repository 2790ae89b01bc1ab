// Settings store: whole-file read at start, atomic whole-file replace at each save point.
#include "settings/store.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/paths.hpp"

namespace kvarnlo {

std::filesystem::path settings_path() {
  const std::filesystem::path folder = roaming_folder().value_or(".") / "Kvarnlo";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder / "settings.json";
}

namespace {

Settings load_settings_from(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return Settings{};
  std::ifstream in(file, std::ios::binary);
  if (!in) return Settings{};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return Settings{};
  const std::string text = std::move(buffer).str();
  auto settings = settings_from_json(text);
  if (settings) return std::move(*settings);
  if (text.empty()) return Settings{};  // nothing worth keeping
  // Keep what the user had: the next save point replaces the file within seconds.
  std::filesystem::path kept = file;
  kept += ".rejected";
  replace_file_atomically(kept, text);
  return Settings{};
}

}  // namespace

Settings load_settings() { return load_settings_from(settings_path()); }

void save_settings(const Settings& settings) {
  thread_local std::string text;  // reused: a save with 100,000 seen ids is 1.6 MB
  settings_to_json(settings, text);
  replace_file_atomically(settings_path(), text);
}

}  // namespace kvarnlo
