// Settings store on Windows: the known roaming folder, UTF-16 paths, the read-only attribute and
// the replace that leaves no temporary file behind.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
// clang-format on

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/atomic_file.hpp"
#include "platform/paths.hpp"
#include "settings/settings.hpp"
#include "settings/store.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"

namespace kvarnlo {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

// Counts direct entries only, without going into subfolders. A temporary file left beside
// settings.json raises the count from 1 to 2, which is how the tests below notice it.
std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
}

// No RoamingFolderScope is set here, so the paths are the real ones of the user running the test.
// Nothing is saved for that reason.
TEST(WindowsRoamingFolder, IsTheUsersRoamingAppData) {
  // Windows (and Wine) give every process the same folder as %APPDATA%.
  const wchar_t* app_data = _wgetenv(L"APPDATA");
  // Has to stop the test on null: the fs::path built from app_data below would read through the
  // pointer.
  ASSERT_NE(app_data, nullptr);
  const auto folder = roaming_folder();
  ASSERT_TRUE(folder.has_value());
  // Compares which folder the paths lead to, not their spelling, so a difference in case or a
  // short name does not matter.
  EXPECT_TRUE(fs::equivalent(*folder, fs::path(app_data))) << folder->string();
  const fs::path path = settings_path();
  EXPECT_EQ(path.filename(), "settings.json");
  // fs::equivalent reports an error for a path that does not exist, so this also requires the
  // Kvarnlo folder to be there by now.
  EXPECT_TRUE(fs::equivalent(path.parent_path(), *folder / "Kvarnlo"));
}

class WindowsSettingsStore : public ::testing::Test {
 protected:
  // A user name with letters outside every ANSI code page: a narrow path call anywhere breaks it.
  fs::path roaming() const { return dir_.path / fs::path(u8"Åsa Öberg Łódź 漢"); }
  fs::path file() const { return roaming() / "Kvarnlo" / "settings.json"; }

  // Must stay above roaming_, whose initialiser calls roaming() and so reads dir_.path.
  // Destruction runs the other way round: the scope ends before the folder object goes.
  testing::TempFolder dir_;
  testing::RoamingFolderScope roaming_{roaming()};
};

