// The applications log's file: a strict read at start, atomic replaces from a writer thread.
#include "applications/application_store.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/documents.hpp"
#include "settings/store.hpp"
#include "writer_thread.hpp"

namespace kvarnlo {
namespace {

// Files this run must never write: they hold entries it could not read.
struct LockedFiles {
  std::mutex mutex;
  std::vector<std::filesystem::path> paths;

  void add(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex);
    paths.push_back(path);
  }
  bool has(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex);
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  }
};

LockedFiles& locked_files() {
  static LockedFiles files;
  return files;
}

// A scanner or a backup program holds a file for a moment: read again before giving up on it.
constexpr int READ_ATTEMPTS = 5;
constexpr std::chrono::milliseconds READ_RETRY_WAIT{250};
constexpr int SET_ASIDE_NAMES = 1000;

/// Renames the file to the first free of <name>.damaged, <name>.damaged.2, …; empty on failure.
std::filesystem::path set_aside(const std::filesystem::path& file) {
  for (int n = 1; n <= SET_ASIDE_NAMES; ++n) {
    std::filesystem::path kept = file;
    kept += n == 1 ? std::string(".damaged") : ".damaged." + std::to_string(n);
    std::error_code ec;
    if (std::filesystem::exists(kept, ec) || ec) continue;
    // Never over a file that appeared meanwhile: the move fails instead.
    if (move_file_no_replace(file, kept)) return kept;
  }
  return {};
}

LoadedApplications damaged(const std::filesystem::path& file) {
  LoadedApplications loaded;
  loaded.set_aside = set_aside(file);
  if (loaded.set_aside.empty()) {
    // Still in the way: writing would destroy it.
    locked_files().add(file);
    loaded.file = ApplicationsFile::unreadable;
  } else {
    loaded.file = ApplicationsFile::damaged;
  }
  return loaded;
}

}  // namespace

std::filesystem::path applications_path() {
  return settings_path().parent_path() / "applications.json";
}

LoadedApplications load_applications(const std::filesystem::path& file) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  // Not read at all: only a rename touches it.
  if (!ec && size > APPLICATIONS_FILE_LIMIT) return damaged(file);
  FileRead read = read_whole_file(file);
  for (int attempt = 1; attempt < READ_ATTEMPTS && read.outcome == FileRead::Outcome::Failed;
       ++attempt) {
    std::this_thread::sleep_for(READ_RETRY_WAIT);
    read = read_whole_file(file);
  }
  if (read.outcome == FileRead::Outcome::Missing) return {};
  if (read.outcome == FileRead::Outcome::Failed) {
    locked_files().add(file);
    return {ApplicationLog{}, ApplicationsFile::unreadable, {}};
  }
  auto log = applications_from_json(read.contents);
  if (log) return {std::move(*log), ApplicationsFile::usable, {}};
  return damaged(file);
}

bool save_applications(const std::filesystem::path& file, const ApplicationLog& log) {
  if (locked_files().has(file)) return false;
  return replace_file_atomically(file, applications_to_json(log));
}

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path text_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

Result<std::filesystem::path> write_numbered_file(const std::filesystem::path& folder,
                                                  std::string_view name,
                                                  std::string_view contents) {
  constexpr int NAMES = 1000;
  for (int n = 1; n <= NAMES; ++n) {
    const std::filesystem::path path = folder / text_path(numbered_file_name(name, n));
    switch (write_new_file(path, contents)) {
      case NewFile::written:
        return path;
      case NewFile::exists:
        continue;
      case NewFile::failed:
        return fail("Filen kunde inte sparas i " + path_text(folder) + ".");
    }
  }
  return fail("Det finns redan för många filer med namnet " + std::string(name) + ".");
}

namespace {

struct ApplicationsSnapshot {
  std::filesystem::path file;
  ApplicationLog log;
};

struct ApplicationsWork {
  std::optional<ApplicationsSnapshot> newest;
  std::vector<ApplicationsSnapshot> skipped;  // replaced before their turn; freed on the writer

  bool empty() const { return !newest; }
};

void write_work(ApplicationsWork& work) {
  work.skipped.clear();
  if (work.newest) save_applications(work.newest->file, work.newest->log);
}

}  // namespace

struct ApplicationsWriter {
  WriterThread<ApplicationsWork> thread{write_work};
};

std::shared_ptr<ApplicationsWriter> make_applications_writer() {
  return std::make_shared<ApplicationsWriter>();
}

void queue_applications_save(ApplicationsWriter& writer, const std::filesystem::path& file,
                             const ApplicationLog& log) {
  ApplicationsSnapshot snapshot{file, log};
  const bool queued = queue_write(writer.thread, [&](ApplicationsWork& work) {
    if (work.newest) work.skipped.push_back(std::move(*work.newest));
    work.newest = std::move(snapshot);
  });
  if (!queued) save_applications(snapshot.file, snapshot.log);
}

bool wait_for_applications_saves(ApplicationsWriter& writer, std::chrono::milliseconds limit) {
  return wait_until_written(writer.thread, limit);
}

}  // namespace kvarnlo
