// One store for every file of the program's own: a strict whole-file read at start, atomic
// whole-file replaces from a writer thread, and per file the rules for one that is damaged or
// cannot be read. A file plugs in as a StoredFile constant: its name, its rules, its record's
// reader and writer.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "result.hpp"

namespace kvarnlo {

/// How a file was at load.
enum class FileState {
  usable,      // read, or not there at all
  damaged,     // not such a file, or over its size limit: its rules say what becomes of it
  unreadable,  // there but unreadable (or damaged and could not be moved): not written over
};

/// How many copies of a damaged file are kept side by side at most (.damaged, .damaged.2 …).
constexpr int DAMAGED_COPY_LIMIT = 1000;

/// What this run does with a file that was not usable at load.
struct FileRules {
  enum class Damaged {
    replaced,       // disposable: ignored and written over; a text over the limit is not written
    copied,         // copied to <name>.rejected at load (an empty one is not); saves write over it
    moved_by_save,  // the first save renames it to <name>.damaged before it writes
    moved_at_load,  // renamed to <name>.damaged at load; one that cannot be counts as unreadable
  };
  enum class Unreadable {
    replaced,      // disposable: read once, and written over
    kept,          // no save replaces it while it is there; the next start reads it again
    kept_for_run,  // no save of this run writes it at all
  };
  Damaged damaged = Damaged::moved_by_save;
  Unreadable unreadable = Unreadable::kept;
  /// A damaged file goes to .damaged.2, .3 … when .damaged is taken, never over an earlier copy.
  bool numbered = true;
  /// Larger files are not read at all: they count as damaged.
  std::uintmax_t size_limit = UINTMAX_MAX;
};

/// The rules of a disposable file (a cache): whatever is not usable is ignored and written over.
constexpr FileRules disposable_file(std::uintmax_t size_limit) {
  return {FileRules::Damaged::replaced, FileRules::Unreadable::replaced, false, size_limit};
}

/// A file of the program's own: its name in its folder, its rules, and its record's strict reader
/// and exact writer. Defined once as a constant; the store keeps pointers to it.
template <class T>
struct StoredFile {
  const char* name;
  FileRules rules;
  Result<T> (*read)(std::string_view text);
  std::string (*write)(const T& record);
};

/// What loading found: the record (the default one unless it came from the file), how the file
/// was, and where a damaged file was moved at load.
template <class T>
struct LoadedFile {
  T record{};
  FileState file = FileState::usable;
  bool from_file = false;
  std::filesystem::path set_aside;
};

/// A thread that writes files for the window, so that a save never waits for the disk. Each file
/// has one place in its queue: a record queued before the thread got to the file's last one
/// replaces it (and is freed on the thread), so every file ends as its newest record. Files are
/// written in the order they were first queued.
struct FileWriter;

namespace detail {

/// A file's text as loading found it; `found` is false when there is no file.
struct FileText {
  FileState state = FileState::usable;
  bool found = false;
  std::string text;
};

/// Reads the whole file by its rules, again for about a second while it fails (unless it is
/// disposable); notes a file that stays unreadable so that its saves are refused.
FileText read_file_text(const FileRules& rules, const std::filesystem::path& file);

/// Carries out the rules for a damaged file (its text, when it was read); the state it leaves.
FileState file_damaged(const FileRules& rules, const std::filesystem::path& file,
                       std::string_view text, std::filesystem::path& set_aside);

/// Creates the folder and clears what a load noted (moving a damaged file aside); false while the
/// file must be left alone.
bool ready_to_write(const FileRules& rules, const std::filesystem::path& file);

/// Replaces the file atomically with the text; false on failure or when the rules refuse it.
bool write_file_text(const FileRules& rules, const std::filesystem::path& file,
                     std::string_view text);

/// Hands `write` to the writer for `file`, replacing what waits for that file; writes on the
/// calling thread when no thread can be started.
void queue_file_write(FileWriter& writer, std::filesystem::path file,
                      std::function<void(const std::filesystem::path&)> write);

}  // namespace detail

/// Reads the file strictly and carries out its rules. Blocks (up to about a second on a file that
/// fails to read), so it runs on a worker or before the window opens.
template <class T>
LoadedFile<T> load_file(const StoredFile<T>& kind, const std::filesystem::path& file) {
  detail::FileText read = detail::read_file_text(kind.rules, file);
  LoadedFile<T> loaded;
  if (read.state == FileState::usable) {
    if (!read.found) return loaded;
    if (Result<T> record = kind.read(read.text)) {
      loaded.record = std::move(*record);
      loaded.from_file = true;
      return loaded;
    }
  } else if (read.state == FileState::unreadable) {
    loaded.file = FileState::unreadable;
    return loaded;
  }
  loaded.file = detail::file_damaged(kind.rules, file, read.text, loaded.set_aside);
  return loaded;
}

/// Replaces the file atomically with the record on the calling thread, unless this run must leave
/// it alone; a damaged file noted at load is moved aside first. False when nothing was written.
template <class T>
bool save_file(const StoredFile<T>& kind, const std::filesystem::path& file, const T& record) {
  if (!detail::ready_to_write(kind.rules, file)) return false;
  return detail::write_file_text(kind.rules, file, kind.write(record));
}

/// A writer; its thread starts with the first save. Letting go of it writes what is pending.
std::shared_ptr<FileWriter> make_file_writer();

/// Hands the record to the writer and returns at once (`kind` must outlive the writer: a
/// constant). Writes on the calling thread when no thread can be started.
template <class T>
void queue_file_save(FileWriter& writer, const StoredFile<T>& kind, std::filesystem::path file,
                     T record) {
  detail::queue_file_write(writer, std::move(file),
                           [&kind, record = std::move(record)](const std::filesystem::path& to) {
                             save_file(kind, to, record);
                           });
}

/// Waits until everything handed to the writer is written, at most `limit`; false when time ran
/// out first.
bool wait_for_file_writes(FileWriter& writer, std::chrono::milliseconds limit);

}  // namespace kvarnlo