TEST_F(WindowsSettingsStore, WidePathsRoundTrip) {
  EXPECT_EQ(load_settings(), Settings{});
  // Checked before the first save: the folder has to exist after a mere load.
  EXPECT_NE(::GetFileAttributesW((roaming() / L"Kvarnlo").c_str()), INVALID_FILE_ATTRIBUTES);
  save_settings(testing::sample_settings());
  EXPECT_NE(::GetFileAttributesW(file().c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(read_file(file()), settings_to_json(testing::sample_settings()));
  EXPECT_EQ(load_settings(), testing::sample_settings());
}

TEST_F(WindowsSettingsStore, ReadOnlyAttributeLeavesTheFileAlone) {
  save_settings(testing::sample_settings());
  ASSERT_TRUE(::SetFileAttributesW(file().c_str(), FILE_ATTRIBUTE_READONLY));
  Settings changed = testing::sample_settings();
  changed.favorites.insert("43");
  save_settings(changed);
  EXPECT_EQ(load_settings(), testing::sample_settings());
  // The mask picks out the one bit, since the file may carry other attributes as well.
  EXPECT_EQ(::GetFileAttributesW(file().c_str()) & FILE_ATTRIBUTE_READONLY,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(entries_in(file().parent_path()), 1u);
  ::SetFileAttributesW(file().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsSettingsStore, ReplaceKeepsTheHiddenAttribute) {
  save_settings(testing::sample_settings());
  ASSERT_TRUE(::SetFileAttributesW(file().c_str(), FILE_ATTRIBUTE_HIDDEN));
  Settings changed = testing::sample_settings();
  changed.favorites.insert("43");
  save_settings(changed);
  EXPECT_EQ(load_settings(), changed);
  // A new file simply renamed over the old one would bring its own attributes, so the new content
  // checked above and the kept attribute have to hold together.
  EXPECT_TRUE(::GetFileAttributesW(file().c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(entries_in(file().parent_path()), 1u);
}

TEST_F(WindowsSettingsStore, FailedReplaceRemovesTheTemporaryFile) {
  save_settings(testing::sample_settings());
  // Another program holding the file open without sharing makes the replace fail.
  HANDLE held = ::CreateFileW(file().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Settings changed = testing::sample_settings();
  changed.favorites.insert("43");
  // Called directly because its result shows the failure. The handle stays open for the whole
  // call, so no amount of retrying inside it can succeed, and it is closed before the load below
  // needs the file.
  EXPECT_FALSE(replace_file_atomically(file(), settings_to_json(changed)));
  ::CloseHandle(held);
  EXPECT_EQ(load_settings(), testing::sample_settings());
  EXPECT_EQ(entries_in(file().parent_path()), 1u);
}

/// Another program's handle on a file that shares nothing (a backup tool, a scanner), closed after
/// `hold`, or at the end of the scope.
struct HeldFile {
  HANDLE handle;
  // Joinable only when a positive hold was given; the destructor uses that to decide who closes
  // the handle.
  std::thread release;
  // The file is opened before the constructor returns, so it is already held when the caller's
  // next statement runs. If the open fails, handle is INVALID_HANDLE_VALUE, which the tests check
  // first.
  HeldFile(const fs::path& path, std::chrono::milliseconds hold)
      : handle(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (hold.count() > 0)
      release = std::thread([this, hold] {
        std::this_thread::sleep_for(hold);
        ::CloseHandle(handle);
      });
  }
  // Joining waits out the rest of the hold, so the thread never outlives the object whose handle
  // it reads, and the handle is closed once, by either the thread or this destructor.
  ~HeldFile() {
    if (release.joinable())
      release.join();
    else
      ::CloseHandle(handle);
  }
};

Settings changed_settings() {
  Settings changed = testing::sample_settings();
  changed.favorites.insert("43");
  return changed;
}

TEST_F(WindowsSettingsStore, ReplaceWaitsForABrieflyHeldFile) {
  save_settings(testing::sample_settings());
  {
    HeldFile held(file(), std::chrono::milliseconds(500));
    ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
    // Starts while the file is still held. The save has to keep trying for up to about 500 ms,
    // because nothing saves again after the handle closes.
    save_settings(changed_settings());
  }
  EXPECT_EQ(load_settings(), changed_settings());
  EXPECT_EQ(entries_in(file().parent_path()), 1u);
}

TEST_F(WindowsSettingsStore, SaveRemovesTemporaryFilesOfEndedProcessesOnly) {
  save_settings(testing::sample_settings());
  // The first save made this folder, so files can be planted in it. The id 4294967291 leaves a
  // remainder of 3 when divided by 4.
  const fs::path folder = file().parent_path();
  // Windows process ids are multiples of four: this one belongs to no process.
  const std::wstring ended = L".settings.json.4294967291.0.tmp";
  // This process is still running, so a file under its id may belong to a save in progress and has
  // to stay.
  const std::wstring own =
      L".settings.json." + std::to_wstring(::GetCurrentProcessId()) + L".7.tmp";
  const std::wstring other_name = L".other.json.4294967291.0.tmp";
  // Has "backup" where a process id would stand, so it does not count as a save's temporary file.
  const std::wstring not_ours = L".settings.json.backup.tmp";
  for (const auto& name : {ended, own, other_name, not_ours})
    testing::write_file(folder / name, "{");
  save_settings(changed_settings());
  EXPECT_FALSE(fs::exists(folder / ended));
  EXPECT_TRUE(fs::exists(folder / own));
  EXPECT_TRUE(fs::exists(folder / other_name));
  EXPECT_TRUE(fs::exists(folder / not_ours));
  EXPECT_EQ(load_settings(), changed_settings());
}

TEST_F(WindowsSettingsStore, FileHeldWithoutSharingAtStartIsNeverReplaced) {
  save_settings(testing::sample_settings());
  const std::string original = read_file(file());
  {
    // A hold of 0 starts no thread: the file stays closed to others until the end of the block,
    // and the load cannot outwait it.
    HeldFile held(file(), std::chrono::milliseconds(0));
    ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
    const LoadedSettings loaded = load_settings_for_run();
    EXPECT_EQ(loaded.settings, Settings{});
    EXPECT_TRUE(loaded.saves_off);
  }
  // Released now, yet this run's record never saw what the file holds: saves leave it alone.
  save_settings(changed_settings());
  auto writer = make_file_writer();
  queue_settings_save(*writer, changed_settings());
  // The queued save runs on the writer's side; without this wait the comparison below could look
  // at the file too early and pass for nothing.
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  EXPECT_EQ(read_file(file()), original);
  EXPECT_EQ(load_settings(), testing::sample_settings());
}

TEST_F(WindowsSettingsStore, HiddenListHeldWithoutSharingAtStartIsNeverReplaced) {
  const fs::path hidden = file().parent_path() / "hidden.json";
  HiddenList kept;
  kept.employers = {"Bemanning AB"};
  save_hidden(kept);
  const std::string original = read_file(hidden);
  {
    HeldFile held(hidden, std::chrono::milliseconds(0));
    ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
    const LoadedHidden loaded = load_hidden_for_run();
    EXPECT_EQ(loaded.list, HiddenList{});
    // The hidden list reports the state of its file, where the settings report saves_off; the rule
    // for later saves is the same.
    EXPECT_EQ(loaded.file, HiddenFile::unreadable);
  }
  HiddenList changed;
  changed.words = {"säljare"};
  save_hidden(changed);
  auto writer = make_file_writer();
  queue_hidden_save(*writer, changed);
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  EXPECT_EQ(read_file(hidden), original);
  // The same process can read the list again once the handle is gone; only writing stays blocked.
  EXPECT_EQ(load_hidden_for_run().list, kept);
}

TEST_F(WindowsSettingsStore, BrieflyHeldFileIsReadThrough) {
  save_settings(testing::sample_settings());
  HeldFile held(file(), std::chrono::milliseconds(400));
  ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
  // Runs while the handle is still open, so the load has to retry for up to about 400 ms instead
  // of returning defaults.
  EXPECT_EQ(load_settings(), testing::sample_settings());
}

}  // namespace
}  // namespace kvarnlo
