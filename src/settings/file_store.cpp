// The store's rules for files that were not usable at load, and its writer thread.
#include "settings/file_store.hpp"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/documents.hpp"
#include "writer_thread.hpp"

namespace kvarnlo {
namespace {

// A scanner, a backup program or a share still connecting at log-on holds the file for a moment:
// read again a few times before giving up on it.
constexpr int READ_ATTEMPTS = 5;
constexpr std::chrono::milliseconds READ_RETRY_WAIT{250};

bool disposable(const FileRules& rules) {
  return rules.damaged == FileRules::Damaged::replaced &&
         rules.unreadable == FileRules::Unreadable::replaced;
}

/// What a load noted about a file, for its saves to mind.
struct Noted {
  std::filesystem::path file;
  // There at load but unread: this run never saw what it holds, so nothing may replace it while
  // it is there; with `for_run`, not even once it is gone.
  bool unread = false;
  bool unread_for_run = false;
  // Damaged: the first save moves it aside, so that the save cannot destroy what the user wrote.
  bool damaged = false;
};

struct NotedFiles {
  std::mutex mutex;
  std::vector<Noted> files;

  /// Applies `change` to the file's note, made if need be.
  template <class Change>
  void note(const std::filesystem::path& file, Change&& change) {
    const std::lock_guard lock(mutex);
    auto at =
        std::find_if(files.begin(), files.end(), [&](const Noted& n) { return n.file == file; });
    if (at == files.end()) at = files.insert(files.end(), Noted{file});
    change(*at);
  }

  /// A copy of the file's note (an empty one when there is none).
  Noted get(const std::filesystem::path& file) {
    const std::lock_guard lock(mutex);
    const auto at =
        std::find_if(files.begin(), files.end(), [&](const Noted& n) { return n.file == file; });
    return at == files.end() ? Noted{file} : *at;
  }
};

NotedFiles& noted_files() {
  static NotedFiles files;
  return files;
}

bool is_missing(const std::filesystem::path& file) {
  return read_whole_file(file).outcome == FileRead::Outcome::Missing;
}

/// Renames `file` to <name>.damaged (over an earlier copy), or with `numbered` to the first free
/// of .damaged, .damaged.2 … without ever replacing a file. The new name, or empty on failure.
std::filesystem::path set_aside(const std::filesystem::path& file, bool numbered) {
  std::filesystem::path kept = file;
  kept += ".damaged";
  // A rename keeps every byte, whatever the file's size.
  if (!numbered) {
    std::error_code ec;
    std::filesystem::rename(file, kept, ec);
    return ec ? std::filesystem::path() : kept;
  }
  for (int n = 1; n <= DAMAGED_COPY_LIMIT; ++n) {
    std::filesystem::path name = kept;
    if (n > 1) {
      name += ".";
      name += std::to_string(n);
    }
    std::error_code ec;
    if (std::filesystem::symlink_status(name, ec).type() != std::filesystem::file_type::not_found)
      continue;
    // Never over a file that appeared meanwhile: the move fails instead.
    if (move_file_no_replace(file, name)) return name;
  }
  return {};
}

}  // namespace

namespace detail {

FileText read_file_text(const FileRules& rules, const std::filesystem::path& file) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  // Not read at all: only a rename touches it.
  if (!ec && size > rules.size_limit) return {FileState::damaged, true, {}};
  FileRead read = read_whole_file(file);
  if (!disposable(rules)) {
    for (int attempt = 1; attempt < READ_ATTEMPTS && read.outcome == FileRead::Outcome::Failed;
         ++attempt) {
      std::this_thread::sleep_for(READ_RETRY_WAIT);
      read = read_whole_file(file);
    }
  }
  switch (read.outcome) {
    case FileRead::Outcome::Missing:
      return {};
    case FileRead::Outcome::Failed:
      if (rules.unreadable != FileRules::Unreadable::replaced) {
        const bool for_run = rules.unreadable == FileRules::Unreadable::kept_for_run;
        noted_files().note(file, [&](Noted& n) { (for_run ? n.unread_for_run : n.unread) = true; });
      }
      return {FileState::unreadable, true, {}};
    case FileRead::Outcome::Read:
      break;
  }
  // It grew after the look at its size.
  if (read.contents.size() > rules.size_limit) return {FileState::damaged, true, {}};
  return {FileState::usable, true, std::move(read.contents)};
}

FileState file_damaged(const FileRules& rules, const std::filesystem::path& file,
                       std::string_view text, std::filesystem::path& aside) {
  switch (rules.damaged) {
    case FileRules::Damaged::replaced:
      break;
    case FileRules::Damaged::copied:
      // Keep what the user had: the next save replaces the file within seconds.
      if (!text.empty()) {
        std::filesystem::path kept = file;
        kept += ".rejected";
        replace_file_atomically(kept, text);
      }
      break;
    case FileRules::Damaged::moved_by_save:
      noted_files().note(file, [](Noted& n) { n.damaged = true; });
      break;
    case FileRules::Damaged::moved_at_load:
      aside = set_aside(file, rules.numbered);
      if (aside.empty()) {
        // Still in the way: writing would destroy it.
        noted_files().note(file, [](Noted& n) { n.unread_for_run = true; });
        return FileState::unreadable;
      }
      break;
  }
  return FileState::damaged;
}

bool ready_to_write(const FileRules& rules, const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (disposable(rules)) return true;
  NotedFiles& noted = noted_files();
  const Noted note = noted.get(file);
  if (note.unread_for_run) return false;
  if (note.unread) {
    if (!is_missing(file)) return false;
    noted.note(file, [](Noted& n) { n.unread = false; });
  }
  if (note.damaged) {
    if (set_aside(file, rules.numbered).empty() && !is_missing(file)) return false;
    noted.note(file, [](Noted& n) { n.damaged = false; });
  }
  return true;
}

bool write_file_text(const FileRules& rules, const std::filesystem::path& file,
                     std::string_view text) {
  // It would never be read back: the older file is worth more.
  if (disposable(rules) && text.size() > rules.size_limit) return false;
  return replace_file_atomically(file, text);
}

}  // namespace detail

