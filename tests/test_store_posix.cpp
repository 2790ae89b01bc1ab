// Settings store behaviours that rest on POSIX files: permission bits, symbolic links, the umask,
// temporary files left by killed saves and the "." fallback; the wait at close on a slow disk.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "ad_generator.hpp"
#include "app/app_env.hpp"
#include "app/app_state.hpp"
#include "app/applied_jobs.hpp"
#include "applications/application_store.hpp"
#include "applications/kept_ad_store.hpp"
#include "platform/atomic_file.hpp"
#include "settings/settings.hpp"
#include "settings/store.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"

namespace kvarnlo {
namespace {

namespace fs = std::filesystem;

// While above zero, syncing the applications log's temporary file takes this many milliseconds,
// as on a slow disk: a save is then surely still on its way when the test looks.
std::atomic<int> applications_sync_delay_ms{0};

}  // namespace
}  // namespace kvarnlo

extern "C" int fsync(int fd) {
  using Sync = int (*)(int);
  static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
  if (const int delay = kvarnlo::applications_sync_delay_ms.load(); delay > 0) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n > 0) {
      target[n] = '\0';
      // The temporary file a save writes first: ".applications.json.<pid>.<random>".
      if (std::strstr(target, "/.applications.json.") != nullptr)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
  }
  return real(fd);
}

namespace kvarnlo {
namespace {

using testing::read_file;

using testing::write_file;

using PosixSettingsStore = testing::StoreTest;

TEST_F(PosixSettingsStore, ReadOnlyFileFailsSilently) {
  save_settings(testing::sample_settings());
  ::chmod(file().c_str(), 0444);
  Settings changed = testing::sample_settings();
  changed.favorites.insert("43");
  save_settings(changed);
  EXPECT_EQ(load_settings(), testing::sample_settings());
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms(0444));
}

TEST_F(PosixSettingsStore, SymlinkStaysASymlinkAndModeIsKept) {
  fs::create_directories(dir_.path / "Kvarnlo");
  fs::create_directories(dir_.path / "real");
  const fs::path target = dir_.path / "real" / "kvarnlo.json";
  write_file(target, "{}");
  ::chmod(target.c_str(), 0640);
  fs::create_symlink(target, file());
  save_settings(testing::sample_settings());
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(read_file(target), settings_to_json(testing::sample_settings()));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
  // No temporary file is left behind in either folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path / "real"), fs::directory_iterator{}), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path / "Kvarnlo"), fs::directory_iterator{}),
            1);
}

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
  fs::path folder() const { return dir_.path / "Kvarnlo"; }
  fs::path file() const { return folder() / "settings.json"; }
  std::set<std::string> names() const {
    std::set<std::string> all;
    for (const auto& entry : fs::directory_iterator(folder()))
      all.insert(entry.path().filename().string());
    return all;
  }

  testing::TempFolder dir_;
  std::optional<testing::RoamingFolderScope> roaming_{std::in_place, dir_.path};
};

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

Settings one_favourite() {
  Settings s;
  s.favorites = {"42"};
  return s;
}

TEST_F(PosixStore, NewFilesTakeTheUmaskExistingOnesKeepTheirMode) {
  for (const mode_t mask : {mode_t{077}, mode_t{022}, mode_t{027}, mode_t{0}}) {
    fs::remove_all(folder());
    const ScopedUmask umask(mask);
    save_settings(one_favourite());
    EXPECT_EQ(mode_of(file()), 0666 & ~mask) << std::oct << mask;
    // The copy of a rejected file is a new file as well.
    std::ofstream(file(), std::ios::trunc) << "damaged";
    EXPECT_EQ(load_settings(), Settings{});
    EXPECT_EQ(mode_of(fs::path(file()) += ".rejected"), 0666 & ~mask) << std::oct << mask;
  }
  ::chmod(file().c_str(), 0640);
  const ScopedUmask umask(077);
  save_settings(one_favourite());
  EXPECT_EQ(mode_of(file()), 0640u);
  EXPECT_EQ(load_settings(), one_favourite());
}

