// Settings store on POSIX: file modes under the umask, stale temporary files, the "." fallback.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "platform/atomic_file.hpp"
#include "settings/store.hpp"

namespace kvarnlo {
namespace {

namespace fs = std::filesystem;

/// Sets an environment variable for the scope and puts the old value back.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(std::string n, const char* value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    if (old)
      ::setenv(name.c_str(), old->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
};

struct ScopedUmask {
  mode_t old;
  explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old); }
};

class PosixStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kvarnlo-posix-XXXXXX";
    dir_ = ::mkdtemp(name);
    env_.emplace("XDG_CONFIG_HOME", dir_.c_str());
  }
  void TearDown() override {
    env_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path folder() const { return dir_ / "Kvarnlo"; }
  fs::path file() const { return folder() / "settings.json"; }
  std::set<std::string> names() const {
    std::set<std::string> all;
    for (const auto& entry : fs::directory_iterator(folder()))
      all.insert(entry.path().filename().string());
    return all;
  }

  fs::path dir_;
  std::optional<ScopedEnv> env_;
};

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

Settings sample() {
  Settings s;
  s.favorites = {"42"};
  return s;
}

TEST_F(PosixStore, NewFilesTakeTheUmaskExistingOnesKeepTheirMode) {
  for (const mode_t mask : {mode_t{077}, mode_t{022}, mode_t{027}, mode_t{0}}) {
    fs::remove_all(folder());
    const ScopedUmask umask(mask);
    save_settings(sample());
    EXPECT_EQ(mode_of(file()), 0666 & ~mask) << std::oct << mask;
    // The copy of a rejected file is a new file as well.
    std::ofstream(file(), std::ios::trunc) << "damaged";
    EXPECT_EQ(load_settings(), Settings{});
    EXPECT_EQ(mode_of(fs::path(file()) += ".rejected"), 0666 & ~mask) << std::oct << mask;
  }
  ::chmod(file().c_str(), 0640);
  const ScopedUmask umask(077);
  save_settings(sample());
  EXPECT_EQ(mode_of(file()), 0640u);
  EXPECT_EQ(load_settings(), sample());
}

TEST_F(PosixStore, SaveRemovesTemporaryFilesOfKilledSavesOnly) {
  save_settings(sample());
  // The id of a process that has ended.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = ".settings.json." + std::to_string(child) + ".0123abcd";
  const std::string running = ".settings.json.1.0123abcd";  // init never ends
  const std::string own = ".settings.json." + std::to_string(::getpid()) + ".0123abcd";
  const std::string old_running = ".settings.json.1.99990000";
  const std::string foreign = ".settings.json.1.backup";
  const std::string other_file = ".other.json." + std::to_string(child) + ".0123abcd";
  for (const auto& name : {dead, running, own, old_running, foreign, other_file})
    std::ofstream(folder() / name) << "{";
  fs::last_write_time(folder() / old_running,
                      fs::file_time_type::clock::now() - std::chrono::hours(2));

  save_settings(sample());
  EXPECT_EQ(names(), (std::set<std::string>{"settings.json", running, own, foreign, other_file}));
  EXPECT_EQ(load_settings(), sample());
}

TEST_F(PosixStore, NoConfigFolderMeansTheWorkingDirectory) {
  const ScopedEnv no_xdg("XDG_CONFIG_HOME", nullptr);
  const ScopedEnv no_home("HOME", nullptr);
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(settings_path(), fs::path(".") / "Kvarnlo" / "settings.json");
  save_settings(sample());
  EXPECT_EQ(load_settings(), sample());
  {
    // A relative XDG_CONFIG_HOME counts as none, and so does an empty HOME.
    const ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    const ScopedEnv empty_home("HOME", "");
    EXPECT_EQ(settings_path(), fs::path(".") / "Kvarnlo" / "settings.json");
  }
  fs::current_path(before);
  EXPECT_EQ(names(), std::set<std::string>{"settings.json"});
  EXPECT_FALSE(fs::exists(dir_ / "relative"));
}

}  // namespace
}  // namespace kvarnlo
