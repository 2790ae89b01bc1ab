// Starting with the desktop session: what the log-on entry says on each system, and reading,
// writing and removing it, off the GUI thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/autostart.hpp"
#include "result.hpp"

namespace kvarnlo {

/// The argument with which the entry starts the program: its window starts minimised.
constexpr const char* MINIMIZED_ARGUMENT = "--minimized";

/// Where the Debian package installs the program; its entry names it as the menu's entry does.
constexpr const char* INSTALLED_PROGRAM = "/usr/bin/kvarnlo";

/// One log-on entry: its name on the system, its whole text, and the command the text runs
/// (for a desktop file, the Exec value as written).
struct LogonEntry {
  std::string name;
  std::string text;
  std::string command;
};

/// The entry's name on this kind of system.
std::string logon_entry_name(LogonEntryKind kind);

/// The entry that starts `program` minimised; an error text when the path cannot be put into
/// one (control characters, text that is not UTF-8).
Result<LogonEntry> logon_entry_for(LogonEntryKind kind, const std::filesystem::path& program);

/// The command an existing entry's text runs, or nothing when the entry is switched off
/// (Hidden=true, X-GNOME-Autostart-enabled=false).
std::optional<std::string> logon_entry_command(LogonEntryKind kind, std::string_view text);

enum class LogonRequest {
  Check,  // read the entry; one that names another program file is rewritten to this one
  On,
  Off,
};

/// The entry as the system holds it after a request, and what went wrong, for the status line
/// (empty when nothing did).
struct LogonOutcome {
  bool on = false;
  std::string error;
};

/// Carries out a request on this system's entry for the running program. Blocks on the disk or
/// the registry: for a worker thread.
LogonOutcome carry_out_logon_request(LogonRequest request);

}  // namespace kvarnlo
