// Settings store: whole-file read at start, atomic whole-file replace at each save point.
#include "settings/store.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/paths.hpp"

namespace kvarnlo {

namespace {

/// The folder of the settings file, without touching the disk.
std::filesystem::path settings_folder() { return roaming_folder().value_or(".") / "Kvarnlo"; }

std::filesystem::path settings_path_in(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder / "settings.json";
}

// A file that was there at start but could not be read holds the user's record, which this run
// never saw: nothing may replace it. Saves stay off for it until it is certainly gone; the next
// start reads it again.
struct UnreadFile {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;
};

UnreadFile& unread_file() {
  static UnreadFile file;
  return file;
}

bool may_replace(const std::filesystem::path& file) {
  UnreadFile& unread = unread_file();
  const std::lock_guard lock(unread.mutex);
  if (!unread.path || *unread.path != file) return true;
  if (read_whole_file(file).outcome != FileRead::Outcome::Missing) return false;
  unread.path.reset();
  return true;
}

void write_settings(const std::filesystem::path& folder, const Settings& settings) {
  const std::filesystem::path file = settings_path_in(folder);
  if (!may_replace(file)) return;
  std::string text;
  settings_to_json(settings, text);
  replace_file_atomically(file, text);
}

}  // namespace

std::filesystem::path settings_path() { return settings_path_in(settings_folder()); }

namespace {

// A scanner, a backup program or a share still connecting at log-on holds the file for a moment:
// read again a few times before giving up on it.
constexpr int READ_ATTEMPTS = 5;
constexpr std::chrono::milliseconds READ_RETRY_WAIT{250};

LoadedSettings load_settings_from(const std::filesystem::path& file) {
  FileRead read = read_whole_file(file);
  for (int attempt = 1; attempt < READ_ATTEMPTS && read.outcome == FileRead::Outcome::Failed;
       ++attempt) {
    std::this_thread::sleep_for(READ_RETRY_WAIT);
    read = read_whole_file(file);
  }
  if (read.outcome == FileRead::Outcome::Missing) return {};
  if (read.outcome == FileRead::Outcome::Failed) {
    UnreadFile& unread = unread_file();
    const std::lock_guard lock(unread.mutex);
    unread.path = file;
    return {Settings{}, true};
  }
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

}  // namespace

LoadedSettings load_settings_for_run() { return load_settings_from(settings_path()); }

Settings load_settings() { return load_settings_for_run().settings; }

void save_settings(const Settings& settings) { write_settings(settings_folder(), settings); }

struct SettingsWriter {
  struct Snapshot {
    std::filesystem::path folder;  // found by the caller: the environment is read on its thread
    Settings settings;
  };

  std::mutex mutex;
  std::condition_variable wake;  // the thread waits here for work
  std::condition_variable idle;  // waiters wait here for the thread to finish
  std::optional<Snapshot> pending;
  std::vector<Snapshot> skipped;  // replaced before their turn; freed on the writer's thread
  bool writing = false;
  bool stop = false;
  std::thread thread;

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [&] { return pending || stop; });
      if (!pending) break;
      std::optional<Snapshot> next = std::move(pending);
      pending.reset();
      std::vector<Snapshot> garbage = std::move(skipped);
      skipped.clear();
      writing = true;
      lock.unlock();
      garbage.clear();
      write_settings(next->folder, next->settings);
      next.reset();
      lock.lock();
      writing = false;
      if (!pending) idle.notify_all();
    }
  }

  ~SettingsWriter() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_one();
    if (thread.joinable()) thread.join();
  }
};

std::shared_ptr<SettingsWriter> make_settings_writer() {
  return std::make_shared<SettingsWriter>();
}

void queue_settings_save(SettingsWriter& writer, const Settings& settings) {
  SettingsWriter::Snapshot snapshot{settings_folder(), settings};
  {
    std::lock_guard lock(writer.mutex);
    if (!writer.thread.joinable()) {
      try {
        writer.thread = std::thread([&writer] { writer.run(); });
      } catch (const std::system_error&) {
      }
    }
    if (writer.thread.joinable()) {
      if (writer.pending) writer.skipped.push_back(std::move(*writer.pending));
      writer.pending = std::move(snapshot);
      writer.wake.notify_one();
      return;
    }
  }
  // No writer thread: write here, as a plain save would.
  write_settings(snapshot.folder, snapshot.settings);
}

bool wait_for_settings_saves(SettingsWriter& writer, std::chrono::milliseconds limit) {
  std::unique_lock lock(writer.mutex);
  return writer.idle.wait_for(lock, limit, [&] { return !writer.pending && !writer.writing; });
}

}  // namespace kvarnlo
