// Settings store: whole-file reads at start, atomic whole-file replaces at each save point, for
// the settings file, the hidden list's file and the watched searches' file.
#include "settings/store.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/paths.hpp"
#include "writer_thread.hpp"

namespace kvarnlo {

namespace {

/// The folder of the settings file, without touching the disk.
std::filesystem::path settings_folder() { return roaming_folder().value_or(".") / "Kvarnlo"; }

constexpr const char* SETTINGS_FILE = "settings.json";
constexpr const char* HIDDEN_FILE = "hidden.json";
constexpr const char* SEARCHES_FILE = "searches.json";

std::filesystem::path file_in(const std::filesystem::path& folder, const char* name) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder / name;
}

/// Files that need care before this run may replace them, each noted at load.
struct MarkedFiles {
  std::mutex mutex;
  std::vector<std::filesystem::path> paths;

  void add(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex);
    paths.push_back(path);
  }
};

// A file that was there at start but could not be read holds what the user kept, which this run
// never saw: nothing may replace it. Saves stay off for it until it is certainly gone; the next
// start reads it again.
MarkedFiles& unread_files() {
  static MarkedFiles files;
  return files;
}

// A hidden list or searches' file that was there but damaged is moved aside by the first save, so
// that the save cannot destroy what the user wrote.
MarkedFiles& damaged_files() {
  static MarkedFiles files;
  return files;
}

/// How many copies of a damaged searches' file are kept side by side at most.
constexpr int DAMAGED_COPY_LIMIT = 1000;

bool may_replace(const std::filesystem::path& file) {
  MarkedFiles& unread = unread_files();
  const std::lock_guard lock(unread.mutex);
  const auto at = std::find(unread.paths.begin(), unread.paths.end(), file);
  if (at == unread.paths.end()) return true;
  if (read_whole_file(file).outcome != FileRead::Outcome::Missing) return false;
  unread.paths.erase(at);
  return true;
}

/// What renaming a file to a name that must be free did.
enum class Rename { done, name_taken, failed };

/// Renames `file` to `kept` only while nothing has that name.
Rename rename_to_free_name(const std::filesystem::path& file, const std::filesystem::path& kept) {
  std::error_code ec;
  // Only one copy of the program runs per user, so nothing else makes the name in between.
  if (std::filesystem::symlink_status(kept, ec).type() != std::filesystem::file_type::not_found)
    return Rename::name_taken;
  std::filesystem::rename(file, kept, ec);
  return ec ? Rename::failed : Rename::done;
}

/// Renames a damaged file noted at load to <name>.damaged; with `numbered` an earlier copy is
/// never replaced: the file goes to .damaged.2, .damaged.3 … then. False while it is still in
/// the way.
bool set_aside_if_damaged(const std::filesystem::path& file, bool numbered = false) {
  MarkedFiles& damaged = damaged_files();
  const std::lock_guard lock(damaged.mutex);
  const auto at = std::find(damaged.paths.begin(), damaged.paths.end(), file);
  if (at == damaged.paths.end()) return true;
  std::filesystem::path kept = file;
  kept += ".damaged";
  // A rename keeps every byte, whatever the file's size.
  bool moved = false;
  if (numbered) {
    Rename done = rename_to_free_name(file, kept);
    for (int n = 2; done == Rename::name_taken && n <= DAMAGED_COPY_LIMIT; ++n) {
      std::filesystem::path next = kept;
      next += "." + std::to_string(n);
      done = rename_to_free_name(file, next);
    }
    moved = done == Rename::done;
  } else {
    std::error_code ec;
    std::filesystem::rename(file, kept, ec);
    moved = !ec;
  }
  if (!moved && read_whole_file(file).outcome != FileRead::Outcome::Missing) return false;
  damaged.paths.erase(at);
  return true;
}

void write_settings(const std::filesystem::path& folder, const Settings& settings) {
  const std::filesystem::path file = file_in(folder, SETTINGS_FILE);
  if (!may_replace(file)) return;
  std::string text;
  settings_to_json(settings, text);
  replace_file_atomically(file, text);
}

void write_hidden(const std::filesystem::path& folder, const HiddenList& list) {
  const std::filesystem::path file = file_in(folder, HIDDEN_FILE);
  if (!may_replace(file) || !set_aside_if_damaged(file)) return;
  replace_file_atomically(file, hidden_to_json(list));
}

void write_searches(const std::filesystem::path& folder, const SavedSearchList& list) {
  const std::filesystem::path file = file_in(folder, SEARCHES_FILE);
  if (!may_replace(file) || !set_aside_if_damaged(file, true)) return;
  replace_file_atomically(file, saved_searches_to_json(list));
}

}  // namespace

std::filesystem::path settings_path() { return file_in(settings_folder(), SETTINGS_FILE); }

std::filesystem::path hidden_path() { return file_in(settings_folder(), HIDDEN_FILE); }

std::filesystem::path searches_path() { return file_in(settings_folder(), SEARCHES_FILE); }

