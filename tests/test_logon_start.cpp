// Starting at log-on: the entry's texts for both systems, and on Linux the real desktop file in a
// temporary XDG_CONFIG_HOME, checked by desktop-file-validate.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/app_state.hpp"
#include "app/logon_start.hpp"
#include "temp_folder.hpp"

extern char** environ;

namespace kvarnlo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

TEST(LogonEntry, CommandQuotesThePathAsOneArgument) {
  struct Case {
    LogonEntryKind kind;
    const char* program;
    const char* command;
  };
  const Case cases[] = {
      {LogonEntryKind::XdgAutostart, "/usr/bin/kvarnlo", "kvarnlo --minimized"},
      {LogonEntryKind::XdgAutostart, "/home/anna/Hämtade filer/kvarnlo",
       "\"/home/anna/Hämtade filer/kvarnlo\" --minimized"},
      // The shell's characters and field codes stay part of the path: escaped for the quoting,
      // and each backslash once more for the desktop file's own string escapes.
      {LogonEntryKind::XdgAutostart, "/opt/a\"b`c$d\\e%f;g/kvarnlo",
       "\"/opt/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e%%f;g/kvarnlo\" --minimized"},
      {LogonEntryKind::XdgAutostart, "/usr/local/bin/kvarnlo",
       "\"/usr/local/bin/kvarnlo\" --minimized"},
      {LogonEntryKind::WindowsRun, "C:\\Users\\Anna Öberg\\Kvarnlo 100%\\kvarnlo.exe",
       "\"C:\\Users\\Anna Öberg\\Kvarnlo 100%\\kvarnlo.exe\" --minimized"},
      {LogonEntryKind::WindowsRun, "\\\\server\\delad\\kvarnlo.exe",
       "\"\\\\server\\delad\\kvarnlo.exe\" --minimized"},
  };
  for (const Case& c : cases) {
    const Result<LogonEntry> entry = logon_entry_for(c.kind, c.program);
    ASSERT_TRUE(entry) << c.program << ": " << entry.error();
    EXPECT_EQ(entry->command, c.command) << c.program;
    if (c.kind == LogonEntryKind::WindowsRun) {
      EXPECT_EQ(entry->name, "Kvarnlo");
      EXPECT_EQ(entry->text, c.command);
    } else {
      EXPECT_EQ(entry->name, "se.kvarnlo.Kvarnlo.desktop");
      EXPECT_NE(entry->text.find("\nExec=" + std::string(c.command) + "\n"), std::string::npos);
      EXPECT_EQ(logon_entry_command(c.kind, entry->text), c.command);
    }
  }
  // Paths no entry can hold: a line break would end the Exec line, and a relative path means
  // nothing at log-on.
  const std::pair<LogonEntryKind, const char*> refused[] = {
      {LogonEntryKind::XdgAutostart, "/opt/a\nExec=/bin/sh/kvarnlo"},
      {LogonEntryKind::XdgAutostart, "/opt/\xFF/kvarnlo"},
      {LogonEntryKind::XdgAutostart, "kvarnlo"},
      {LogonEntryKind::WindowsRun, "kvarnlo.exe"},
      {LogonEntryKind::WindowsRun, "C:\\a\r\nb\\kvarnlo.exe"},
  };
  for (const auto& [kind, program] : refused)
    EXPECT_FALSE(logon_entry_for(kind, program)) << program;
}

TEST(LogonEntry, AnEntrySwitchedOffCountsAsNone) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"[Desktop Entry]\nType=Application\nExec = /a/kvarnlo --minimized\n",
       "/a/kvarnlo --minimized"},
      {"[Desktop Entry]\nExec=/a/kvarnlo\nHidden=true\n", std::nullopt},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nExec=/a/kvarnlo\n", std::nullopt},
      // Keys of another group are not the entry's.
      {"[Desktop Entry]\nExec=/a/kvarnlo\n[Desktop Action x]\nExec=/b\nHidden=true\n",
       "/a/kvarnlo"},
      {"[Desktop Entry]\nType=Application\n", ""},
  };
  for (const auto& [text, command] : cases)
    EXPECT_EQ(logon_entry_command(LogonEntryKind::XdgAutostart, text), command) << text;
}

/// The real entry in a temporary config folder, for the test's own program.
struct LinuxEntry {
  TempFolder config;
  fs::path file = config.path / "autostart" / "se.kvarnlo.Kvarnlo.desktop";
  std::string exec = "Exec=\"" + fs::canonical("/proc/self/exe").string() + "\" --minimized";
  std::string saved_config;
  bool had_config = false;

  LinuxEntry() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
      had_config = true;
      saved_config = old;
    }
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
  }
  ~LinuxEntry() {
    if (had_config)
      ::setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  bool names_this_program() const {
    return read_file(file).find("\n" + exec + "\n") != std::string::npos;
  }
};

