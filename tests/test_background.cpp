// Work kept off the GUI thread: the settings writer thread and the seen-set merge done on the ad
// worker, each against what the GUI thread would have done itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/app_state.hpp"
#include "headless_ui.hpp"
#include "settings/store.hpp"
#include "temp_folder.hpp"
#include "watch/watch.hpp"

namespace kvarnlo {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

AdList ads_with_ids(const std::vector<std::string>& ids) {
  std::vector<JobAdTexts> ads;
  for (const auto& id : ids)
    ads.push_back(JobAdTexts{id, "Kock " + id, "Café", "Uppsala", "Uppsala", "2026-12-01T08:00:00",
                             "https://pb.example/" + id});
  return AdList(ads);
}

IdSet many_ids(std::size_t n, const std::string& prefix) {
  IdSet ids;
  for (std::size_t i = 0; i < n; ++i) ids.insert(prefix + std::to_string(i));
  return ids;
}

/// A private settings folder for one test.
class ConfigFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kvarnlo-background-XXXXXX";
    dir_ = ::mkdtemp(name);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }
  fs::path file() const { return dir_ / "Kvarnlo" / "settings.json"; }

  fs::path dir_;
};

using SettingsWriterTest = ConfigFolder;

TEST_F(SettingsWriterTest, ManyQuickSavesEndWithTheNewestRecord) {
  auto writer = make_file_writer();
  Settings settings;
  settings.selected = {"HGwg_unG_TsG"};
  settings.seen = SharedIdSet(std::make_shared<IdSet>(many_ids(100000, "2")));
  Settings last;
  for (int i = 0; i < 300; ++i) {
    settings.favorites.insert(std::to_string(i));
    settings.notify = i % 2 == 0;
    queue_settings_save(*writer, settings);
    last = settings;
    // Changed after its save point: must not reach the file through the snapshot.
    settings.seen.insert("late" + std::to_string(i));
  }
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(30)));
  IdSet seen = settings.seen.get();
  seen.erase("late299");
  last.seen = SharedIdSet(std::make_shared<IdSet>(std::move(seen)));
  EXPECT_EQ(read_file(file()), settings_to_json(last));
  EXPECT_EQ(load_settings(), last);
}

TEST_F(SettingsWriterTest, FavouritePressedJustBeforeClosingIsOnDisk) {
  // The child does what the program does: a real store and writer, a real frame with the press,
  // then the closing of main (a bounded wait for the writer, then _Exit). The child is forked, so
  // it shares this test's settings folder.
  EXPECT_EXIT(
      {
        Settings settings;
        settings.seen = SharedIdSet(std::make_shared<IdSet>(many_ids(100000, "2")));
        AppState state = make_app_state(
            default_env({"http://127.0.0.1:9", "http://127.0.0.1:9", "https://pb"}), settings);
        replace_ads(state, ads_with_ids({"31", "32", "33"}));
        testing::HeadlessUi ui;
        for (int i = 0; i < 3; ++i) ui.frame(state);
        ui.click(state, "central/cards/32/favorite");
        std::_Exit(state.settings.favorites.contains("32") &&
                           state.env.wait_for_saves(std::chrono::seconds(3))
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
  const auto saved = settings_from_json(read_file(file()));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->favorites, IdSet{"32"});
  EXPECT_EQ(saved->seen.size(), 100000u);
}

struct Outcome {
  IdSet seen;
  bool initialized;
  std::vector<std::string> notifications;
};

/// Applies `ads` as an ad result, with the seen merge done on the worker or on the GUI thread.
Outcome apply(Settings settings, const AdList& ads, bool background, bool on_worker) {
  Outcome outcome;
  const ShowNotification show = [&](std::string title, std::string body) {
    outcome.notifications.push_back(title + "|" + body);
  };
  if (on_worker) {
    Ads message = make_ads_message(ads, background, settings.seen.share());
    track_seen_ads(settings, *message.result, background, show, &message.seen);
  } else {
    track_seen_ads(settings, ads, background, show);
  }
  outcome.seen = settings.seen.get();
  outcome.initialized = settings.initialized;
  return outcome;
}

TEST(SeenMergeOnTheWorker, SameOutcomeAsOnTheGuiThread) {
  struct Case {
    const char* name;
    bool initialized;
    std::size_t seen_before;  // ids "2..." already seen
    std::vector<std::string> result;
    bool background;
  } cases[] = {
      {"first result seeds silently", false, 0, {"1", "2", "2"}, true},
      {"first result with no ads", false, 0, {}, true},
      {"periodic result with new ids", true, 3, {"20", "21", "7", "8", "8", "9"}, true},
      {"nothing new", true, 3, {"20", "21"}, true},
      {"manual result", true, 3, {"7", "8"}, false},
      {"merged set ends at the limit", true, SEEN_LIMIT - 2, {"x", "y", "20"}, true},
      {"merged set passes the limit", true, SEEN_LIMIT - 2, {"x", "y", "z"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    settings.notify = true;
    settings.initialized = c.initialized;
    if (c.seen_before > 0)
      settings.seen = SharedIdSet(std::make_shared<IdSet>(many_ids(c.seen_before, "2")));
    const auto ads = ads_with_ids(c.result);
    const Outcome here = apply(settings, ads, c.background, false);
    const Outcome worker = apply(settings, ads, c.background, true);
    EXPECT_EQ(worker.seen, here.seen);
    EXPECT_EQ(worker.initialized, here.initialized);
    EXPECT_EQ(worker.notifications, here.notifications);
  }
}

TEST(SeenMergeOnTheWorker, MergeNeverWorkedOutIsNotUsed) {
  Settings settings;  // empty seen set, as an empty merge's `before`
  track_seen_ads(settings, ads_with_ids({"1", "2"}), false, {}, nullptr);
  Settings same;
  const SeenMerge none;
  track_seen_ads(same, ads_with_ids({"1", "2"}), false, {}, &none);
  EXPECT_EQ(same.seen, settings.seen);
  EXPECT_EQ(same.seen.size(), 2u);
}

TEST(SeenMergeOnTheWorker, MergeFromAnotherSeenSetIsNotUsed) {
  Settings settings;
  settings.initialized = true;
  settings.notify = true;
  settings.seen = {"1"};
  // Worked out before "2" was added: it would count 2 new ids and forget "2".
  const Ads stale = make_ads_message(ads_with_ids({"2", "3", "4"}), true, settings.seen.share());
  settings.seen.insert("2");
  std::vector<std::string> shown;
  track_seen_ads(
      settings, *stale.result, true, [&](std::string, std::string body) { shown.push_back(body); },
      &stale.seen);
  EXPECT_EQ(shown, std::vector<std::string>{"2 nya jobbannonser i dina valda kommuner\n"
                                            "Kock 3 – Café, Uppsala\nKock 4 – Café, Uppsala"});
  EXPECT_EQ(settings.seen, (SharedIdSet{"1", "2", "3", "4"}));
}

}  // namespace
}  // namespace kvarnlo
