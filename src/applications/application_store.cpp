// The applications log's file in the store: a strict read at start, atomic replaces from the
// writer thread.
#include "applications/application_store.hpp"

#include "platform/documents.hpp"
#include "settings/store.hpp"

namespace kvarnlo {
namespace {

// A damaged log is moved aside at load, never over an earlier copy; one that cannot be read (or
// moved) is never written in that run, since it holds entries the run could not see.
constexpr StoredFile<ApplicationLog> APPLICATIONS_FILE{
    "applications.json",
    {.damaged = FileRules::Damaged::moved_at_load,
     .unreadable = FileRules::Unreadable::kept_for_run,
     .size_limit = APPLICATIONS_FILE_LIMIT},
    applications_from_json,
    applications_to_json};

}  // namespace

std::filesystem::path applications_path() {
  return settings_path().parent_path() / APPLICATIONS_FILE.name;
}

LoadedApplications load_applications(const std::filesystem::path& file) {
  LoadedFile<ApplicationLog> loaded = load_file(APPLICATIONS_FILE, file);
  return {std::move(loaded.record), loaded.file, std::move(loaded.set_aside)};
}

bool save_applications(const std::filesystem::path& file, const ApplicationLog& log) {
  return save_file(APPLICATIONS_FILE, file, log);
}

void queue_applications_save(FileWriter& writer, const std::filesystem::path& file,
                             const ApplicationLog& log) {
  queue_file_save(writer, APPLICATIONS_FILE, file, log);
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

}  // namespace kvarnlo