/// desktop-file-validate's exit status, with what it said.
int validate(const fs::path& file, std::string& said) {
  const fs::path out = file.string() + ".said";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string path = file.string();
  char name[] = "desktop-file-validate";
  char* argv[] = {name, path.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, name, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  said = read_file(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LogonStartLinux, TickWritesAValidEntryAndUntickRemovesIt) {
  LinuxEntry e;
  EXPECT_FALSE(carry_out_logon_request(LogonRequest::Check).on);
  const LogonOutcome on = carry_out_logon_request(LogonRequest::On);
  EXPECT_TRUE(on.on);
  EXPECT_EQ(on.error, "");
  ASSERT_TRUE(fs::exists(e.file));
  EXPECT_TRUE(e.names_this_program()) << read_file(e.file);
  std::string said;
  EXPECT_EQ(validate(e.file, said), 0) << said;
  EXPECT_EQ(said, "");  // not even a hint
  const fs::path odd = e.config.path / "odd.desktop";
  write_file(odd,
             logon_entry_for(LogonEntryKind::XdgAutostart, "/opt/a\"b`c$d\\e%f;g/kvarnlo")->text);
  EXPECT_EQ(validate(odd, said), 0) << said;
  EXPECT_TRUE(carry_out_logon_request(LogonRequest::Check).on);

  EXPECT_FALSE(carry_out_logon_request(LogonRequest::Off).on);
  EXPECT_FALSE(fs::exists(e.file));
  EXPECT_FALSE(carry_out_logon_request(LogonRequest::Check).on);
  EXPECT_FALSE(carry_out_logon_request(LogonRequest::Off).on);  // nothing left to remove
}

TEST(LogonStartLinux, AnEntryForAnotherPathIsRewrittenOneSwitchedOffIsLeft) {
  LinuxEntry e;
  fs::create_directories(e.file.parent_path());
  write_file(e.file,
             "[Desktop Entry]\nType=Application\nName=Kvarnlo\n"
             "Exec=\"/home/anna/Gamla Kvarnlo/kvarnlo\" --minimized\n");
  EXPECT_TRUE(carry_out_logon_request(LogonRequest::Check).on);
  EXPECT_TRUE(e.names_this_program()) << read_file(e.file);

  const std::string off = "[Desktop Entry]\nExec=/old/kvarnlo --minimized\nHidden=true\n";
  write_file(e.file, off);
  EXPECT_FALSE(carry_out_logon_request(LogonRequest::Check).on);
  EXPECT_EQ(read_file(e.file), off);
  EXPECT_TRUE(carry_out_logon_request(LogonRequest::On).on);  // ticking switches it on again
  EXPECT_TRUE(e.names_this_program());
}

TEST(LogonStartLinux, UnwritableFolderLeavesTheBoxUntickedWithTheReason) {
  LinuxEntry e;
  AppEnv env;
  env.logon_entry = carry_out_logon_request;
  env.now = [] { return MonoTime(0); };
  env.spawn = [](std::function<void()> work) {
    work();
    return true;
  };
  AppState state = make_app_state(std::move(env), Settings{});

  // A file where the folder should be stops root too; a folder without write permission stops
  // everybody else.
  write_file(e.config.path / "autostart", "");
  start_logon_request(state, LogonRequest::On);
  apply_worker_results(state);
  EXPECT_FALSE(state.logon.start_at_logon);
  EXPECT_FALSE(state.logon.busy);
  EXPECT_TRUE(state.status.text.starts_with("Kunde inte ordna start vid inloggning: mappen " +
                                            (e.config.path / "autostart").string()))
      << state.status.text;

  // The entry's own path a folder with something in it: no rename replaces that, not even
  // root's, so the write itself fails.
  fs::remove(e.config.path / "autostart");
  fs::create_directories(e.file / "inne");
  state.status.text.clear();
  start_logon_request(state, LogonRequest::On);
  apply_worker_results(state);
  EXPECT_FALSE(state.logon.start_at_logon);
  EXPECT_EQ(state.status.text, "Kunde inte ordna start vid inloggning: filen " + e.file.string() +
                                   " kunde inte skrivas");
  EXPECT_TRUE(fs::is_directory(e.file / "inne"));
  fs::remove_all(e.config.path / "autostart");

  if (::geteuid() == 0) return;
  fs::create_directory(e.config.path / "autostart");
  fs::permissions(e.config.path / "autostart", fs::perms::owner_read | fs::perms::owner_exec);
  state.status.text.clear();
  start_logon_request(state, LogonRequest::On);
  apply_worker_results(state);
  EXPECT_FALSE(state.logon.start_at_logon);
  EXPECT_EQ(state.status.text, "Kunde inte ordna start vid inloggning: mappen " +
                                   (e.config.path / "autostart").string() + " är skrivskyddad");
}

TEST(LogonStartLinux, AProgramReplacedWhileRunningWritesItsPath) {
  // An upgrade replaces the program's file while it runs, and the system then names the running
  // program "<path> (deleted)": no file to start at log-on. The probe, started from a copy, is
  // replaced as the package manager does it before it ticks the box.
  LinuxEntry e;
  const fs::path program = e.config.path / "bin" / "kvarnlo";
  fs::create_directories(program.parent_path());
  fs::copy_file(KVARNLO_LOGON_PROBE, program);
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string path = program.string();
  char on[] = "on", wait[] = "wait";
  char* argv[] = {path.data(), on, wait, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ASSERT_EQ(spawned, 0);
  const fs::path replacement = path + ".dpkg-new";
  fs::copy_file(KVARNLO_LOGON_PROBE, replacement);
  fs::rename(replacement, program);
  EXPECT_EQ(::write(input[1], "\n", 1), 1);
  ::close(input[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(
      read_file(e.file).find("\nExec=\"" + fs::canonical(program).string() + "\" --minimized\n"),
      std::string::npos)
      << read_file(e.file);
}

}  // namespace
}  // namespace kvarnlo
