// Atomic file replacement on POSIX: mkstemp beside the target, fsync, rename, fsync the folder.
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

bool replace_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  return replace_file_atomically(path, contents, AtomicWriteFault{});
}

bool replace_file_atomically(const std::filesystem::path& path, std::string_view contents,
                             const AtomicWriteFault& fault) {
  std::error_code ec;
  // Write through a symbolic link to its target, so the link stays a link.
  std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
  if (ec) target = path;

  mode_t mode = 0644;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    // A read-only file stays read-only; root would otherwise replace it anyway.
    if ((st.st_mode & S_IWUSR) == 0 || ::access(target.c_str(), W_OK) != 0) return false;
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return false;
  }

  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  std::string name = ".";
  name += target.filename().string();
  name += ".XXXXXX";  // mkstemp's pattern: a unique name, so two running copies never share it
  std::string temp = (folder / name).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;

  bool ok = write_all(fd, contents) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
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