TEST_F(PosixStore, SaveRemovesTemporaryFilesOfKilledSavesOnly) {
  save_settings(one_favourite());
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

  save_settings(one_favourite());
  EXPECT_EQ(names(), (std::set<std::string>{"settings.json", running, own, foreign, other_file}));
  EXPECT_EQ(load_settings(), one_favourite());
}

TEST_F(PosixStore, NoConfigFolderMeansTheWorkingDirectory) {
  roaming_.reset();
  const ScopedEnv no_xdg("XDG_CONFIG_HOME", nullptr);
  const ScopedEnv no_home("HOME", nullptr);
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path);
  EXPECT_EQ(settings_path(), fs::path(".") / "Kvarnlo" / "settings.json");
  save_settings(one_favourite());
  EXPECT_EQ(load_settings(), one_favourite());
  {
    // A relative XDG_CONFIG_HOME counts as none, and so does an empty HOME.
    const ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    const ScopedEnv empty_home("HOME", "");
    EXPECT_EQ(settings_path(), fs::path(".") / "Kvarnlo" / "settings.json");
  }
  fs::current_path(before);
  EXPECT_EQ(names(), std::set<std::string>{"settings.json"});
  EXPECT_FALSE(fs::exists(dir_.path / "relative"));
}

TEST_F(PosixStore, FolderBehindADanglingLinkIsUnreadNotMissing) {
  // The config folder links to a share that is not connected yet: the file may well be there.
  const fs::path share = dir_.path / "share" / "Kvarnlo";
  fs::create_directory_symlink(share, folder());
  const LoadedSettings loaded = load_settings_for_run();
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_TRUE(loaded.saves_off);
  // The share connects with the user's record on it: this run's saves leave it alone.
  fs::create_directories(share);
  write_file(share / "settings.json", settings_to_json(testing::sample_settings()));
  save_settings(one_favourite());
  EXPECT_EQ(load_settings(), testing::sample_settings());
}

// A file whose size the system does not tell (one of /proc's, behind a link) is held to its
// limit by what was read, not only by the look at its size.
TEST_F(PosixStore, AFileLargerThanItsSizeSaidIsHeldToTheLimit) {
  struct Text {
    static Result<std::string> read(std::string_view text) { return std::string(text); }
    static std::string write(const std::string& text) { return text; }
  };
  static constexpr StoredFile<std::string> SMALL{"small.txt", disposable_file(64), Text::read,
                                                 Text::write};
  const fs::path file = dir_.path / SMALL.name;
  fs::create_symlink("/proc/self/maps", file);
  ASSERT_EQ(fs::file_size(file), 0u);
  const LoadedFile<std::string> loaded = load_file(SMALL, file);
  EXPECT_EQ(loaded.file, FileState::damaged);
  EXPECT_FALSE(loaded.from_file);
  EXPECT_TRUE(loaded.record.empty());
}

/// Reads of settings.json fail with EIO while the flag file exists; runs only with the shim
/// preloaded (the ctest entry does that, and names the shim in KVARNLO_EIO_SHIM: then a shim that
/// did not load is a failure, not a skip).
class UnreadableSettings : public PosixStore {
 protected:
  void SetUp() override {
    if (!dlsym(RTLD_DEFAULT, "kvarnlo_eio_shim")) {
      if (const char* shim = std::getenv("KVARNLO_EIO_SHIM"))
        FAIL() << "the read-failure shim " << shim << " is not loaded";
      GTEST_SKIP() << "needs the read-failure shim";
    }
    ::setenv("KVARNLO_EIO_WHILE", flag().c_str(), 1);
  }
  fs::path flag() const { return dir_.path / "reads-fail"; }
  void fail_reads(bool on) {
    if (on)
      write_file(flag(), "");
    else
      fs::remove(flag());
  }
};

