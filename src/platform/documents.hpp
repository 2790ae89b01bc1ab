// The user's own files: the Documents folder, a new file that never replaces another, a file set
// aside without replacing another, and showing a folder in the file manager.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kvarnlo {

/// The user's Documents folder (the XDG documents folder on Linux, the known folder Documents on
/// Windows) when it exists, else the home folder; nothing when neither is known.
std::optional<std::filesystem::path> documents_folder();

enum class NewFile { written, exists, failed };

/// Creates `path` with `contents` and flushes it; `exists` (nothing written) when the name is
/// taken, `failed` on any other failure, after removing what was begun.
NewFile write_new_file(const std::filesystem::path& path, std::string_view contents);

/// Renames `from` to `to` in the same folder unless `to` exists; false when it does or on failure.
bool move_file_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

/// Shows the folder in the file manager: handed over as one argument, never through a shell.
/// Returns at once and ignores failures.
void open_folder(const std::filesystem::path& folder);

}  // namespace kvarnlo