namespace {

// A scanner, a backup program or a share still connecting at log-on holds the file for a moment:
// read again a few times before giving up on it.
constexpr int READ_ATTEMPTS = 5;
constexpr std::chrono::milliseconds READ_RETRY_WAIT{250};

/// Reads the whole file, again a few times while it fails; a file that stays unreadable is
/// noted so that no save of this run replaces it.
FileRead read_patiently(const std::filesystem::path& file) {
  FileRead read = read_whole_file(file);
  for (int attempt = 1; attempt < READ_ATTEMPTS && read.outcome == FileRead::Outcome::Failed;
       ++attempt) {
    std::this_thread::sleep_for(READ_RETRY_WAIT);
    read = read_whole_file(file);
  }
  if (read.outcome == FileRead::Outcome::Failed) unread_files().add(file);
  return read;
}

LoadedSettings load_settings_from(const std::filesystem::path& file) {
  FileRead read = read_patiently(file);
  if (read.outcome == FileRead::Outcome::Missing) return {};
  if (read.outcome == FileRead::Outcome::Failed) return {Settings{}, true};
  const std::string text = std::move(read.contents);
  auto settings = settings_from_json(text);
  if (settings) return {std::move(*settings), false};
  if (text.empty()) return {};  // nothing worth keeping
  // Keep what the user had: the next save point replaces the file within seconds.
  std::filesystem::path kept = file;
  kept += ".rejected";
  replace_file_atomically(kept, text);
  return {};
}

/// A list from its own file: none, and how the file was, when it is missing, unreadable (noted
/// by read_patiently) or damaged (noted, so that the first save moves it aside).
template <typename List>
std::pair<List, ListFile> load_list_from(const std::filesystem::path& file, std::uintmax_t limit,
                                         Result<List> (*parse)(std::string_view)) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (!ec && size > limit) {
    // Not read at all: only a rename touches it.
    damaged_files().add(file);
    return {List{}, ListFile::damaged};
  }
  FileRead read = read_patiently(file);
  if (read.outcome == FileRead::Outcome::Missing) return {};
  if (read.outcome == FileRead::Outcome::Failed) return {List{}, ListFile::unreadable};
  auto list = parse(read.contents);
  if (list) return {std::move(*list), ListFile::usable};
  damaged_files().add(file);
  return {List{}, ListFile::damaged};
}

LoadedHidden load_hidden_from(const std::filesystem::path& file) {
  auto [list, state] = load_list_from<HiddenList>(file, HIDDEN_FILE_LIMIT, hidden_from_json);
  return {std::move(list), state};
}

LoadedSearches load_searches_from(const std::filesystem::path& file) {
  auto [list, state] =
      load_list_from<SavedSearchList>(file, SAVED_SEARCHES_FILE_LIMIT, saved_searches_from_json);
  return {std::move(list), state};
}

}  // namespace

LoadedSettings load_settings_for_run() { return load_settings_from(settings_path()); }

LoadedHidden load_hidden_for_run() { return load_hidden_from(hidden_path()); }

void save_hidden(const HiddenList& list) { write_hidden(settings_folder(), list); }

LoadedSearches load_searches_for_run() { return load_searches_from(searches_path()); }

void save_searches(const SavedSearchList& list) { write_searches(settings_folder(), list); }

Settings load_settings() { return load_settings_for_run().settings; }

void save_settings(const Settings& settings) { write_settings(settings_folder(), settings); }

namespace {

struct SettingsSnapshot {
  std::filesystem::path folder;  // found by the caller: the environment is read on its thread
  Settings settings;
};

struct HiddenSnapshot {
  std::filesystem::path folder;
  HiddenList list;
};

struct SearchesSnapshot {
  std::filesystem::path folder;
  SavedSearchList list;
};

/// What waits for the writer: the newest settings, hidden list and searches.
struct SettingsWork {
  std::optional<SettingsSnapshot> settings;
  std::vector<SettingsSnapshot> skipped;     // replaced before their turn; freed on the writer
  std::optional<HiddenSnapshot> hidden;      // the hidden list's file, written after settings
  std::optional<SearchesSnapshot> searches;  // the searches' file, written last

  bool empty() const { return !settings && !hidden && !searches; }
};

void write_work(SettingsWork& work) {
  work.skipped.clear();
  if (work.settings) write_settings(work.settings->folder, work.settings->settings);
  if (work.hidden) write_hidden(work.hidden->folder, work.hidden->list);
  if (work.searches) write_searches(work.searches->folder, work.searches->list);
}

}  // namespace

struct SettingsWriter {
  WriterThread<SettingsWork> thread{write_work};
};

std::shared_ptr<SettingsWriter> make_settings_writer() {
  return std::make_shared<SettingsWriter>();
}

void queue_settings_save(SettingsWriter& writer, const Settings& settings) {
  SettingsSnapshot snapshot{settings_folder(), settings};
  const bool queued = queue_write(writer.thread, [&](SettingsWork& work) {
    if (work.settings) work.skipped.push_back(std::move(*work.settings));
    work.settings = std::move(snapshot);
  });
  // No writer thread: write here, as a plain save would.
  if (!queued) write_settings(snapshot.folder, snapshot.settings);
}

void queue_hidden_save(SettingsWriter& writer, const HiddenList& list) {
  HiddenSnapshot snapshot{settings_folder(), list};
  const bool queued =
      queue_write(writer.thread, [&](SettingsWork& work) { work.hidden = std::move(snapshot); });
  if (!queued) write_hidden(snapshot.folder, snapshot.list);
}

void queue_searches_save(SettingsWriter& writer, const SavedSearchList& list) {
  SearchesSnapshot snapshot{settings_folder(), list};
  const bool queued =
      queue_write(writer.thread, [&](SettingsWork& work) { work.searches = std::move(snapshot); });
  if (!queued) write_searches(snapshot.folder, snapshot.list);
}

bool wait_for_settings_saves(SettingsWriter& writer, std::chrono::milliseconds limit) {
  return wait_until_written(writer.thread, limit);
}

}  // namespace kvarnlo
