// Atomic file replacement on POSIX: a temporary file beside the target, fsync, rename, fsync the
// folder.
#include "platform/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <random>
#include <string>
#include <system_error>

namespace kvarnlo {
namespace {

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A temporary file older than this belongs to no running save, whatever its process id says.
constexpr std::time_t STALE_AFTER_SECS = 3600;

/// ".<name>.<pid>.": the start of every temporary file name for `name` of process `pid`.
std::string temp_prefix(const std::string& name, pid_t pid) {
  return "." + name + "." + std::to_string(pid) + ".";
}

/// Creates a new, empty temporary file for `name` in `folder` with `mode` (the umask applies).
int create_temp(const std::filesystem::path& folder, const std::string& name, mode_t mode,
                std::string& temp) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char HEX[] = "0123456789abcdef";
  const std::string prefix = (folder / temp_prefix(name, ::getpid())).string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t bits = random();
    temp = prefix;
    for (int i = 0; i < 8; ++i, bits >>= 4) temp.push_back(HEX[bits & 0x0F]);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

/// Removes temporary files for `name` left by saves that were killed: those of processes that no
/// longer run, and any older than an hour. Another running copy's file in progress stays.
void remove_stale_temps(const std::filesystem::path& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::string start = "." + name + ".";
  const pid_t self = ::getpid();
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view file(entry->d_name);
    if (!file.starts_with(start)) continue;
    // The rest must be "<pid>.<8 hex digits>", as create_temp names them.
    const std::string_view rest = file.substr(start.size());
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos || rest.size() - dot - 1 != 8) continue;
    if (rest.find_first_not_of("0123456789abcdef", dot + 1) != std::string_view::npos) continue;
    pid_t pid = 0;
    const auto parsed = std::from_chars(rest.data(), rest.data() + dot, pid);
    if (parsed.ec != std::errc{} || parsed.ptr != rest.data() + dot || pid <= 0) continue;
    const std::string full = (folder / std::string(file)).string();
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool gone = pid != self && ::kill(pid, 0) != 0 && errno == ESRCH;
    if (gone || now - st.st_mtime > STALE_AFTER_SECS) ::unlink(full.c_str());
  }
  ::closedir(dir);
}

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

FileRead read_whole_file(const std::filesystem::path& path) {
  FileRead result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a file that is certainly absent counts as missing: a folder that cannot be seen may
    // still hold it.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    if (errno == ENOENT && is_folder(folder)) result.outcome = FileRead::Outcome::Missing;
    return result;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    result.contents.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (ok) {
    result.outcome = FileRead::Outcome::Read;
  } else {
    result.contents.clear();
  }
  return result;
}

bool replace_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  return replace_file_atomically(path, contents, AtomicWriteFault{});
}

bool replace_file_atomically(const std::filesystem::path& path, std::string_view contents,
                             const AtomicWriteFault& fault) {
  std::error_code ec;
  // Write through a symbolic link to its target, so the link stays a link.
  std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
  if (ec) target = path;

  // A new file gets the mode a plain create would give (0666 less the umask); an existing one
  // keeps its own.
  bool existing = false;
  mode_t mode = 0666;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    // A read-only file stays read-only; root would otherwise replace it anyway.
    if ((st.st_mode & S_IWUSR) == 0 || ::access(target.c_str(), W_OK) != 0) return false;
    existing = true;
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return false;
  }

  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const std::string name = target.filename().string();
  // A killed save leaves its temporary file behind; the next save takes it away.
  remove_stale_temps(folder, name);
  std::string temp;
  const int fd = create_temp(folder, name, existing ? 0600 : mode, temp);
  if (fd < 0) return false;

  bool ok = write_all(fd, contents) && (!existing || ::fchmod(fd, mode) == 0) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && fault.stop_before_rename) return false;  // the temporary file stays, as after a crash
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable; failing here does not undo a successful replace.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace kvarnlo
