// Settings store behaviours that rest on POSIX files: permission bits and symbolic links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/settings.hpp"
#include "settings/store.hpp"
#include "temp_folder.hpp"

namespace kvarnlo {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class PosixSettingsStore : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path / "Kvarnlo" / "settings.json"; }

  testing::TempFolder dir_;
  testing::RoamingFolderScope roaming_{dir_.path};
};

Settings sample() {
  Settings s;
  s.selected = {"HGwg_unG_TsG"};
  s.favorites = {"42"};
  s.notify = true;
  return s;
}

TEST_F(PosixSettingsStore, ReadOnlyFileFailsSilently) {
  save_settings(sample());
  ::chmod(file().c_str(), 0444);
  Settings changed = sample();
  changed.favorites.insert("43");
  save_settings(changed);
  EXPECT_EQ(load_settings(), sample());
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms(0444));
}

TEST_F(PosixSettingsStore, SymlinkStaysASymlinkAndModeIsKept) {
  fs::create_directories(dir_.path / "Kvarnlo");
  fs::create_directories(dir_.path / "real");
  const fs::path target = dir_.path / "real" / "kvarnlo.json";
  write_file(target, "{}");
  ::chmod(target.c_str(), 0640);
  fs::create_symlink(target, file());
  save_settings(sample());
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(read_file(target), settings_to_json(sample()));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
  // No temporary file is left behind in either folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path / "real"), fs::directory_iterator{}), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path / "Kvarnlo"), fs::directory_iterator{}),
            1);
}

}  // namespace
}  // namespace kvarnlo
