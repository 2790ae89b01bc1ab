// Where the applications log lives, and reading and writing it so that no entry is ever lost: a
// damaged file is set aside under a name of its own, an unreadable one is never written over.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "applications/applications.hpp"
#include "settings/file_store.hpp"

namespace kvarnlo {

/// <roaming folder>/Kvarnlo/applications.json, beside the settings file. Creates the folder.
std::filesystem::path applications_path();

/// What the file was like at start: damaged, it was moved aside and the log starts empty;
/// unreadable (or damaged and could not be moved), it is never written in this run.
using ApplicationsFile = FileState;

struct LoadedApplications {
  ApplicationLog log;
  ApplicationsFile file = ApplicationsFile::usable;
  std::filesystem::path set_aside;  // where a damaged file went
  /// A log set aside as damaged (now or in an earlier run) lies beside the file: it may hold
  /// applications this log does not.
  bool set_aside_beside = false;
};

/// Reads the file strictly. A damaged file is renamed to <name>.damaged, or <name>.damaged.2,
/// .3 … so that an earlier one is never replaced; a file that stays unreadable, or a damaged one
/// that cannot be moved, is noted so that no save of this run replaces it. Looks for logs set
/// aside beside it. Blocks: call it on a worker.
LoadedApplications load_applications(const std::filesystem::path& file);

/// Replaces the file atomically on the calling thread, unless this run must leave it alone.
/// False when nothing was written.
bool save_applications(const std::filesystem::path& file, const ApplicationLog& log);

/// A path as UTF-8 text, and back.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path text_path(std::string_view utf8);

/// Writes `contents` into `folder` as `name`, or "name (2)", "name (3)" … when taken, never
/// replacing a file. The file written, or the Swedish reason.
Result<std::filesystem::path> write_numbered_file(const std::filesystem::path& folder,
                                                  std::string_view name, std::string_view contents);

/// The log's entries as last handed to the writer, in blocks of pointers shared with it: a save
/// makes anew only the blocks whose entries changed since, so that marking one ad beside
/// thousands copies a few pointers, not the whole log. Kept and used by one thread.
struct ApplicationBlocks {
  std::vector<std::shared_ptr<const std::vector<ApplicationRef>>> blocks;
};

/// Hands the log to the writer and returns at once; the entries are shared, not copied. Writes
/// on the calling thread when no thread can be started.
void queue_applications_save(FileWriter& writer, const std::filesystem::path& file,
                             const ApplicationLog& log);

/// The same, sharing with the writer the blocks of `blocks` whose entries are unchanged since the
/// last save through it; the log's text is made on the writer.
void queue_applications_save(FileWriter& writer, const std::filesystem::path& file,
                             const ApplicationLog& log, ApplicationBlocks& blocks);

}  // namespace kvarnlo
