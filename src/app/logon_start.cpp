// The log-on entry's texts and the requests that read, write and remove it.
#include "app/logon_start.hpp"

#include <utf8proc.h>

#include <vector>

#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

constexpr const char* XDG_ENTRY_NAME = "se.kvarnlo.Kvarnlo.desktop";
constexpr const char* RUN_ENTRY_NAME = "Kvarnlo";

/// True for UTF-8 text without control characters: what a desktop file's value and a Run value
/// can hold, and what a sane program path is.
bool plain_text(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(bytes, left, &c);
    if (n <= 0 || c < 0x20 || c == 0x7F) return false;
    bytes += n;
    left -= n;
  }
  return true;
}

/// The Exec value: the program as one argument, quoted and escaped as desktop files want, so that
/// no character of the path is read as the shell's or as a field code.
std::string desktop_exec(const std::string& program) {
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (const char c : quoted) {
    if (c == '\\')
      value += "\\\\";  // the string's own escape, on top of the quoting's
    else if (c == '%')
      value += "%%";
    else
      value += c;
  }
  return value + " " + MINIMIZED_ARGUMENT;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return std::string(text);
}

std::string path_refused(std::string_view path) {
  return fill(TR("programmets sökväg kan inte skrivas i en startpost: {path}"), {{"path", path}});
}

}  // namespace

Result<LogonEntry> logon_entry_for(LogonEntryKind kind, const std::filesystem::path& program) {
  const std::u8string utf8 = program.u8string();
  const std::string path(utf8.begin(), utf8.end());
  // Judged by the entry's system, not this one's: a drive or a share there, the root here.
  const bool absolute = kind == LogonEntryKind::WindowsRun
                            ? path.starts_with("\\\\") || (path.size() > 2 && path[1] == ':' &&
                                                           (path[2] == '\\' || path[2] == '/'))
                            : path.starts_with('/');
  if (!absolute || !plain_text(path)) return fail(path_refused(path));
  LogonEntry entry;
  if (kind == LogonEntryKind::WindowsRun) {
    if (path.find('"') != std::string::npos)  // Windows allows none in a path
      return fail(path_refused(path));
    entry.name = RUN_ENTRY_NAME;
    entry.command = "\"" + path + "\" " + MINIMIZED_ARGUMENT;
    entry.text = entry.command;
    return entry;
  }
  entry.name = XDG_ENTRY_NAME;
  entry.command = program == INSTALLED_PROGRAM ? std::string("kvarnlo ") + MINIMIZED_ARGUMENT
                                               : desktop_exec(path);
  entry.text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Kvarnlo\n"
      "Comment=Startar Kvarnlo minimerat vid inloggning, så att kontrollen av nya jobb "
      "fortsätter\n"
      "Comment[en]=Starts Kvarnlo minimised at log-in, so that the check for new jobs goes on\n"
      "Exec=" +
      entry.command +
      "\n"
      "Icon=se.kvarnlo.Kvarnlo\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return entry;
}

std::optional<std::string> logon_entry_command(LogonEntryKind kind, std::string_view text) {
  if (kind == LogonEntryKind::WindowsRun) return std::string(text);
  std::string exec;
  bool in_entry = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with('[')) {
      in_entry = trimmed(line) == "[Desktop Entry]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!in_entry || equals == std::string_view::npos) continue;
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    if (key == "Exec") exec = value;
    if ((key == "Hidden" && value == "true") ||
        (key == "X-GNOME-Autostart-enabled" && value == "false"))
      return std::nullopt;
  }
  return exec;
}

std::string logon_entry_name(LogonEntryKind kind) {
  return kind == LogonEntryKind::WindowsRun ? RUN_ENTRY_NAME : XDG_ENTRY_NAME;
}

LogonOutcome carry_out_logon_request(LogonRequest request) {
  const LogonEntryKind kind = logon_entry_kind();
  const std::string name = logon_entry_name(kind);
  if (request == LogonRequest::Off) {
    if (Result<void> removed = remove_logon_entry(name); !removed)
      return {true, fill(TR("Kunde inte ta bort starten vid inloggning: {error}"),
                         {{"error", removed.error()}})};
    return {false, {}};
  }
  const Result<LogonEntry> entry = running_program().and_then(
      [kind](const std::filesystem::path& program) { return logon_entry_for(kind, program); });
  if (request == LogonRequest::Check) {
    const Result<std::optional<std::string>> existing = read_logon_entry(name);
    if (!existing)
      return {false, fill(TR("Kunde inte läsa starten vid inloggning: {error}"),
                          {{"error", existing.error()}})};
    if (!*existing) return {false, {}};
    const std::optional<std::string> command = logon_entry_command(kind, **existing);
    if (!command) return {false, {}};  // switched off in the system's own settings
    if (entry && *command == entry->command) return {true, {}};
    // Another program file: the zip was moved or unpacked anew. This one takes the entry over.
  }
  const Result<void> written =
      entry.and_then([](const LogonEntry& e) { return write_logon_entry(e.name, e.text); });
  if (!written)
    return {false, fill(request == LogonRequest::Check
                            ? TR("Kunde inte uppdatera starten vid inloggning: {error}")
                            : TR("Kunde inte ordna start vid inloggning: {error}"),
                        {{"error", written.error()}})};
  return {true, {}};
}

}  // namespace kvarnlo
