// The applications log's file in the store: a strict read at start, atomic replaces from the
// writer thread, which gets the entries in blocks shared with the GUI thread.
#include "applications/application_store.hpp"

#include <algorithm>
#include <cstddef>
#include <system_error>

#include "platform/documents.hpp"
#include "settings/store.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

// A damaged log is moved aside at load, never over an earlier copy; one that cannot be read (or
// moved) is never written in that run, since it holds entries the run could not see.
constexpr FileRules APPLICATIONS_RULES{.damaged = FileRules::Damaged::moved_at_load,
                                       .unreadable = FileRules::Unreadable::kept_for_run,
                                       .size_limit = APPLICATIONS_FILE_LIMIT};

constexpr StoredFile<ApplicationLog> APPLICATIONS_FILE{
    "applications.json", APPLICATIONS_RULES, applications_from_json, applications_to_json};

/// Entries per shared block: a mark copies at most this many pointers, a save of 5,000 entries
/// about forty blocks.
constexpr std::size_t BLOCK_ENTRIES = 128;

/// The log as the writer gets it: everything but the entries copied, the entries in shared
/// blocks.
struct SharedLog {
  ApplicationLog rest;
  std::vector<std::shared_ptr<const std::vector<ApplicationRef>>> blocks;
};

/// The log's text, the entries put back in one list on the writer thread.
std::string shared_log_to_json(const SharedLog& shared) {
  ApplicationLog log = shared.rest;
  std::size_t count = 0;
  for (const auto& block : shared.blocks) count += block->size();
  log.entries.reserve(count);
  for (const auto& block : shared.blocks)
    log.entries.insert(log.entries.end(), block->begin(), block->end());
  return applications_to_json(log);
}

// The same file under the same rules; only ever written (it is read as APPLICATIONS_FILE).
constexpr StoredFile<SharedLog> SHARED_APPLICATIONS_FILE{APPLICATIONS_FILE.name, APPLICATIONS_RULES,
                                                         nullptr, shared_log_to_json};

/// Brings the blocks in line with the entries: a block whose pointers all match stays (entries
/// are never changed in place, and the block keeps its entries alive, so an equal pointer is the
/// same entry); any other is made anew.
void update_blocks(ApplicationBlocks& shared, const std::vector<ApplicationRef>& entries) {
  const std::size_t count = (entries.size() + BLOCK_ENTRIES - 1) / BLOCK_ENTRIES;
  shared.blocks.resize(count);
  for (std::size_t b = 0; b < count; ++b) {
    const auto first = entries.begin() + static_cast<std::ptrdiff_t>(b * BLOCK_ENTRIES);
    const auto last = entries.begin() + static_cast<std::ptrdiff_t>(
                                            std::min(entries.size(), (b + 1) * BLOCK_ENTRIES));
    auto& block = shared.blocks[b];
    if (block && std::equal(block->begin(), block->end(), first, last)) continue;
    block = std::make_shared<const std::vector<ApplicationRef>>(first, last);
  }
}

}  // namespace

std::filesystem::path applications_path() {
  return settings_path().parent_path() / APPLICATIONS_FILE.name;
}

LoadedApplications load_applications(const std::filesystem::path& file) {
  LoadedFile<ApplicationLog> loaded = load_file(APPLICATIONS_FILE, file);
  LoadedApplications out{std::move(loaded.record), loaded.file, std::move(loaded.set_aside)};
  const std::string damaged = path_text(file.filename()) + ".damaged";
  std::error_code ec;
  std::filesystem::directory_iterator it(file.parent_path(), ec);
  // A folder that is there but cannot be looked through may well hold one.
  out.set_aside_beside = ec && ec != std::errc::no_such_file_or_directory;
  for (const std::filesystem::directory_iterator end; !ec && it != end && !out.set_aside_beside;
       it.increment(ec))
    out.set_aside_beside = path_text(it->path().filename()).starts_with(damaged);
  return out;
}

bool save_applications(const std::filesystem::path& file, const ApplicationLog& log) {
  return save_file(APPLICATIONS_FILE, file, log);
}

void queue_applications_save(FileWriter& writer, const std::filesystem::path& file,
                             const ApplicationLog& log) {
  ApplicationBlocks blocks;
  queue_applications_save(writer, file, log, blocks);
}

void queue_applications_save(FileWriter& writer, const std::filesystem::path& file,
                             const ApplicationLog& log, ApplicationBlocks& blocks) {
  update_blocks(blocks, log.entries);
  SharedLog shared;
  shared.rest.reported = log.reported;
  shared.rest.remind = log.remind;
  shared.rest.last_reminder = log.last_reminder;
  shared.blocks = blocks.blocks;
  queue_file_save(writer, SHARED_APPLICATIONS_FILE, file, std::move(shared));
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
        return fail(
            fill(tr("Filen kunde inte sparas i {folder}."), {{"folder", path_text(folder)}}));
    }
  }
  return fail(fill(tr("Det finns redan för många filer med namnet {name}."), {{"name", name}}));
}

}  // namespace kvarnlo
