// The Documents folder on Linux: the one user-dirs.dirs names, as the desktop's own tools read it,
// and the home folder when it names none or one that is not there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/documents.hpp"
#include "temp_folder.hpp"

namespace kvarnlo {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

/// Sets an environment variable (unsets it for null) while it lives, then puts it back.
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
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
};

TEST(DocumentsLinux, TheFolderUserDirsNamesElseHome) {
  struct Case {
    const char* name;
    std::optional<std::string> user_dirs;  // ~/.config/user-dirs.dirs; "ABS" stands for a folder
                                           // outside home
    std::vector<std::string> folders;      // made under home ("ABS/…": outside it)
    std::string expected;                  // under home ("" for home itself), or "ABS/…"
  } cases[] = {
      {"a Swedish desktop",
       "# This file is written by xdg-user-dirs-update\n"
       "XDG_DESKTOP_DIR=\"$HOME/Skrivbord\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Dokument\"\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/H\xC3\xA4mtningar\"\n",
       {"Skrivbord", "Dokument", "Documents"},
       "Dokument"},
      {"named but not there", "XDG_DOCUMENTS_DIR=\"$HOME/Dokument\"\n", {"Documents"}, ""},
      {"an absolute path", "XDG_DOCUMENTS_DIR=\"ABS/papper\"\n", {"ABS/papper"}, "ABS/papper"},
      {"the last line wins",
       "XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n",
       {"A", "B"},
       "B"},
      {"commented out", "# XDG_DOCUMENTS_DIR=\"$HOME/Dokument\"\n", {"Dokument"}, ""},
      {"a folder with blanks and Swedish letters",
       "XDG_DOCUMENTS_DIR=\"$HOME/Mina dokument \xC3\xA5\xC3\xA4\xC3\xB6\"\n",
       {"Mina dokument \xC3\xA5\xC3\xA4\xC3\xB6"},
       "Mina dokument \xC3\xA5\xC3\xA4\xC3\xB6"},
      {"no file", std::nullopt, {"Documents"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const fs::path home = dir.path / "home";
    const std::string outside = (dir.path / "outside").string();
    const auto place = [&](const std::string& text) {
      return text.starts_with("ABS/") ? fs::path(outside) / text.substr(4) : home / text;
    };
    fs::create_directories(home / ".config");
    for (const std::string& folder : c.folders) fs::create_directories(place(folder));
    if (c.user_dirs) {
      std::string text = *c.user_dirs;
      if (const std::size_t at = text.find("ABS/"); at != std::string::npos)
        text.replace(at, 3, outside);
      write_file(home / ".config" / "user-dirs.dirs", text);
    }
    const ScopedEnv home_env("HOME", home.c_str());
    const ScopedEnv config_env("XDG_CONFIG_HOME", nullptr);
    const ScopedEnv documents_env("XDG_DOCUMENTS_DIR", nullptr);
    const auto folder = documents_folder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, c.expected.empty() ? home : place(c.expected));
  }
}

TEST(DocumentsLinux, ConfigFolderAndEnvironment) {
  TempFolder dir;
  const fs::path home = dir.path / "home";
  const fs::path config = dir.path / "config";
  fs::create_directories(home / "Dokument");
  fs::create_directories(home / "Papper");
  fs::create_directories(config);
  write_file(config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokument\"\n");
  const ScopedEnv home_env("HOME", home.c_str());
  const ScopedEnv documents_env("XDG_DOCUMENTS_DIR", (home / "Papper").c_str());
  {
    // The file in $XDG_CONFIG_HOME comes before the environment's value.
    const ScopedEnv config_env("XDG_CONFIG_HOME", config.c_str());
    EXPECT_EQ(documents_folder(), home / "Dokument");
  }
  {
    // Without the file, the environment's value.
    const ScopedEnv config_env("XDG_CONFIG_HOME", (dir.path / "none").c_str());
    EXPECT_EQ(documents_folder(), home / "Papper");
  }
  const ScopedEnv no_home("HOME", nullptr);
  const ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
  const ScopedEnv no_documents("XDG_DOCUMENTS_DIR", nullptr);
  EXPECT_FALSE(documents_folder().has_value());
}

}  // namespace
}  // namespace kvarnlo