TEST_F(UnreadableSettings, FileThatCannotBeReadIsNeverReplaced) {
  save_settings(testing::sample_settings());
  const std::string original = read_file(file());
  fail_reads(true);
  const LoadedSettings loaded = load_settings_for_run();
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_TRUE(loaded.saves_off);  // the window tells the user
  // Neither a plain save nor the writer thread touches the file, not even once it reads again:
  // this run's record never saw what it holds.
  save_settings(one_favourite());
  auto writer = make_file_writer();
  queue_settings_save(*writer, one_favourite());
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  fail_reads(false);
  save_settings(one_favourite());
  EXPECT_EQ(read_file(file()), original);
  EXPECT_EQ(names(), std::set<std::string>{"settings.json"});
  // The next start has everything back.
  const LoadedSettings next = load_settings_for_run();
  EXPECT_EQ(next.settings, testing::sample_settings());
  EXPECT_FALSE(next.saves_off);
  // Once the file is certainly gone there is nothing left to protect.
  fs::remove(file());
  save_settings(one_favourite());
  EXPECT_EQ(load_settings(), one_favourite());
}

using UnreadableHidden = UnreadableSettings;

TEST_F(UnreadableHidden, FileThatCannotBeReadIsNeverReplaced) {
  const fs::path hidden = folder() / "hidden.json";
  HiddenList kept;
  kept.employers = {"Bemanning AB"};
  save_hidden(kept);
  const std::string original = read_file(hidden);
  fail_reads(true);
  const LoadedHidden loaded = load_hidden_for_run();
  EXPECT_EQ(loaded.list, HiddenList{});
  EXPECT_EQ(loaded.file, HiddenFile::unreadable);  // the window tells the user
  HiddenList changed;
  changed.words = {"säljare"};
  save_hidden(changed);
  auto writer = make_file_writer();
  queue_hidden_save(*writer, changed);
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  fail_reads(false);
  save_hidden(changed);
  EXPECT_EQ(read_file(hidden), original);
  EXPECT_FALSE(fs::exists(fs::path(hidden) += ".damaged"));
  EXPECT_EQ(load_hidden_for_run().list, kept);
}

using UnreadableSearches = UnreadableSettings;

TEST_F(UnreadableSearches, FileThatCannotBeReadIsNeverReplaced) {
  const fs::path searches = folder() / "searches.json";
  const SavedSearchList kept = {{"Lärare", "lärare", "", "", "", ""}};
  save_searches(kept);
  const std::string original = read_file(searches);
  fail_reads(true);
  const LoadedSearches loaded = load_searches_for_run();
  EXPECT_TRUE(loaded.list.empty());
  EXPECT_EQ(loaded.file, SearchesFile::unreadable);
  // Neither a plain save nor the writer touches it, not even once it reads again.
  const SavedSearchList changed = {{"Kock", "kock", "", "", "", ""}};
  save_searches(changed);
  auto writer = make_file_writer();
  queue_searches_save(*writer, changed);
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  fail_reads(false);
  save_searches(changed);
  EXPECT_EQ(read_file(searches), original);
  EXPECT_FALSE(fs::exists(fs::path(searches) += ".damaged"));
  EXPECT_EQ(load_searches_for_run().list, kept);
  // Once the file is certainly gone there is nothing left to protect.
  fs::remove(searches);
  save_searches(changed);
  EXPECT_EQ(load_searches_for_run().list, changed);
}

using UnreadableApplications = UnreadableSettings;

