// Replacing a whole file so that a crash leaves either the old or the new content, never a mix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kvarnlo {

/// Writes `contents` to `path` through a temporary file in the same folder that is flushed and
/// then renamed over it. A symbolic link is written through to its target, the permission bits
/// are kept, and a file without write permission is left alone. Returns false on any failure,
/// after removing the temporary file.
bool replace_file_atomically(const std::filesystem::path& path, std::string_view contents);

/// Test seam: when set, the write stops just before the rename, as a crash would.
struct AtomicWriteFault {
  bool stop_before_rename = false;
};
bool replace_file_atomically(const std::filesystem::path& path, std::string_view contents,
                             const AtomicWriteFault& fault);

/// What reading a whole file found.
struct FileRead {
  enum class Outcome {
    Read,     // `contents` holds the whole file
    Missing,  // no such file, and its folder is there: writing one destroys nothing
    Failed,   // the file may be there but could not be read (I/O error, no access, held without
              // read sharing, a folder on a share that cannot be reached)
  };
  Outcome outcome = Outcome::Failed;
  std::string contents;
};

/// Reads the whole file in one go, telling a file that is not there from one that cannot be read.
FileRead read_whole_file(const std::filesystem::path& path);

}  // namespace kvarnlo
