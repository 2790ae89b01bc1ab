// A fresh folder for one test, and a scope that makes it the roaming folder, on every system.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/paths.hpp"

namespace kvarnlo::testing {

/// A new empty folder under the system's temporary folder, removed with all it holds, read-only
/// files included.
struct TempFolder {
  std::filesystem::path path;

  explicit TempFolder(const std::string& prefix = "kvarnlo-test-") {
    std::mt19937_64 random(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (;;) {
      path = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(path, ec)) return;
      if (ec) throw std::filesystem::filesystem_error("no temporary folder", path, ec);
    }
  }
  ~TempFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

/// The whole content of a file, or "" when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

/// Replaces a file's content with `text`, as it stands.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

/// While it lives, the program's roaming folder is `folder`, and its cache folder is
/// `folder`/cache.
struct RoamingFolderScope {
  explicit RoamingFolderScope(const std::filesystem::path& folder) {
    set_roaming_folder_override(folder);
    set_cache_folder_override(folder / "cache");
  }
  ~RoamingFolderScope() {
    set_roaming_folder_override(std::nullopt);
    set_cache_folder_override(std::nullopt);
  }
  RoamingFolderScope(const RoamingFolderScope&) = delete;
  RoamingFolderScope& operator=(const RoamingFolderScope&) = delete;
};

}  // namespace kvarnlo::testing
