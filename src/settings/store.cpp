// Settings store: whole-file read at start, atomic whole-file replace at each save point.
#include "settings/store.hpp"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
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

void write_settings(const std::filesystem::path& folder, const Settings& settings) {
  std::string text;
  settings_to_json(settings, text);
  replace_file_atomically(settings_path_in(folder), text);
}

}  // namespace

std::filesystem::path settings_path() { return settings_path_in(settings_folder()); }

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
