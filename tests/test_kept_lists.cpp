// The kept catalogue and ad list: their files round trip, anything damaged is ignored, and they
// live in the system's cache folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cache/kept_lists.hpp"
#include "platform/paths.hpp"
#include "temp_folder.hpp"

namespace kvarnlo {
namespace {

namespace fs = std::filesystem;

std::vector<Municipality> catalogue() {
  std::vector<Municipality> list;
  for (int i = 0; i < 290; ++i)
    list.push_back({"id" + std::to_string(i), i == 7 ? "Enköping" : "Ort " + std::to_string(i)});
  list.push_back({"", ""});  // either text may be empty
  return list;
}

KeptAds kept_ads() {
  KeptAds kept;
  kept.ads =
      AdList{{"b2", "Sjuksköterska", "Region Uppsala", "Uppsala", "Uppsala", "2025-03-02T08:00:00",
              "https://pb/b2"},
             {"a1", "", "", "", "", "", ""},
             {"c3", "Lärare\nåk 4–6", "Kommunen", "Enköping", "Enköping", "2025-03-01T23:59:59",
              "https://pb/c3", "Grundskollärare", "Pedagogik", "Heltid", "Tillsvidareanställning",
              "2025-04-01", pack_facts(true, false, AdLanguage::english)}};
  kept.fetched_at = 1765900000;
  kept.selection = {"HGwg_unG_TsG", "otI8_1_3"};
  kept.new_ads = {"b2", "c3"};
  return kept;
}

void expect_same(const KeptAds& a, const KeptAds& b) {
  EXPECT_EQ(a.ads, b.ads);
  EXPECT_EQ(a.fetched_at, b.fetched_at);
  EXPECT_EQ(a.selection, b.selection);
  EXPECT_EQ(a.new_ads, b.new_ads);
}

TEST(KeptLists, RoundTripThroughTheFiles) {
  const testing::TempFolder dir("kvarnlo-kept-");
  const fs::path folder = dir.path / "Kvarnlo";  // made by the first write
  EXPECT_FALSE(read_kept_catalogue(folder).has_value());
  EXPECT_FALSE(read_kept_ads(folder).has_value());
  ASSERT_TRUE(write_kept_catalogue(folder, catalogue()));
  ASSERT_TRUE(write_kept_ads(folder, kept_ads()));
  EXPECT_EQ(read_kept_catalogue(folder), catalogue());
  const auto ads = read_kept_ads(folder);
  ASSERT_TRUE(ads.has_value());
  expect_same(*ads, kept_ads());
  EXPECT_EQ(ads->ads[2].city(), "Enköping");
  EXPECT_EQ(texts_of(ads->ads[2]), texts_of(kept_ads().ads[2]));  // every field of the record
  EXPECT_EQ(ads->ads[2].application_deadline(), "2025-04-01");
  EXPECT_EQ(ads->ads[2].facts(), pack_facts(true, false, AdLanguage::english));

  // The writer thread: the newest list wins and is on disk once it is idle.
  const auto writer = make_file_writer();
  KeptAds newer = kept_ads();
  newer.fetched_at += 60;
  queue_kept_ads(*writer, folder, kept_ads());
  queue_kept_ads(*writer, folder, newer);
  queue_kept_catalogue(*writer, folder, catalogue());
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  expect_same(*read_kept_ads(folder), newer);
}

TEST(KeptLists, DamagedFilesAreIgnoredAndReplaced) {
  std::string ads;
  kept_ads_to_bytes(kept_ads(), ads);
  const std::string cat = catalogue_to_bytes(catalogue());
  std::string header;  // everything before the ads: their count ends it
  KeptAds none = kept_ads();
  none.ads = {};
  kept_ads_to_bytes(none, header);
  const auto patched = [](std::string bytes, std::size_t at, char c) {
    bytes[at] = c;
    return bytes;
  };
  struct Case {
    const char* what;
    std::string catalogue;
    std::string ads;
  } cases[] = {
      {"empty", "", ""},
      {"truncated by one byte", cat.substr(0, cat.size() - 1), ads.substr(0, ads.size() - 1)},
      {"cut in its header", cat.substr(0, 10), ads.substr(0, 14)},
      {"one byte too many", cat + "x", ads + "x"},
      {"another version", patched(cat, 8, 2), patched(ads, 8, 3)},
      {"another number of fields or entries", patched(cat, 12, 0), patched(ads, 12, 6)},
      {"foreign magic", patched(cat, 0, 'X'), patched(ads, 0, 'X')},
      {"a length past the end", patched(cat, cat.size() - 4, '\x7f'),
       patched(ads, ads.size() - 1 - 10 - 4, '\x7f')},
      {"a count of billions", patched(cat, 15, '\x7f'), patched(ads, header.size() - 1, '\x7f')},
      {"garbage", std::string(5000, '\xff'), std::string(5000, '\xff')},
      {"a catalogue too short to be one", catalogue_to_bytes({{"a", "A"}}), ads.substr(0, 40)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(catalogue_from_bytes(c.catalogue).has_value()) << c.what;
    EXPECT_FALSE(kept_ads_from_bytes(c.ads).has_value()) << c.what;
  }
  // The unchanged bytes do read, so each case failed for its own damage.
  EXPECT_TRUE(catalogue_from_bytes(cat).has_value());
  EXPECT_TRUE(kept_ads_from_bytes(ads).has_value());

  const testing::TempFolder dir("kvarnlo-kept-");
  // Oversized: not even read, whatever it holds; the next write replaces it.
  testing::write_file(dir.path / "annonser.bin", ads);
  fs::resize_file(dir.path / "annonser.bin", MAX_KEPT_ADS_BYTES + 1);  // sparse where it can be
  testing::write_file(dir.path / "kommuner.bin", cat);
  fs::resize_file(dir.path / "kommuner.bin", MAX_KEPT_CATALOGUE_BYTES + 1);
  EXPECT_FALSE(read_kept_ads(dir.path).has_value());
  EXPECT_FALSE(read_kept_catalogue(dir.path).has_value());
  ASSERT_TRUE(write_kept_ads(dir.path, kept_ads()));
  ASSERT_TRUE(write_kept_catalogue(dir.path, catalogue()));
  EXPECT_TRUE(read_kept_ads(dir.path).has_value());
  EXPECT_TRUE(read_kept_catalogue(dir.path).has_value());
}

TEST(KeptLists, AListKeptBeforeTheFactsStillReads) {
  // The earlier layout: version 1, and no facts byte after each ad's texts.
  KeptAds one = kept_ads();
  one.ads = AdList{{"c3", "Lärare", "Kommunen", "Enköping", "Enköping", "2025-03-01T23:59:59",
                    "https://pb/c3", "", "", "", "", "2025-04-01", pack_facts(true, true, {})}};
  std::string bytes;
  kept_ads_to_bytes(one, bytes);
  ASSERT_EQ(bytes[8], 2);
  bytes[8] = 1;
  bytes.pop_back();
  const auto read = kept_ads_from_bytes(bytes);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->ads.size(), 1u);
  EXPECT_EQ(read->ads[0].headline(), "Lärare");
  EXPECT_EQ(read->ads[0].application_deadline(), "2025-04-01");
  EXPECT_EQ(read->ads[0].facts(), 0);  // knows nothing: counts as asking for both
  // The same bytes as the current version lack a byte.
  bytes[8] = 2;
  EXPECT_FALSE(kept_ads_from_bytes(bytes).has_value());
}

TEST(KeptLists, LiveInTheSystemsCacheFolder) {
#if defined(_WIN32)
  // Windows (and Wine) give every process the same folder as %LOCALAPPDATA%, which does not roam.
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  ASSERT_NE(local, nullptr);
  const auto folder = kept_lists_folder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(fs::equivalent(folder->parent_path(), fs::path(local))) << folder->string();
  EXPECT_EQ(folder->filename(), "Kvarnlo");
  const auto roaming = roaming_folder();
  ASSERT_TRUE(roaming.has_value());
  EXPECT_FALSE(fs::equivalent(*roaming, folder->parent_path()));
#else
  const auto restore = [](const char* name, const char* was) {
    if (was)
      ::setenv(name, was, 1);
    else
      ::unsetenv(name);
  };
  const std::string home_was = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const std::string xdg_was = xdg ? xdg : "";
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CACHE_HOME", "/var/cache/someone", 1);
  EXPECT_EQ(kept_lists_folder(), fs::path("/var/cache/someone/Kvarnlo"));
  ::setenv("XDG_CACHE_HOME", "relative", 1);  // not absolute: counts as none
  EXPECT_EQ(kept_lists_folder(), fs::path("/home/someone/.cache/Kvarnlo"));
  ::unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(kept_lists_folder(), fs::path("/home/someone/.cache/Kvarnlo"));
  ::unsetenv("HOME");
  EXPECT_FALSE(kept_lists_folder().has_value());
  restore("HOME", home_was.empty() ? nullptr : home_was.c_str());
  restore("XDG_CACHE_HOME", xdg ? xdg_was.c_str() : nullptr);
#endif
}

}  // namespace
}  // namespace kvarnlo
