// Where the settings file lives, and loading and saving it without ever interrupting the user.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "settings/hidden.hpp"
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
enum class ListFile {
  usable,      // read, or not there at all
  damaged,     // not such a list, or over a limit: the first save moves it to <name>.damaged
  unreadable,  // there but unreadable: no save of this run replaces it (unless it disappears)
};
using HiddenFile = ListFile;
using SearchesFile = ListFile;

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

/// The one thread that writes the settings file (and the hidden list's) for the window, so a save
/// point never waits for the disk. Writes happen in the order they were asked for; a snapshot that
/// a newer one replaced before its turn is skipped, so the file always ends as the newest record.
struct SettingsWriter;

/// A writer; its thread starts with the first save. Letting go of it writes what is pending.
std::shared_ptr<SettingsWriter> make_settings_writer();

/// Hands a snapshot of the record (the seen set shared, not copied) to the writer and returns at
/// once. Writes on the calling thread when no thread can be started.
void queue_settings_save(SettingsWriter& writer, const Settings& settings);

/// Hands a copy of the hidden list to the same writer, which writes it after any settings save
/// it holds; returns at once. Writes on the calling thread when no thread can be started.
void queue_hidden_save(SettingsWriter& writer, const HiddenList& list);

/// Hands a copy of the searches to the same writer, which writes them after any settings save it
/// holds; returns at once. Writes on the calling thread when no thread can be started.
void queue_searches_save(SettingsWriter& writer, const SavedSearchList& list);

/// Waits until everything handed to the writer is written, at most `limit`; false when time ran
/// out first.
bool wait_for_settings_saves(SettingsWriter& writer, std::chrono::milliseconds limit);

}  // namespace kvarnlo