TEST_F(UnreadableApplications, FileThatCannotBeReadIsNeverWrittenThatRun) {
  const fs::path file = folder() / "applications.json";
  fs::create_directories(folder());
  ApplicationLog kept;
  Application e;
  e.headline = "Lagerarbetare";
  e.applied = "2026-11-02";
  kept.entries.push_back(std::make_shared<const Application>(e));
  ASSERT_TRUE(save_applications(file, kept));
  const std::string original = read_file(file);
  fail_reads(true);
  const LoadedApplications loaded = load_applications(file);
  EXPECT_TRUE(loaded.log.entries.empty());
  EXPECT_EQ(loaded.file, ApplicationsFile::unreadable);  // the window tells the user
  // Neither a plain save nor the writer touches it, not even once it reads again.
  ApplicationLog changed;
  EXPECT_FALSE(save_applications(file, changed));
  auto writer = make_file_writer();
  queue_applications_save(*writer, file, changed);
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  fail_reads(false);
  EXPECT_FALSE(save_applications(file, changed));
  EXPECT_EQ(read_file(file), original);
  EXPECT_FALSE(fs::exists(fs::path(file) += ".damaged"));
  EXPECT_TRUE(same_log(load_applications(file).log, kept));
}

using UnreadableKeptAd = UnreadableSettings;

TEST_F(UnreadableKeptAd, CopyThatCannotBeReadIsNeitherReplacedNorDeleted) {
  const fs::path ads = folder() / "ads";
  const std::string municipality = "AvNB_uwa_6n6";
  const std::string id = testing::generated_ad(municipality, 0).id;
  const std::string answer = testing::generate_ad_answer(municipality, 0);
  KeptAd kept{FetchedAd{*read_ad(answer, id), answer}, "2026-11-02", false};
  ASSERT_TRUE(save_kept_ad(ads, kept));
  const fs::path copy = ads / (id + ".json");
  const std::string original = read_file(copy);
  fail_reads(true);
  const KeptAdLoad loaded = load_kept_ad(ads, id);
  EXPECT_FALSE(loaded.kept);
  EXPECT_EQ(loaded.file, FileState::unreadable);
  // Neither the ad's refreshed copy nor its release (no longer a favourite) touches the file, not
  // even once it reads again: this run never saw what it holds.
  kept.kept = "2026-11-03";
  EXPECT_FALSE(save_kept_ad(ads, kept));
  auto writer = make_file_writer();
  queue_kept_ad_save(*writer, ads, kept);
  queue_kept_ad_delete(*writer, ads, id);
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  fail_reads(false);
  queue_kept_ad_delete(*writer, ads, id);
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  EXPECT_EQ(read_file(copy), original);
  EXPECT_FALSE(fs::exists(fs::path(copy) += ".damaged"));
}

TEST_F(UnreadableSettings, BriefFailureIsReadThrough) {
  save_settings(testing::sample_settings());
  fail_reads(true);
  std::thread heal([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    fail_reads(false);
  });
  const LoadedSettings loaded = load_settings_for_run();
  heal.join();
  EXPECT_EQ(loaded.settings, testing::sample_settings());
  EXPECT_FALSE(loaded.saves_off);
  save_settings(one_favourite());
  EXPECT_EQ(load_settings(), one_favourite());
}

// The close waits for the writer that has the applications log: a job marked just before the
// window closes is on disk when the program ends, though the disk syncs slowly.
TEST(SavesAtClose, AJobMarkedJustBeforeClosingIsWritten) {
  const testing::TempFolder dir("kvarnlo-close-");
  const testing::RoamingFolderScope roaming(dir.path);
  AppState state = make_app_state(
      default_env({"http://127.0.0.1:9", "http://127.0.0.1:9", "https://pb"}), Settings{});
  set_applications(state.applied, {});
  JobAdTexts texts{"29512345",   "Kock", "Krogen", "Enköping", "", "2026-12-01T08:00:00",
                   "https://x/1"};
  const AdList ads{texts};
  applications_sync_delay_ms = 500;
  ASSERT_TRUE(mark_applied(state.applied, state.env, ads[0]));
  // What the program does once its window has closed.
  EXPECT_TRUE(state.env.wait_for_saves(std::chrono::seconds(3)));
  applications_sync_delay_ms = 0;
  const LoadedApplications saved = load_applications(applications_path());
  ASSERT_EQ(saved.log.entries.size(), 1u);
  EXPECT_EQ(saved.log.entries[0]->ad_id, "29512345");
}

}  // namespace
}  // namespace kvarnlo
