// The Documents folder on Linux as xdg-user-dir finds it: XDG_DOCUMENTS_DIR from
// user-dirs.dirs, else the environment's, else the home folder. Files through POSIX calls.
#include "platform/documents.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/open_url.hpp"

namespace kvarnlo {
namespace {

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home);
  return std::nullopt;
}

/// The value of XDG_DOCUMENTS_DIR="..." in user-dirs.dirs: "$HOME/..." or an absolute path.
std::optional<std::filesystem::path> from_user_dirs(const std::filesystem::path& home) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path config =
      xdg && xdg[0] == '/' ? std::filesystem::path(xdg) : home / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  std::optional<std::filesystem::path> found;
  for (std::string line; std::getline(in, line);) {
    constexpr std::string_view KEY = "XDG_DOCUMENTS_DIR=\"";
    if (!line.starts_with(KEY)) continue;
    const std::size_t close = line.find('"', KEY.size());
    if (close == std::string::npos) continue;
    const std::string value = line.substr(KEY.size(), close - KEY.size());
    if (value.starts_with("$HOME/"))
      found = home / value.substr(6);
    else if (value.starts_with("/"))
      found = std::filesystem::path(value);
    // The last assignment wins, as when the shell reads the file.
  }
  return found;
}

}  // namespace

std::optional<std::filesystem::path> documents_folder() {
  const auto home = home_folder();
  std::optional<std::filesystem::path> folder;
  if (home) folder = from_user_dirs(*home);
  if (!folder)
    if (const char* env = std::getenv("XDG_DOCUMENTS_DIR"); env && env[0] == '/') folder = env;
  std::error_code ec;
  // A named folder that is not there (a fresh account, a removed folder) falls back to home.
  if (folder && std::filesystem::is_directory(*folder, ec)) return folder;
  return home;
}

NewFile write_new_file(const std::filesystem::path& path, std::string_view contents) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? NewFile::exists : NewFile::failed;
  bool ok = true;
  while (ok && !contents.empty()) {
    const ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) contents.remove_prefix(static_cast<std::size_t>(n));
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) return NewFile::written;
  ::unlink(path.c_str());
  return NewFile::failed;
}

bool move_file_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails on an existing name just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

void open_folder(const std::filesystem::path& folder) { open_url(folder.string()); }

}  // namespace kvarnlo
