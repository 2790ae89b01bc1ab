// The user's files on Windows, under Wine in CI: the Documents known folder, a report saved twice
// without replacing the first, a damaged log set aside without replacing an earlier one, and one
// save and read of the log under a folder with Swedish letters in its name.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <shlobj.h>
// clang-format on

#include <filesystem>
#include <memory>
#include <string>

#include "applications/application_store.hpp"
#include "platform/documents.hpp"
#include "temp_folder.hpp"

namespace kvarnlo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

TEST(DocumentsWindows, TheKnownFolderDocuments) {
  PWSTR raw = nullptr;
  ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &raw)));
  const fs::path known(raw);
  ::CoTaskMemFree(raw);
  const auto folder = documents_folder();
  ASSERT_TRUE(folder.has_value());
  std::error_code ec;
  if (fs::is_directory(known, ec))
    EXPECT_EQ(*folder, known);
  else
    EXPECT_TRUE(fs::is_directory(*folder, ec));  // the profile folder instead
}

TEST(DocumentsWindows, SavedTwiceTheSecondGetsANumberAndTheLogReadsBack) {
  TempFolder dir;
  const fs::path folder = dir.path / text_path("Dokument för Åsa");
  fs::create_directories(folder);
  const auto first = write_numbered_file(folder, "aktivitetsrapport-2026-11.csv", "första");
  const auto second = write_numbered_file(folder, "aktivitetsrapport-2026-11.csv", "andra");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(path_text(second->filename()), "aktivitetsrapport-2026-11 (2).csv");
  EXPECT_EQ(read_file(*first), "första");
  EXPECT_EQ(read_file(*second), "andra");
  EXPECT_FALSE(move_file_no_replace(*second, *first));  // never over another file
  EXPECT_EQ(read_file(*first), "första");

  ApplicationLog log;
  Application e;
  e.headline = "Undersköterska \"natt\"; 75 %";
  e.employer = "Region Uppsala";
  e.applied = "2026-11-30";
  e.note = "två\nrader";
  log.entries.push_back(std::make_shared<const Application>(e));
  const fs::path file = folder / "applications.json";
  ASSERT_TRUE(save_applications(file, log));
  const LoadedApplications loaded = load_applications(file);
  EXPECT_EQ(loaded.file, ApplicationsFile::usable);
  EXPECT_TRUE(same_log(loaded.log, log));

  // Damaged twice: the second goes beside the first, which keeps its bytes.
  for (const char* text : {"{ damaged", "{ damaged again"}) {
    write_file(file, text);
    EXPECT_EQ(load_applications(file).file, ApplicationsFile::damaged);
  }
  EXPECT_EQ(read_file(fs::path(file) += ".damaged"), "{ damaged");
  EXPECT_EQ(read_file(fs::path(file) += ".damaged.2"), "{ damaged again");
}

}  // namespace
}  // namespace kvarnlo
