// The entry that starts the program when the user logs on: a desktop file in the XDG autostart
// folder on Linux, a value under the user's Run key on Windows. The caller decides its name and
// text; this layer only reads, writes and removes it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "result.hpp"

namespace kvarnlo {

/// Which kind of entry this system keeps, so the caller can write its text.
enum class LogonEntryKind {
  XdgAutostart,  // a desktop file named by the entry's name; its text is the whole file
  WindowsRun,    // a string value named by the entry's name; its text is the command line
};

LogonEntryKind logon_entry_kind();

/// The entry's text, nothing when there is none (or the system's own settings switched it off),
/// or why it could not be read.
Result<std::optional<std::string>> read_logon_entry(const std::string& name);

/// Creates or replaces the entry, switched on; the error text says why not, in Swedish.
Result<void> write_logon_entry(const std::string& name, const std::string& text);

/// Removes the entry; an entry that is not there is no error.
Result<void> remove_logon_entry(const std::string& name);

/// The running program's own file, as an absolute path.
Result<std::filesystem::path> running_program();

}  // namespace kvarnlo
