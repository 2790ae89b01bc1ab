// Where the settings file and the files beside it live, and loading and saving them without ever
// interrupting the user.
#pragma once

#include <filesystem>

#include "settings/file_store.hpp"
#include "settings/hidden.hpp"
#include "settings/preferences.hpp"
#include "settings/saved_searches.hpp"
#include "settings/settings.hpp"

namespace kvarnlo {

/// <roaming folder>/Kvarnlo/settings.json ("." when there is no roaming folder). Creates the
/// folder; errors doing so are ignored.
std::filesystem::path settings_path();

/// What loading found: the record, and whether this run may save it.
struct LoadedSettings {
  Settings settings;
  /// The file is there but stayed unreadable: `settings` is the default record, and no save of
  /// this run replaces the file (unless it disappears). The next start reads it again.
  bool saves_off = false;
};

/// The stored record, or the default record on any problem. A file that exists but is rejected
/// is copied to settings.json.rejected first, so the next save cannot destroy its favourites. A
/// file that stays unreadable for about a second is left alone: no save of this run replaces it
/// unless it disappears.
LoadedSettings load_settings_for_run();

/// <roaming folder>/Kvarnlo/hidden.json, beside the settings file. Creates the folder.
std::filesystem::path hidden_path();

/// What a list's own file (the hidden list's, the watched searches') was like at start.
using ListFile = FileState;
using HiddenFile = FileState;
using SearchesFile = FileState;

struct LoadedHidden {
  HiddenList list;
  HiddenFile file = HiddenFile::usable;
};

/// The stored hidden list, or an empty one on any problem (told by `file`).
LoadedHidden load_hidden_for_run();

/// Replaces the hidden list's file atomically, on the calling thread, moving a damaged file aside
/// first. Failures are silently dropped.
void save_hidden(const HiddenList& list);

/// <roaming folder>/Kvarnlo/searches.json, beside the settings file. Creates the folder.
std::filesystem::path searches_path();

struct LoadedSearches {
  SavedSearchList list;
  SearchesFile file = SearchesFile::usable;
};

/// The stored searches, or none on any problem (told by `file`).
LoadedSearches load_searches_for_run();

/// Replaces the searches' file atomically, on the calling thread, moving a damaged file aside to
/// searches.json.damaged (.damaged.2, .3 … when taken) first. Failures are silently dropped.
void save_searches(const SavedSearchList& list);

/// load_settings_for_run's record alone.
Settings load_settings();

/// Replaces the file atomically with the record, on the calling thread. Failures are silently
/// dropped.
void save_settings(const Settings& settings);

/// Hands a snapshot of the record (the seen set shared, not copied) to the writer and returns at
/// once. Writes on the calling thread when no thread can be started.
void queue_settings_save(FileWriter& writer, const Settings& settings);

/// Hands a copy of the hidden list to the writer; returns at once like queue_settings_save.
void queue_hidden_save(FileWriter& writer, const HiddenList& list);

/// Hands a copy of the searches to the writer; returns at once like queue_settings_save.
void queue_searches_save(FileWriter& writer, const SavedSearchList& list);

/// <roaming folder>/Kvarnlo/preferences.json, beside the settings file. Creates the folder.
std::filesystem::path preferences_path();

using PreferencesFile = FileState;
/// The preferences as read (`record`), and how their file was (`file`).
using LoadedPreferences = LoadedFile<Preferences>;

/// The stored preferences, or the defaults on any problem (told by `file`). A damaged file is
/// moved aside to preferences.json.damaged (.damaged.2 … when taken) by the first save. Blocks.
LoadedPreferences load_preferences_for_run();

/// Replaces the preferences' file atomically, on the calling thread, as the writer does. Failures
/// are silently dropped.
void save_preferences(const Preferences& preferences);

/// Hands the preferences to the writer; returns at once like queue_settings_save.
void queue_preferences_save(FileWriter& writer, const Preferences& preferences);

}  // namespace kvarnlo
