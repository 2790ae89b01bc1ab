// The files of the roaming folder as the store holds them: the settings, the hidden list, the
// watched searches and the preferences, each a name, its rules, its reader and its writer.
#include "settings/store.hpp"

#include <utility>

#include "platform/paths.hpp"

namespace kvarnlo {
namespace {

using Damaged = FileRules::Damaged;

// A rejected settings file is copied aside at load; one that cannot be read is never replaced.
constexpr StoredFile<Settings> SETTINGS_FILE{
    "settings.json", {.damaged = Damaged::copied}, settings_from_json, settings_to_json};
// A damaged list is moved aside by the first save: the hidden list's over any earlier copy.
constexpr StoredFile<HiddenList> HIDDEN_FILE{"hidden.json",
                                             {.numbered = false, .size_limit = HIDDEN_FILE_LIMIT},
                                             hidden_from_json,
                                             hidden_to_json};
constexpr StoredFile<SavedSearchList> SEARCHES_FILE{"searches.json",
                                                    {.size_limit = SAVED_SEARCHES_FILE_LIMIT},
                                                    saved_searches_from_json,
                                                    saved_searches_to_json};
constexpr StoredFile<Preferences> PREFERENCES_FILE{"preferences.json",
                                                   {.size_limit = PREFERENCES_FILE_LIMIT},
                                                   preferences_from_json,
                                                   preferences_to_json};

/// The folder of the settings file, without touching the disk.
std::filesystem::path settings_folder() { return roaming_folder().value_or(".") / "Kvarnlo"; }

/// The file's place in the settings folder, which is created.
template <class T>
std::filesystem::path path_of(const StoredFile<T>& kind) {
  const std::filesystem::path folder = settings_folder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder / kind.name;
}

/// Saves on the calling thread to the file's place, found here.
template <class T>
void save_here(const StoredFile<T>& kind, const T& record) {
  save_file(kind, settings_folder() / kind.name, record);
}

/// Hands the record to the writer; the place is found here, since the environment is read on this
/// thread.
template <class T>
void queue_here(FileWriter& writer, const StoredFile<T>& kind, T record) {
  queue_file_save(writer, kind, settings_folder() / kind.name, std::move(record));
}

}  // namespace

std::filesystem::path settings_path() { return path_of(SETTINGS_FILE); }

std::filesystem::path hidden_path() { return path_of(HIDDEN_FILE); }

std::filesystem::path searches_path() { return path_of(SEARCHES_FILE); }

std::filesystem::path preferences_path() { return path_of(PREFERENCES_FILE); }

LoadedSettings load_settings_for_run() {
  LoadedFile<Settings> loaded = load_file(SETTINGS_FILE, settings_path());
  return {std::move(loaded.record), loaded.file == FileState::unreadable};
}

Settings load_settings() { return load_settings_for_run().settings; }

void save_settings(const Settings& settings) { save_here(SETTINGS_FILE, settings); }

LoadedHidden load_hidden_for_run() {
  LoadedFile<HiddenList> loaded = load_file(HIDDEN_FILE, hidden_path());
  return {std::move(loaded.record), loaded.file};
}

void save_hidden(const HiddenList& list) { save_here(HIDDEN_FILE, list); }

LoadedSearches load_searches_for_run() {
  LoadedFile<SavedSearchList> loaded = load_file(SEARCHES_FILE, searches_path());
  return {std::move(loaded.record), loaded.file};
}

void save_searches(const SavedSearchList& list) { save_here(SEARCHES_FILE, list); }

LoadedPreferences load_preferences_for_run() {
  return load_file(PREFERENCES_FILE, preferences_path());
}

void save_preferences(const Preferences& preferences) { save_here(PREFERENCES_FILE, preferences); }

void queue_settings_save(FileWriter& writer, const Settings& settings) {
  queue_here(writer, SETTINGS_FILE, settings);
}

void queue_hidden_save(FileWriter& writer, const HiddenList& list) {
  queue_here(writer, HIDDEN_FILE, list);
}

void queue_searches_save(FileWriter& writer, const SavedSearchList& list) {
  queue_here(writer, SEARCHES_FILE, list);
}

void queue_preferences_save(FileWriter& writer, const Preferences& preferences) {
  queue_here(writer, PREFERENCES_FILE, preferences);
}

}  // namespace kvarnlo
