// The log-on entry on Linux: a desktop file in $XDG_CONFIG_HOME/autostart (or ~/.config/autostart),
// which the desktop session starts at log-on.
#include "platform/autostart.hpp"

#include <unistd.h>

#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/paths.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

/// The entry's file, or why there is none: a name must stay a plain file name in the folder.
Result<std::filesystem::path> entry_path(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return fail(TR("ogiltigt namn på startposten"));
  const std::optional<std::filesystem::path> config = roaming_folder();
  if (!config) return fail(TR("inställningsmappen kunde inte hittas (HOME saknas)"));
  return *config / "autostart" / name;
}

}  // namespace

LogonEntryKind logon_entry_kind() { return LogonEntryKind::XdgAutostart; }

Result<std::optional<std::string>> read_logon_entry(const std::string& name) {
  const Result<std::filesystem::path> path = entry_path(name);
  if (!path) return fail(path.error());
  FileRead read = read_whole_file(*path);
  if (read.outcome == FileRead::Outcome::Read) return std::optional(std::move(read.contents));
  // No file, or not even the folder: there is no entry.
  std::error_code ec;
  const bool there = std::filesystem::exists(*path, ec);
  if (read.outcome == FileRead::Outcome::Missing || (!there && !ec) ||
      ec == std::errc::not_a_directory)
    return std::optional<std::string>();
  return fail(fill(TR("filen {path} kunde inte läsas"), {{"path", path->string()}}));
}

Result<void> write_logon_entry(const std::string& name, const std::string& text) {
  const Result<std::filesystem::path> path = entry_path(name);
  if (!path) return fail(path.error());
  const std::filesystem::path folder = path->parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return fail(fill(TR("mappen {path} kunde inte skapas ({error})"),
                     {{"path", folder.string()}, {"error", ec.message()}}));
  if (replace_file_atomically(*path, text)) return {};
  if (::access(folder.c_str(), W_OK) != 0)
    return fail(fill(TR("mappen {path} är skrivskyddad"), {{"path", folder.string()}}));
  return fail(fill(TR("filen {path} kunde inte skrivas"), {{"path", path->string()}}));
}

Result<void> remove_logon_entry(const std::string& name) {
  const Result<std::filesystem::path> path = entry_path(name);
  if (!path) return fail(path.error());
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
    return fail(fill(TR("filen {path} kunde inte tas bort ({error})"),
                     {{"path", path->string()}, {"error", ec.message()}}));
  return {};
}

Result<std::filesystem::path> running_program() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec)
    return fail(
        fill(TR("programmets sökväg kunde inte läsas ({error})"), {{"error", ec.message()}}));
  // A program whose file was replaced while it ran (an upgrade) is named with this mark.
  constexpr std::string_view DELETED = " (deleted)";
  std::string text = path.string();
  if (text.ends_with(DELETED)) text.resize(text.size() - DELETED.size());
  return std::filesystem::path(text);
}

}  // namespace kvarnlo