namespace {

struct FileSave {
  std::filesystem::path file;
  std::function<void(const std::filesystem::path&)> write;  // holds the record
};

/// What waits for the writer: the newest record of each file.
struct FileWork {
  std::vector<FileSave> saves;
  std::vector<FileSave> skipped;  // replaced before their turn; freed on the writer

  bool empty() const { return saves.empty(); }
};

void write_work(FileWork& work) {
  work.skipped.clear();
  for (FileSave& save : work.saves) save.write(save.file);
}

}  // namespace

struct FileWriter {
  WriterThread<FileWork> thread{write_work};
};

std::shared_ptr<FileWriter> make_file_writer() { return std::make_shared<FileWriter>(); }

namespace detail {

void queue_file_write(FileWriter& writer, std::filesystem::path file,
                      std::function<void(const std::filesystem::path&)> write) {
  FileSave save{std::move(file), std::move(write)};
  const bool queued = queue_write(writer.thread, [&](FileWork& work) {
    const auto at = std::find_if(work.saves.begin(), work.saves.end(),
                                 [&](const FileSave& s) { return s.file == save.file; });
    if (at == work.saves.end()) {
      work.saves.push_back(std::move(save));
    } else {
      work.skipped.push_back(std::exchange(*at, std::move(save)));
    }
  });
  // No writer thread: write here, as a plain save would.
  if (!queued) save.write(save.file);
}

}  // namespace detail

bool wait_for_file_writes(FileWriter& writer, std::chrono::milliseconds limit) {
  return wait_until_written(writer.thread, limit);
}

}  // namespace kvarnlo
