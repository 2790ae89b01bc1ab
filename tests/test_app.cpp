// The state's fetch cycle, message handling, seen-ad tracking and the periodic check.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "app/app_state.hpp"
#include "fake_service.hpp"
#include "settings/store.hpp"
#include "temp_folder.hpp"
#include "watch/watch.hpp"

namespace kvarnlo {
namespace {

AdList ads_with_ids(std::initializer_list<std::string> ids) {
  std::vector<JobAdTexts> ads;
  for (const auto& id : ids)
    ads.push_back(JobAdTexts{id, "h", "e", "m", "c", "2025-01-01T00:00:00", "u"});
  return AdList(ads);
}

std::vector<Municipality> catalogue_with(std::vector<Municipality> extra) {
  std::vector<Municipality> list = std::move(extra);
  for (int i = 0; i < 300; ++i)
    list.push_back({"m" + std::to_string(i), "Ort " + std::to_string(i)});
  return list;
}

/// A state whose workers wait until the test runs them, with a clock the test moves.
struct Harness {
  std::vector<std::function<void()>> pending;
  std::vector<std::vector<std::string>> searches;
  std::vector<Settings> saves;
  std::vector<std::string> notifications;
  Result<AdList> next_ads = ads_with_ids({"1", "2"});
  std::vector<SearchFailure> next_failures;
  std::optional<std::vector<Municipality>> kept_catalogue;  // the cache, as the state sees it
  std::optional<KeptAds> kept_ads;
  std::int64_t wall = 1700000000;
  Result<std::vector<Municipality>> next_catalogue = catalogue_with({{"HGwg_unG_TsG", "Enköping"}});
  double now = 1000.0;
  bool refuse_threads = false;
  std::optional<ServiceRefusal> next_refusal;  // the next search is refused like this
  std::vector<std::string> checks;             // the published-after of each check for new ads
  AdList next_new_ads;
  AppState state;

  explicit Harness(Settings settings = {}) {
    AppEnv env;
    env.fetch_municipalities = [this](std::optional<ServiceRefusal>&) { return next_catalogue; };
    env.search_ads = [this](const std::vector<std::string>& ids, const SearchProgress& progress) {
      searches.push_back(ids);
      if (next_refusal) {
        AdSearch refused;
        refused.refused = std::exchange(next_refusal, std::nullopt);
        return Result<AdSearch>(std::move(refused));
      }
      if (progress)
        for (std::size_t i = 1; i <= ids.size(); ++i) progress(i, ids.size());
      if (!next_ads) return Result<AdSearch>(fail(next_ads.error()));
      return Result<AdSearch>(AdSearch{*next_ads, next_failures});
    };
    env.read_kept_catalogue = [this] { return kept_catalogue; };
    env.read_kept_ads = [this] { return kept_ads; };
    env.keep_catalogue = [this](std::vector<Municipality> list) { kept_catalogue = list; };
    env.keep_ads = [this](KeptAds ads) { kept_ads = ads; };
    env.wall_clock = [this] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(wall));
    };
    env.date_time = [](std::int64_t at) { return "T" + std::to_string(at); };
    env.save_settings = [this](const Settings& s) { saves.push_back(s); };
    env.show_notification = [this](std::string title, std::string body) {
      notifications.push_back(title + "|" + body);
    };
    env.open_url = [](const std::string&) {};
    env.now = [this] { return MonoTime(now); };
    env.time_of_day = [] { return std::string("12:34"); };
    env.spawn = [this](std::function<void()> work) {
      if (refuse_threads) return false;
      pending.push_back(std::move(work));
      return true;
    };
    state = make_app_state(std::move(env), std::move(settings));
  }
  /// Periodic checks ask for new ads only, as the program's own environment does.
  void check_new_ads_only() {
    state.env.search_new_ads = [this](const std::vector<std::string>& ids,
                                      const std::string& after) {
      searches.push_back(ids);
      checks.push_back(after);
      if (next_refusal) {
        AdSearch refused;
        refused.refused = std::exchange(next_refusal, std::nullopt);
        return Result<AdSearch>(std::move(refused));
      }
      return Result<AdSearch>(AdSearch{next_new_ads});
    };
  }
  void finish_workers() {
    auto work = std::move(pending);
    pending.clear();
    for (auto& w : work) w();
  }
  void frame() { run_background_steps(state); }
};

Settings selecting(std::initializer_list<std::string> ids) {
  Settings s;
  s.selected = ids;
  return s;
}

TEST(FetchCycle, StartupChoosesEnkopingSavesAndFetches) {
  Harness h;
  EXPECT_EQ(h.state.status.text, "Laddar kommuner ...");
  start_municipality_fetch(h.state);
  h.frame();
  EXPECT_EQ(h.state.status.text, "Laddar kommuner ...");  // nothing arrived yet
  h.finish_workers();
  h.frame();
  EXPECT_EQ(h.state.settings.selected, IdSet{"HGwg_unG_TsG"});
  ASSERT_EQ(h.saves.size(), 1u);
  EXPECT_TRUE(h.state.fetch.loading);
  EXPECT_EQ(h.state.status.text, "Hämtar annonser ...");
  h.finish_workers();
  h.frame();
  EXPECT_FALSE(h.state.fetch.loading);
  EXPECT_EQ(h.state.status.text, "2 annonser hämtade. Senast uppdaterad 12:34");
  EXPECT_EQ(h.state.ads.list.size(), 2u);
  EXPECT_TRUE(h.state.settings.initialized);
  EXPECT_EQ(h.saves.size(), 2u);
  EXPECT_TRUE(h.notifications.empty());
}

TEST(FetchCycle, DefaultMunicipalityNameFoldsOnlyAsciiLetters) {
  struct Case {
    const char* name;
    bool chosen;
  } cases[] = {{"Enköping", true},  {"enköping", true},  {"ENKöPING", true},
               {"ENKÖPING", false}, {"Enkoping", false}, {"Enköping ", false}};
  for (const auto& c : cases) {
    Harness h;
    h.next_catalogue = catalogue_with({{"E", c.name}});
    start_municipality_fetch(h.state);
    h.finish_workers();
    h.frame();
    EXPECT_EQ(h.state.settings.selected.contains("E"), c.chosen) << c.name;
    EXPECT_EQ(h.saves.size(), c.chosen ? 1u : 0u);
    EXPECT_EQ(h.state.status.text, c.chosen ? "Hämtar annonser ..." : "Laddar kommuner ...")
        << c.name;
    EXPECT_TRUE(h.pending.size() == (c.chosen ? 1u : 0u));
  }
}

TEST(FetchCycle, TicksDuringAFetchQueueExactlyOneMore) {
  Harness h(selecting({"A"}));
  start_ad_fetch(h.state, false);
  EXPECT_TRUE(h.state.fetch.loading);
  h.state.settings.selected.insert("B");
  start_ad_fetch(h.state, false);
  h.state.settings.selected.insert("C");
  start_ad_fetch(h.state, true);
  EXPECT_TRUE(h.state.fetch.queued);
  EXPECT_EQ(h.pending.size(), 1u);
  h.finish_workers();
  h.frame();
  // The queued fetch starts as an ordinary one with the selection of its start.
  EXPECT_TRUE(h.state.fetch.loading);
  EXPECT_FALSE(h.state.fetch.queued);
  EXPECT_EQ(h.state.status.text, "Hämtar annonser ...");
  h.finish_workers();
  h.frame();
  ASSERT_EQ(h.searches.size(), 2u);
  EXPECT_EQ(h.searches[1].size(), 3u);
  EXPECT_FALSE(h.state.fetch.loading);
}

TEST(FetchCycle, NothingSelectedStartsNothing) {
  Harness h;
  const MonoTime before = h.state.fetch.last;
  h.now += 5000;
  start_ad_fetch(h.state, false);
  EXPECT_FALSE(h.state.fetch.loading);
  EXPECT_TRUE(h.pending.empty());
  EXPECT_EQ(h.state.fetch.last, before);
}

TEST(FetchCycle, ReplacedListIsHandedOnToBeFreed) {
  Harness h(selecting({"A"}));
  std::vector<std::shared_ptr<void>> handed_on;
  h.state.env.dispose = [&](std::shared_ptr<void> garbage) {
    handed_on.push_back(std::move(garbage));
  };
  start_ad_fetch(h.state, false);
  h.finish_workers();
  h.frame();
  ASSERT_EQ(h.state.ads.list.size(), 2u);
  const std::weak_ptr<const AdTextStore> first = h.state.ads.list.store();
  h.next_ads = ads_with_ids({"3"});  // the harness no longer holds the first list's texts
  start_ad_fetch(h.state, false);
  h.finish_workers();
  h.frame();
  ASSERT_EQ(h.state.ads.list.size(), 1u);
  EXPECT_EQ(h.state.ads.list[0].id(), "3");
  // The old texts live on in what was handed on, and go with it: everything the frame replaced
  // (list, index, seen set, marks, the message's remains) in one hand-over.
  EXPECT_FALSE(first.expired());
  EXPECT_EQ(handed_on.size(), 2u);  // one a frame
  handed_on.clear();
  EXPECT_TRUE(first.expired());
}

TEST(FetchCycle, FailedFetchKeepsAdsAndSeen) {
  Harness h(selecting({"A"}));
  start_ad_fetch(h.state, false);
  h.finish_workers();
  h.frame();
  const auto ads = h.state.ads.list;
  const auto seen = h.state.settings.seen;
  const auto saves = h.saves.size();
  h.next_ads = fail("A: boom");
  start_ad_fetch(h.state, false);
  h.finish_workers();
  h.frame();
  EXPECT_EQ(h.state.status.text, "Kunde inte hämta annonser: A: boom");
  EXPECT_EQ(h.state.ads.list, ads);
  EXPECT_EQ(h.state.settings.seen, seen);
  EXPECT_EQ(h.saves.size(), saves);
}

TEST(FetchCycle, TwoWaitingResultsAreAppliedInOrder) {
  Harness h(selecting({"A"}));
  start_municipality_fetch(h.state);
  start_municipality_fetch(h.state);
  h.next_catalogue = fail("nere");
  h.pending[0]();
  h.next_catalogue = catalogue_with({{"x", "Sista"}});
  h.pending[1]();
  h.pending.clear();
  EXPECT_EQ(h.state.status.text, "Laddar kommuner ...");
  h.frame();
  // Both applied before anything else: the failure, then the catalogue that starts the ad fetch.
  EXPECT_EQ(h.state.catalogue.list.front().name, "Sista");
  EXPECT_EQ(h.state.status.text, "Hämtar annonser ...");
  EXPECT_EQ(h.pending.size(), 1u);
}

TEST(FetchCycle, CatalogueFailureShowsTextAndStartsNothing) {
  Harness h(selecting({"A"}));
  h.next_catalogue = fail("Could not connect");
  start_municipality_fetch(h.state);
  h.finish_workers();
  h.frame();
  EXPECT_EQ(h.state.status.text, "Kunde inte hämta kommuner: Could not connect");
  EXPECT_TRUE(h.pending.empty());
}

TEST(FetchCycle, RefusedThreadIsAFailedFetchNotEndlessLoading) {
  Harness h(selecting({"A"}));
  h.refuse_threads = true;
  start_ad_fetch(h.state, false);
  start_municipality_fetch(h.state);
  h.frame();
  EXPECT_FALSE(h.state.fetch.loading);
  EXPECT_EQ(h.state.status.text, "Kunde inte hämta kommuner: kunde inte starta en bakgrundstråd");
}

TEST(SeenAds, FirstResultSeedsLaterBackgroundResultNotifies) {
  Harness h(selecting({"A"}));
  h.state.settings.notify = true;
  track_seen_ads(h.state.settings, ads_with_ids({"1", "2", "2"}), true,
                 h.state.env.show_notification);
  EXPECT_TRUE(h.notifications.empty());
  EXPECT_EQ(h.state.settings.seen.size(), 2u);
  EXPECT_TRUE(h.state.settings.initialized);
  track_seen_ads(h.state.settings, ads_with_ids({"1", "3", "4", "5"}), true,
                 h.state.env.show_notification);
  ASSERT_EQ(h.notifications.size(), 1u);
  EXPECT_EQ(h.notifications[0],
            "Kvarnlo|3 nya jobbannonser i dina valda kommuner\nh – e, c\nh – e, c\nh – e, c");
  track_seen_ads(h.state.settings, ads_with_ids({"1", "3", "4", "5"}), true,
                 h.state.env.show_notification);
  track_seen_ads(h.state.settings, ads_with_ids({"6"}), false,
                 h.state.env.show_notification);  // manual: never announced
  h.state.settings.notify = false;
  track_seen_ads(h.state.settings, ads_with_ids({"7"}), true,
                 h.state.env.show_notification);  // switched off meanwhile
  EXPECT_EQ(h.notifications.size(), 1u);
  EXPECT_EQ(h.state.settings.seen.size(), 7u);
}

TEST(SeenAds, LimitReplacesTheSet) {
  struct Case {
    std::size_t seen_before;
    std::size_t new_ids;
    std::size_t expected;
  } cases[] = {{SEEN_LIMIT - 10, 20, 20}, {SEEN_LIMIT - 20, 20, SEEN_LIMIT}};
  for (const auto& c : cases) {
    Harness h;
    h.state.settings.initialized = true;
    for (std::size_t i = 0; i < c.seen_before; ++i)
      h.state.settings.seen.insert("old" + std::to_string(i));
    std::vector<JobAdTexts> ads;
    for (std::size_t i = 0; i < c.new_ids; ++i)
      ads.push_back(JobAdTexts{"new" + std::to_string(i), "", "", "", "", "", ""});
    track_seen_ads(h.state.settings, AdList(ads), false, h.state.env.show_notification);
    EXPECT_EQ(h.state.settings.seen.size(), c.expected);
    if (c.expected == c.new_ids) {
      EXPECT_TRUE(h.state.settings.seen.contains("new0") &&
                  !h.state.settings.seen.contains("old0"));
    }
  }
}

TEST(PeriodicCheck, FollowsTheClock) {
  Harness h(selecting({"A"}));
  h.now += 4000;
  h.frame();
  EXPECT_TRUE(h.pending.empty());  // notifications off: never by itself

  h.state.settings.notify = true;
  h.now = h.state.fetch.last.count() + 1799.9;
  h.frame();
  EXPECT_TRUE(h.pending.empty());
  h.now = h.state.fetch.last.count() + 1800;
  h.frame();
  ASSERT_EQ(h.pending.size(), 1u);
  EXPECT_NE(h.state.status.text,
            "Hämtar annonser ...");  // a background fetch leaves the status alone

  // Seed, then a background result with two new ids notifies once.
  h.finish_workers();
  h.frame();
  h.next_ads = ads_with_ids({"1", "2", "3", "4"});
  h.now += 1800;
  h.frame();
  h.finish_workers();
  h.frame();
  ASSERT_EQ(h.notifications.size(), 1u);
  EXPECT_EQ(h.notifications[0],
            "Kvarnlo|2 nya jobbannonser i dina valda kommuner\nh – e, c\nh – e, c");
}

TEST(PeriodicCheck, DuringAFetchBecomesAnOrdinaryQueuedFetch) {
  Harness h(selecting({"A"}));
  h.state.settings.notify = true;
  h.state.settings.initialized = true;
  start_ad_fetch(h.state, false);
  h.now += 1800;
  h.frame();
  EXPECT_TRUE(h.state.fetch.queued);
  h.next_ads = ads_with_ids({"9"});
  h.finish_workers();
  h.frame();  // applies the first result, starts the queued one as an ordinary fetch
  h.next_ads = ads_with_ids({"10"});
  h.finish_workers();
  h.frame();
  EXPECT_TRUE(h.notifications.empty());
}

TEST(PeriodicCheck, NothingSelectedSendsNoRequestEver) {
  Harness h;
  h.state.settings.notify = true;
  for (int i = 0; i < 10; ++i) {
    h.now += 3600;
    h.frame();
  }
  EXPECT_TRUE(h.pending.empty());
  EXPECT_TRUE(h.searches.empty());
}

// The frame's own steps, through the real run_background_steps: results first, then the check.
TEST(FrameSteps, ResultsAreAppliedBeforeThePeriodicCheck) {
  Harness h(selecting({"A"}));
  h.state.settings.notify = true;
  h.state.settings.initialized = true;
  start_ad_fetch(h.state, false);
  h.now += 1800;       // the check is due ...
  h.finish_workers();  // ... and the running fetch's result is waiting
  h.frame();
  // Applied first, so the check finds no fetch running and starts a background one.
  EXPECT_EQ(h.state.status.text, "2 annonser hämtade. Senast uppdaterad 12:34");
  EXPECT_TRUE(h.state.fetch.loading);
  EXPECT_FALSE(h.state.fetch.queued);
  ASSERT_EQ(h.pending.size(), 1u);
  h.next_ads = ads_with_ids({"1", "2", "3"});
  h.finish_workers();
  h.frame();
  ASSERT_EQ(h.notifications.size(), 1u);  // only a background fetch announces
  EXPECT_EQ(h.notifications[0], "Kvarnlo|1 nya jobbannonser i dina valda kommuner\nh – e, c");
}

TEST(FrameSteps, EveryFetchStartRestartsTheWait) {
  Harness h(selecting({"A"}));
  h.state.settings.notify = true;
  const double start = h.now;
  // "⟳ Uppdatera" at 29 minutes: the check then comes 30 minutes after that press.
  h.now = start + 29 * 60;
  start_ad_fetch(h.state, false);
  h.finish_workers();
  h.frame();
  h.now = start + 30 * 60 + 1;
  h.frame();
  EXPECT_TRUE(h.pending.empty());
  h.now = start + 59 * 60 - 1;
  h.frame();
  EXPECT_TRUE(h.pending.empty());
  h.now = start + 59 * 60;
  h.frame();
  ASSERT_EQ(h.pending.size(), 1u);
  // The periodic start restarts it too, and so does a queued fetch when it starts.
  const double periodic = h.now;
  start_ad_fetch(h.state, false);  // queued behind the periodic one
  h.now = periodic + 600;
  h.finish_workers();
  h.frame();  // applies the periodic result, starts the queued fetch at +600
  ASSERT_EQ(h.pending.size(), 1u);
  h.finish_workers();
  h.frame();
  h.now = periodic + 600 + 1799;
  h.frame();
  EXPECT_TRUE(h.pending.empty());
  h.now = periodic + 600 + 1800;
  h.frame();
  EXPECT_EQ(h.pending.size(), 1u);
}

TEST(FetchCycle, SavedSelectionNeverGetsTheDefaultAdded) {
  Harness h(selecting({"A"}));
  start_municipality_fetch(h.state);
  h.finish_workers();
  h.frame();
  EXPECT_EQ(h.state.settings.selected, IdSet{"A"});
  EXPECT_TRUE(h.saves.empty());
  ASSERT_EQ(h.pending.size(), 1u);
  h.finish_workers();
  ASSERT_EQ(h.searches.size(), 1u);
  EXPECT_EQ(h.searches[0], std::vector<std::string>{"A"});
}

TEST(FetchCycle, FailedResultStillStartsTheQueuedFetch) {
  Harness h(selecting({"A"}));
  start_ad_fetch(h.state, false);
  start_ad_fetch(h.state, true);
  h.next_ads = fail("A: nere");
  h.finish_workers();
  h.frame();
  EXPECT_TRUE(h.state.fetch.loading);
  EXPECT_FALSE(h.state.fetch.queued);
  EXPECT_EQ(h.state.status.text, "Hämtar annonser ...");
  EXPECT_EQ(h.pending.size(), 1u);
  EXPECT_TRUE(h.saves.empty());
}

TEST(SeenAds, FirstEmptyResultInitializesAndSaves) {
  Harness h(selecting({"A"}));
  h.next_ads = AdList{};
  start_ad_fetch(h.state, false);
  h.finish_workers();
  h.frame();
  EXPECT_EQ(h.state.status.text, "0 annonser hämtade. Senast uppdaterad 12:34");
  ASSERT_EQ(h.saves.size(), 1u);
  EXPECT_TRUE(h.saves[0].initialized);
  EXPECT_TRUE(h.saves[0].seen.empty());
  // The next periodic result then counts every ad as new.
  h.state.settings.notify = true;
  h.next_ads = ads_with_ids({"1", "2"});
  h.now += 1800;
  h.frame();
  h.finish_workers();
  h.frame();
  ASSERT_EQ(h.notifications.size(), 1u);
  EXPECT_EQ(h.notifications[0],
            "Kvarnlo|2 nya jobbannonser i dina valda kommuner\nh – e, c\nh – e, c");
}

// A start as the program makes it: the kept lists are read, the catalogue is fetched; the
// harness's workers run in the order they were started.
void start(Harness& h) {
  start_kept_lists_read(h.state);
  start_municipality_fetch(h.state);
}

KeptAds kept_for(std::vector<std::string> selection,
                 AdList ads = ads_with_ids({"k1", "k2", "k3"})) {
  KeptAds kept;
  kept.ads = std::move(ads);
  kept.fetched_at = 1600000000;
  kept.selection = std::move(selection);
  return kept;
}

TEST(KeptLists, StartSequences) {
  const auto catalogue = catalogue_with({{"E", "Enköping"}});
  struct Case {
    const char* what;
    bool kept_catalogue, kept_ads;
    std::vector<std::string> kept_selection;
    bool catalogue_fails, ads_fail;
    // After the kept lists and the catalogue's answer are applied:
    const char* status_before_ads;
    std::size_t ads_before;
    // After the ad fetch's answer:
    const char* status_after;
    std::size_t ads_after;
    std::size_t searches;
  } cases[] = {
      {"warm start, then a fresh result",
       true,
       true,
       {"A"},
       false,
       false,
       "Visar annonser från T1600000000. Hämtar nya ...",
       3,
       "2 annonser hämtade. Senast uppdaterad 12:34",
       2,
       1},
      {"warm start, the catalogue failing",
       true,
       true,
       {"A"},
       true,
       false,
       "Kunde inte hämta kommuner: nere. Visar sparad kommunlista.",
       3,
       "2 annonser hämtade. Senast uppdaterad 12:34",
       2,
       1},
      {"warm start, the ads failing",
       true,
       true,
       {"A"},
       false,
       true,
       "Visar annonser från T1600000000. Hämtar nya ...",
       3,
       "Kunde inte hämta annonser: A: nere. Visar annonser från T1600000000.",
       3,
       1},
      {"warm start, both failing",
       true,
       true,
       {"A"},
       true,
       true,
       "Kunde inte hämta kommuner: nere. Visar sparad kommunlista.",
       3,
       "Kunde inte hämta annonser: A: nere. Visar annonser från T1600000000.",
       3,
       1},
      {"kept ads of another selection",
       true,
       true,
       {"A", "B"},
       false,
       false,
       "Hämtar annonser ...",
       0,
       "2 annonser hämtade. Senast uppdaterad 12:34",
       2,
       1},
      {"cold start",
       false,
       false,
       {},
       false,
       false,
       "Hämtar annonser ...",
       0,
       "2 annonser hämtade. Senast uppdaterad 12:34",
       2,
       1},
      {"cold start, the catalogue failing",
       false,
       false,
       {},
       true,
       false,
       "Kunde inte hämta kommuner: nere",
       0,
       "Kunde inte hämta kommuner: nere",
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(selecting({"A"}));
    if (c.kept_catalogue) h.kept_catalogue = catalogue;
    if (c.kept_ads) h.kept_ads = kept_for(c.kept_selection);
    h.next_catalogue = c.catalogue_fails ? Result<std::vector<Municipality>>(fail("nere"))
                                         : Result<std::vector<Municipality>>(catalogue);
    if (c.ads_fail) h.next_ads = fail("A: nere");
    start(h);
    ASSERT_EQ(h.pending.size(), 2u);
    h.pending[0]();  // the kept lists
    h.pending[1]();  // the catalogue
    h.pending.erase(h.pending.begin(), h.pending.begin() + 2);
    h.frame();
    EXPECT_EQ(h.state.status.text, c.status_before_ads);
    EXPECT_EQ(h.state.ads.list.size(), c.ads_before);
    EXPECT_EQ(h.state.catalogue.list.size(), c.kept_catalogue || !c.catalogue_fails ? 301u : 0u);
    h.finish_workers();
    h.frame();
    EXPECT_EQ(h.state.status.text, c.status_after);
    EXPECT_EQ(h.state.ads.list.size(), c.ads_after);
    // One ad fetch at most: a fetched catalogue equal to the kept one starts no second.
    EXPECT_EQ(h.searches.size(), c.searches);
    EXPECT_TRUE(h.pending.empty());
    // Kept ads are not tracked as seen again; a fresh result is, and is kept in turn.
    if (c.ads_fail) {
      EXPECT_TRUE(h.state.settings.seen.empty());
    }
    if (!c.ads_fail && c.searches > 0) {
      ASSERT_TRUE(h.kept_ads.has_value());
      EXPECT_EQ(h.kept_ads->ads, h.state.ads.list);
      EXPECT_EQ(h.kept_ads->selection, std::vector<std::string>{"A"});
      EXPECT_EQ(h.kept_ads->fetched_at, h.wall);
    }
    if (!c.catalogue_fails) {
      EXPECT_TRUE(h.kept_catalogue == catalogue);
    }
  }
}

TEST(KeptLists, OrderOfArrivalDoesNotMatter) {
  const auto catalogue = catalogue_with({{"E", "Enköping"}});
  {
    // The catalogue fails before the kept one is read: it falls back on it all the same, and
    // the default municipality is chosen from it.
    Harness h;
    h.kept_catalogue = catalogue;
    h.next_catalogue = fail("nere");
    start(h);
    h.pending[1]();
    h.frame();
    EXPECT_EQ(h.state.status.text, "Kunde inte hämta kommuner: nere");
    h.pending[0]();
    h.pending.erase(h.pending.begin(), h.pending.begin() + 2);
    h.frame();
    EXPECT_EQ(h.state.status.text, "Kunde inte hämta kommuner: nere. Visar sparad kommunlista.");
    EXPECT_EQ(h.state.settings.selected, IdSet{"E"});
    ASSERT_EQ(h.pending.size(), 1u);
    h.finish_workers();
    EXPECT_EQ(h.searches, std::vector<std::vector<std::string>>{{"E"}});
  }
  {
    // Both services down, the ad fetch answering before the catalogue: the status still tells
    // of the ads and of when they were kept.
    Harness h(selecting({"A"}));
    h.kept_catalogue = catalogue;
    h.kept_ads = kept_for({"A"});
    h.next_catalogue = fail("nere");
    h.next_ads = fail("A: nere");
    start(h);
    h.pending[0]();
    h.frame();
    ASSERT_EQ(h.pending.size(), 3u);
    h.pending[2]();
    h.pending[1]();
    h.pending.clear();
    h.frame();
    EXPECT_EQ(h.state.status.text,
              "Kunde inte hämta annonser: A: nere. Visar annonser från T1600000000.");
    EXPECT_EQ(h.state.ads.list.size(), 3u);
  }
  {
    // A fresh catalogue and a fresh list before the kept ones: the kept ones are not shown.
    Harness h(selecting({"A"}));
    h.next_catalogue = catalogue;
    h.kept_catalogue = catalogue_with({{"old", "Gammal"}});
    h.kept_ads = kept_for({"A"});
    h.state.env.keep_ads = nullptr;  // the reader still finds the older list
    start(h);
    h.pending[1]();
    h.frame();
    h.pending[2]();
    h.frame();
    h.pending[0]();
    h.pending.clear();
    h.frame();
    EXPECT_TRUE(h.state.catalogue.list == catalogue);
    EXPECT_EQ(h.state.ads.list, ads_with_ids({"1", "2"}));
    EXPECT_EQ(h.state.status.text, "2 annonser hämtade. Senast uppdaterad 12:34");
  }
  {
    // A fetched catalogue that differs from the kept one replaces it and fetches again.
    Harness h(selecting({"A"}));
    h.next_catalogue = catalogue;
    h.kept_catalogue = catalogue_with({{"old", "Gammal"}});
    start(h);
    h.pending[0]();
    h.frame();
    EXPECT_EQ(h.searches.size(), 0u);
    EXPECT_TRUE(h.state.fetch.loading);  // the kept catalogue started the fetch
    h.pending[1]();
    h.frame();
    EXPECT_TRUE(h.state.catalogue.list == catalogue);
    EXPECT_TRUE(h.state.fetch.queued);
  }
}

TEST(KeptLists, NewMarksComeBackWithTheListAndStay) {
  Harness h(selecting({"A"}));
  h.state.settings.initialized = true;
  h.state.settings.seen = {"k1", "k2", "k3"};
  KeptAds kept = kept_for({"A"});
  kept.new_ads = {"k2"};  // announced, but never opened before the user logged off
  h.kept_ads = kept;
  start_ad_fetch(h.state, false);  // as the kept catalogue starts it
  start_kept_lists_read(h.state);
  h.pending[1]();
  h.frame();
  EXPECT_EQ(h.state.ads.marks.get(), IdSet{"k2"});
  ASSERT_EQ(h.state.ads.view.marked.size(), 3u);
  EXPECT_EQ(h.state.ads.view.marked, (std::vector<std::uint8_t>{0, 1, 0}));
  // The fresh list still holds k2 and one ad never seen: both are marked, and kept so.
  h.next_ads = ads_with_ids({"k1", "k2", "n1"});
  h.pending[0]();
  h.pending.clear();
  h.frame();
  EXPECT_EQ(h.state.ads.marks.get(), (IdSet{"k2", "n1"}));
  ASSERT_TRUE(h.kept_ads.has_value());
  std::string bytes;
  kept_ads_to_bytes(*h.kept_ads, bytes);
  const auto back = kept_ads_from_bytes(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(IdSet(back->new_ads.begin(), back->new_ads.end()), (IdSet{"k2", "n1"}));
}

TEST(FetchProgress, TextsForThreeMunicipalities) {
  Harness h(selecting({"A", "B", "C"}));
  std::vector<std::string> statuses;
  start_ad_fetch(h.state, false);
  statuses.push_back(h.state.status.text);
  EXPECT_FALSE(h.state.status.is_progress);  // the start is read out
  h.finish_workers();
  // Each step arrives as its own message; the frame applies them in order.
  while (auto message = h.state.receiver.try_receive()) {
    handle_message(h.state, std::move(*message));
    statuses.push_back(h.state.status.text);
    if (h.state.fetch.loading) {
      EXPECT_TRUE(h.state.status.is_progress);
    }
  }
  EXPECT_FALSE(h.state.status.is_progress);  // the end is read out
  EXPECT_EQ(statuses,
            (std::vector<std::string>{"Hämtar annonser ...", "Hämtar annonser ... 1 av 3 kommuner",
                                      "Hämtar annonser ... 2 av 3 kommuner",
                                      "Hämtar annonser ... 3 av 3 kommuner",
                                      "2 annonser hämtade. Senast uppdaterad 12:34"}));

  // No steps for one municipality, nor for a periodic fetch.
  Harness one(selecting({"A"}));
  start_ad_fetch(one.state, false);
  one.finish_workers();
  EXPECT_EQ(apply_worker_results(one.state), 1u);
  Harness periodic(selecting({"A", "B", "C"}));
  start_ad_fetch(periodic.state, true);
  periodic.finish_workers();
  EXPECT_EQ(apply_worker_results(periodic.state), 1u);
}

TEST(FetchCycle, PartialResultTellsWhatFailed) {
  Harness h(selecting({"AvNB_uwa_6n6", "HGwg_unG_TsG", "m3"}));
  h.state.catalogue.list = {{"HGwg_unG_TsG", "Enköping"}, {"m3", "Ort 3"}};
  h.next_failures = {{"HGwg_unG_TsG", "Could not connect"}, {"AvNB_uwa_6n6", "ogiltigt API-svar"}};
  start_ad_fetch(h.state, true);
  h.finish_workers();
  h.frame();
  EXPECT_EQ(h.state.status.text,
            "2 annonser hämtade. Senast uppdaterad 12:34. 2 av 3 kommuner kunde inte hämtas.");
  // By display name where the catalogue has one, else by id; in the order they failed.
  EXPECT_EQ(h.state.status.detail, "Enköping: Could not connect\nAvNB_uwa_6n6: ogiltigt API-svar");
  EXPECT_EQ(h.state.status.detail_for, h.state.status.text);
  // What is shown and tracked is unchanged.
  EXPECT_EQ(h.state.ads.list.size(), 2u);
  EXPECT_EQ(h.state.settings.seen.size(), 2u);
}

// Many workers sending at once while the GUI thread takes: nothing lost, each sender's order kept.
// New marks follow a run of results: none for the very first, then each result's unseen ads,
// kept while listed, cleared by opening an ad or all at once.
TEST(NewMarks, FollowASequenceOfResults) {
  Harness h(selecting({"m1"}));
  h.state.settings.notify = true;
  enum Action { fetch, open_ad, clear_all };
  struct Step {
    Action action;
    std::initializer_list<std::string> ids;  // the result, or the ad to open
    bool background;
    IdSet marked;
  } steps[] = {
      {fetch, {"1", "2", "3"}, false, {}},                             // the first result
      {fetch, {"1", "2", "3", "4", "5", "6"}, true, {"4", "5", "6"}},  // 3 new
      {fetch, {"1", "2", "3", "4", "5", "6", "7", "8"}, false, {"4", "5", "6", "7", "8"}},
      {fetch, {"1", "2", "3", "5", "6", "7", "8"}, false, {"5", "6", "7", "8"}},  // 4 left
      {open_ad, {"6"}, false, {"5", "7", "8"}},
      {fetch, {"1", "2", "3", "4", "5", "6", "7", "8"}, false, {"5", "7", "8"}},  // 4 is seen
      {clear_all, {}, false, {}},
  };
  for (const Step& step : steps) {
    if (step.action == fetch) {
      h.next_ads = ads_with_ids(step.ids);
      start_ad_fetch(h.state, step.background);
      h.finish_workers();
      h.frame();
    } else if (step.action == open_ad) {
      for (std::size_t i = 0; i < h.state.ads.list.size(); ++i)
        if (h.state.ads.list[i].id() == *step.ids.begin()) clear_new_mark(h.state.ads, i);
    } else {
      clear_new_marks(h.state.ads, h.state.env);
    }
    EXPECT_EQ(h.state.ads.marks.get(), step.marked) << "after step " << (&step - steps);
    // The list's view agrees, whether it followed at once or catches up in the next frame.
    refresh_marks(h.state.ads.view, h.state.ads.list, h.state.ads.marks.get(),
                  h.state.ads.marks_version);
    std::size_t marked = 0;
    for (std::size_t i = 0; i < h.state.ads.list.size(); ++i) {
      const bool is_marked = h.state.ads.view.marked[i] != 0;
      EXPECT_EQ(is_marked, step.marked.contains(std::string(h.state.ads.list[i].id())));
      marked += is_marked;
    }
    EXPECT_EQ(h.state.ads.view.marked_count, marked);
  }
  // Every kind of fetch marks; only the periodic check's result is announced.
  EXPECT_EQ(h.notifications,
            std::vector<std::string>{
                "Kvarnlo|3 nya jobbannonser i dina valda kommuner\nh – e, c\nh – e, c\nh – e, c"});
}

// A mark cleared while a fetch runs stays cleared when its result arrives.
TEST(NewMarks, ClearedDuringAFetchStayCleared) {
  Settings settings = selecting({"m1"});
  settings.initialized = true;
  settings.seen = {"1"};
  Harness h(settings);
  h.next_ads = ads_with_ids({"1", "2", "3"});
  start_ad_fetch(h.state, false);
  h.finish_workers();
  h.frame();
  ASSERT_EQ(h.state.ads.marks.get(), (IdSet{"2", "3"}));
  start_ad_fetch(h.state, false);
  clear_new_marks(h.state.ads, h.state.env);
  h.finish_workers();
  h.frame();
  EXPECT_TRUE(h.state.ads.marks.empty());
  EXPECT_EQ(h.state.ads.view.marked_count, 0u);
}

TEST(Channel, ManySendersOneReceiver) {
  auto [sender, receiver] = make_channel<std::pair<int, int>>();
  constexpr int SENDERS = 8;
  constexpr int EACH = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < SENDERS; ++t)
    threads.emplace_back([&sender = sender, t] {
      const auto mine = sender;  // every worker owns a copy
      for (int i = 0; i < EACH; ++i) mine.send({t, i});
    });
  std::vector<int> next(SENDERS, 0);
  int received = 0;
  while (received < SENDERS * EACH) {
    while (auto message = receiver.try_receive()) {
      EXPECT_EQ(message->second, next[message->first]++);
      ++received;
    }
    std::this_thread::yield();
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(receiver.try_receive().has_value());
}

// The real core against the fake service and a real config folder.
TEST(EndToEnd, FirstStartChoosesEnkopingAndSavesSeen) {
  const testing::TempFolder dir("kvarnlo-e2e-");
  const testing::RoamingFolderScope roaming(dir.path);
  testing::FakeService service;
  AppState state = make_app_state(default_env({service.url(), service.url(), "https://pb.example"}),
                                  load_settings());
  start_municipality_fetch(state);
  for (int i = 0; i < 400 && (state.ads.list.empty() || state.fetch.loading); ++i) {
    apply_worker_results(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(state.settings.selected, IdSet{"HGwg_unG_TsG"});
  EXPECT_FALSE(state.ads.list.empty());
  ASSERT_TRUE(state.env.wait_for_saves(std::chrono::seconds(10)));
  const Settings saved = load_settings();
  EXPECT_EQ(saved.selected, IdSet{"HGwg_unG_TsG"});
  EXPECT_TRUE(saved.initialized);
  EXPECT_EQ(saved.seen.size(), state.ads.list.size());
  for (const auto& r : service.requests())
    if (r.path == "/search") {
      EXPECT_EQ(r.param("municipality"), "HGwg_unG_TsG");
    }
}

// Two starts of the real core over the same folders: the second, with both services down,
// shows what the first one kept.
TEST(EndToEnd, WarmStartWithBothServicesDown) {
  const testing::TempFolder dir("kvarnlo-e2e-");
  const testing::RoamingFolderScope roaming(dir.path);
  testing::FakeService service;
  const auto run = [&](auto done) {
    AppState state = make_app_state(
        default_env({service.url(), service.url(), "https://pb.example"}), load_settings());
    start_kept_lists_read(state);
    start_municipality_fetch(state);
    for (int i = 0; i < 800 && !done(state); ++i) {
      apply_worker_results(state);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(state.env.wait_for_saves(std::chrono::seconds(20)));
    return state;
  };
  const AppState first =
      run([](const AppState& s) { return !s.ads.list.empty() && !s.fetch.loading; });
  ASSERT_FALSE(first.ads.list.empty());
  EXPECT_TRUE(std::filesystem::exists(dir.path / "cache" / "Kvarnlo" / "annonser.bin"));

  service.set_handler([](const testing::RecordedRequest&) {
    return testing::FakeResponse{500, "nere", "text/plain"};
  });
  const AppState second =
      // The kept list may be read after the failure comes, when the disk is the slower one.
      run([](const AppState& s) {
        return s.status.text.starts_with("Kunde inte hämta annonser") &&
               !s.catalogue.kept_read_pending;
      });
  EXPECT_EQ(second.catalogue.list, first.catalogue.list);
  EXPECT_EQ(second.ads.list, first.ads.list);
  EXPECT_EQ(second.settings.selected, first.settings.selected);
  const std::string kept_at = local_date_time(*second.ads.kept_time);
  EXPECT_EQ(second.status.text,
            "Kunde inte hämta annonser: HGwg_unG_TsG: The requested URL returned "
            "error: 500. Visar annonser från " +
                kept_at + ".");
}

}  // namespace
}  // namespace kvarnlo

namespace kvarnlo {
namespace {

AdList dated_ads(std::initializer_list<std::array<std::string, 3>> ads) {
  std::vector<JobAdTexts> list;
  for (const auto& [id, employer, date] : ads)
    list.push_back(JobAdTexts{id, "Jobb " + id, employer, "m", "c", date, "u"});
  return AdList(list);
}

std::vector<std::string> ids_of(const AdList& ads) {
  std::vector<std::string> ids;
  for (const JobAd& ad : ads) ids.emplace_back(ad.id());
  return ids;
}

/// 2026-12-17 10:00:20 UTC, and dates shown in UTC as the program shows local ones.
constexpr std::int64_t WALL = 1797501620;
std::string utc_date_time(std::int64_t at) {
  const auto time = std::chrono::sys_seconds{std::chrono::seconds{at}};
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()));
  return text;
}

// The check's new ads join the list at their places, with the marks, hidden ads, notice and seen
// set that a full fetch of the same list would leave.
TEST(NewAdsCheck, MergesAsAFullFetchWould) {
  const AdList start = dated_ads({{"3", "Bra AB", "2026-12-17T03:00:00"},
                                  {"2", "Bra AB", "2026-12-17T02:00:00"},
                                  {"1", "Bra AB", "2026-12-17T01:00:00"}});
  const AdList found = dated_ads({{"n1", "Bra AB", "2026-12-17T04:00:00"},
                                  {"2", "Bra AB", "2026-12-17T02:00:00"},  // back in the overlap
                                  {"n2", "Spam AB", "2026-12-17T01:30:00"}});
  const std::vector<std::string> merged_order = {"n1", "3", "2", "n2", "1"};

  struct Run {
    std::vector<std::uint8_t> marked;
    std::vector<std::string> notifications;
    std::vector<std::string> order;
    std::vector<std::uint8_t> hidden;
    IdSet seen;
  };
  const auto run = [&](bool check_only) {
    Settings settings = selecting({"A", "B"});
    settings.notify = true;
    settings.initialized = true;
    settings.seen = {"1", "2"};
    Harness h(settings);
    h.wall = WALL;
    if (check_only) h.check_new_ads_only();
    h.next_ads = start;
    start_ad_fetch(h.state, false);
    h.finish_workers();
    h.frame();
    EXPECT_TRUE(hide_employer_ads(h.state, "Spam AB"));
    h.wall += 1800;
    h.now += 1800;
    h.next_new_ads = found;
    h.next_ads = check_only ? AdList{} : merge_new_ads(start, found);
    h.frame();
    h.finish_workers();
    h.frame();
    EXPECT_EQ(h.searches.size(), 2u);
    EXPECT_EQ(h.checks.size(), check_only ? 1u : 0u);
    if (check_only) {
      // One hour before the list's fetch started.
      EXPECT_EQ(h.checks[0], "2026-12-17T09:00:20");
    }
    EXPECT_EQ(h.state.status.text, "5 annonser hämtade. Senast uppdaterad 12:34");
    refresh_hidden_ads(h.state.ads, h.state.hidden);
    EXPECT_TRUE(h.kept_ads && ids_of(h.kept_ads->ads) == merged_order);
    std::vector<std::uint8_t> marked;
    for (const std::uint8_t m : h.state.ads.view.marked) marked.push_back(m != 0);
    return Run{marked, h.notifications, ids_of(h.state.ads.list), h.state.ads.view.hidden,
               h.state.settings.seen.get()};
  };
  const Run check = run(true);
  const Run full = run(false);
  EXPECT_EQ(check.order, merged_order);
  // n1 is new, 3 keeps its mark, 2 came back and is not new, n2 is hidden.
  EXPECT_EQ(check.marked, (std::vector<std::uint8_t>{1, 1, 0, 0, 0}));
  EXPECT_EQ(check.hidden, (std::vector<std::uint8_t>{0, 0, 0, 1, 0}));
  EXPECT_EQ(check.notifications,
            std::vector<std::string>{
                "Kvarnlo|1 nya jobbannonser i dina valda kommuner\nJobb n1 – Bra AB, c"});
  EXPECT_TRUE(check.seen.contains("n1") && check.seen.contains("n2"));
  EXPECT_EQ(check.marked, full.marked);
  EXPECT_EQ(check.hidden, full.hidden);
  EXPECT_EQ(check.notifications, full.notifications);
  EXPECT_EQ(check.seen, full.seen);
  EXPECT_EQ(check.order, full.order);
}

// Which fetch runs when: checks every 30 minutes ask only for new ads; the whole list comes at the
// first check after six hours, on "Uppdatera" and for another selection.
TEST(NewAdsCheck, FullFetchSchedule) {
  struct Case {
    const char* what;
    std::function<void(Harness&)> act;
    bool full;
  } cases[] = {
      {"a check at 30 minutes", [](Harness& h) { h.now += 1800; }, false},
      {"the check at 5.5 hours",
       [](Harness& h) {
         for (int i = 0; i < 10; ++i) {
           h.now += 1800;
           h.frame();
           h.finish_workers();
           h.frame();
         }
         h.searches.clear();
         h.checks.clear();
         h.now += 1800;
       },
       false},
      {"the first check after six hours",
       [](Harness& h) {
         for (int i = 0; i < 11; ++i) {
           h.now += 1800;
           h.frame();
           h.finish_workers();
           h.frame();
         }
         h.searches.clear();
         h.checks.clear();
         h.now += 1800;
       },
       true},
      {"Uppdatera", [](Harness& h) { start_ad_fetch(h.state, false); }, true},
      {"a selection change",
       [](Harness& h) {
         h.state.settings.selected.insert("C");
         start_ad_fetch(h.state, false);
       },
       true},
      {"a check after a selection change that has not been fetched",
       [](Harness& h) {
         h.state.settings.selected.insert("C");
         h.now += 1800;
       },
       true},
  };
  for (const auto& c : cases) {
    Settings settings = selecting({"A", "B"});
    settings.notify = true;
    Harness h(settings);
    h.check_new_ads_only();
    start_ad_fetch(h.state, false);
    h.finish_workers();
    h.frame();
    h.searches.clear();
    c.act(h);
    h.frame();
    ASSERT_EQ(h.pending.size(), 1u) << c.what;
    h.finish_workers();
    h.frame();
    EXPECT_EQ(h.searches.size(), 1u) << c.what;
    EXPECT_EQ(h.checks.size(), c.full ? 0u : 1u) << c.what;
    EXPECT_EQ(h.state.status.text, "2 annonser hämtade. Senast uppdaterad 12:34") << c.what;
  }
}

// A 429 or 503: the status tells until when, nothing is sent before then, not even on
// "Uppdatera", and the user's fetch goes again by itself at that time.
TEST(ServicePause, UserFetchWaitsAndRetriesByItself) {
  struct Case {
    int status;
    const char* retry_after;
    double wait;  // seconds from the refusal to the shown whole minute
    const char* at;
  } cases[] = {
      {429, "120", 160, "10:03"},
      {503, "Thu, 17 Dec 2026 10:20:00 GMT", 1180, "10:20"},
      {429, "", 100, "10:02"},  // 1 minute, no jitter in the test's environment
      {429, "Wed, 16 Dec 2026 10:00:00 GMT", 100, "10:02"},  // in the past
      {503, "99999999", 3580, "11:00"},                      // absurd: an hour at most
  };
  for (const auto& c : cases) {
    const std::string text =
        std::string("Platsbanken ber Kvarnlo vänta. Nytt försök kl. ") + c.at + ".";
    Harness h(selecting({"A"}));
    h.wall = WALL;
    h.state.env.date_time = utc_date_time;
    h.next_refusal = ServiceRefusal{c.status, c.retry_after};
    const double refused_at = h.now;
    start_ad_fetch(h.state, false);
    h.finish_workers();
    h.frame();
    EXPECT_EQ(h.state.status.text, text) << c.retry_after;
    EXPECT_FALSE(h.state.fetch.loading);
    h.now = refused_at + c.wait - 1;
    h.frame();
    start_ad_fetch(h.state, false);  // "Uppdatera"
    EXPECT_TRUE(h.pending.empty()) << c.retry_after;
    EXPECT_EQ(h.state.status.text, text);
    h.now = refused_at + c.wait;
    h.frame();
    ASSERT_EQ(h.pending.size(), 1u) << c.retry_after;
    h.finish_workers();
    h.frame();
    EXPECT_EQ(h.searches.size(), 2u);
    EXPECT_EQ(h.state.status.text, "2 annonser hämtade. Senast uppdaterad 12:34") << c.retry_after;
    EXPECT_FALSE(h.state.service.jobsearch.until.has_value());
  }
}

TEST(ServicePause, RefusedCheckMovesTheNextOneAndPausesGrow) {
  Settings settings = selecting({"A"});
  settings.notify = true;
  Harness h(settings);
  h.wall = WALL;
  h.state.env.date_time = utc_date_time;
  h.state.env.jitter = [] { return 1.0; };
  h.check_new_ads_only();
  start_ad_fetch(h.state, false);
  h.finish_workers();
  h.frame();
  // The check is refused for an hour: the next one waits for its end, though due long before.
  h.now += 1800;
  h.next_refusal = ServiceRefusal{429, "3600"};
  h.frame();
  h.finish_workers();
  h.frame();
  EXPECT_EQ(h.state.status.text, "Platsbanken ber Kvarnlo vänta. Nytt försök kl. 11:00.");
  const double refused_at = h.now;
  h.now = refused_at + 1800;
  h.frame();
  h.now = refused_at + 3579;
  h.frame();
  EXPECT_TRUE(h.pending.empty());
  // At its end the check goes, still only a check, and is refused again without Retry-After:
  // the second refusal in a row waits 2 minutes.
  h.now = refused_at + 3580;
  h.wall = WALL + 3580;
  h.next_refusal = ServiceRefusal{429, ""};
  h.frame();
  ASSERT_EQ(h.pending.size(), 1u);
  h.finish_workers();
  h.frame();
  EXPECT_EQ(h.checks.size(), 2u);
  EXPECT_EQ(h.state.status.text, "Platsbanken ber Kvarnlo vänta. Nytt försök kl. 11:02.");
  EXPECT_EQ(h.state.service.jobsearch.refusals, 2);
  // No user fetch waits behind a refused check: nothing goes when the pause ends.
  h.now += 200;
  h.frame();
  EXPECT_TRUE(h.pending.empty());
}

TEST(ServicePause, TaxonomyIsTreatedAlike) {
  Harness h;
  h.wall = WALL;
  h.state.env.date_time = utc_date_time;
  int asked = 0;
  h.state.env.fetch_municipalities = [&](std::optional<ServiceRefusal>& refused) {
    if (++asked == 1) {
      refused = ServiceRefusal{429, "300"};
      return Result<std::vector<Municipality>>(fail("The requested URL returned error: 429"));
    }
    return h.next_catalogue;
  };
  start_municipality_fetch(h.state);
  h.finish_workers();
  h.frame();
  const std::string text = "Platsbanken ber Kvarnlo vänta. Nytt försök kl. 10:06.";
  EXPECT_EQ(h.state.status.text, text);
  h.now += 339;
  start_municipality_fetch(h.state);  // "Hämta kommuner igen"
  h.frame();
  EXPECT_TRUE(h.pending.empty());
  EXPECT_EQ(h.state.status.text, text);
  h.now += 1;
  h.frame();
  ASSERT_EQ(h.pending.size(), 1u);
  h.finish_workers();
  h.frame();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(h.state.settings.selected, IdSet{"HGwg_unG_TsG"});  // and the ads are on their way
  EXPECT_EQ(h.pending.size(), 1u);
}

// Three municipalities, the second answering 503 without Retry-After: the first one's ads are on
// screen as a partial result, the status says what is missing and until when, and at the pause's
// end the fetch goes on by itself with the two not answered, the ads staying on screen meanwhile.
TEST(ServicePause, RefusedMunicipalityKeepsTheAdsAnsweredBeforeIt) {
  testing::FakeService service(testing::refusing("CifL_Rzy_Mku", 503));
  const SearchConfig config{service.url(), "https://pb.example"};
  Harness h(selecting({"HGwg_unG_TsG", "AvNB_uwa_6n6", "CifL_Rzy_Mku"}));
  h.state.catalogue.list = {
      {"HGwg_unG_TsG", "Enköping"}, {"AvNB_uwa_6n6", "Uppsala"}, {"CifL_Rzy_Mku", "Håbo"}};
  h.wall = WALL;
  h.state.env.date_time = utc_date_time;
  h.state.env.search_ads = [&](const std::vector<std::string>& ids,
                               const SearchProgress& progress) {
    h.searches.push_back(ids);
    return search_ads(config, ids, progress);
  };
  const auto answered = search_ads(config, {"AvNB_uwa_6n6"});  // asked before the 503 (in id order)
  ASSERT_TRUE(answered && !answered->ads.empty());
  service.clear_requests();

  const double refused_at = h.now;
  start_ad_fetch(h.state, false);
  h.finish_workers();
  h.frame();
  const std::string first_status = std::to_string(answered->ads.size()) +
                                   " annonser hämtade. Senast uppdaterad 12:34. 2 av 3 kommuner "
                                   "kunde inte hämtas. Platsbanken ber Kvarnlo vänta. Nytt "
                                   "försök kl. 10:02.";
  EXPECT_EQ(h.state.status.text, first_status);
  EXPECT_EQ(
      h.state.status.detail,
      std::string("Håbo: The requested URL returned error: 503\nEnköping: ") + NOT_ASKED_ERROR);
  EXPECT_EQ(h.state.status.detail_for, h.state.status.text);
  EXPECT_EQ(h.state.ads.list, answered->ads);
  EXPECT_EQ(h.state.settings.seen.size(), answered->ads.size());
  ASSERT_TRUE(h.kept_ads.has_value());
  EXPECT_EQ(h.kept_ads->ads.size(), answered->ads.size());
  EXPECT_FALSE(h.state.ads.last_full_fetch.has_value());  // no check merges into part of a list
  for (const auto& r : service.requests()) EXPECT_NE(r.param("municipality"), "HGwg_unG_TsG");

  // Nothing pressed: at the pause's end the fetch goes, and the ads stay until it answers.
  service.set_handler(testing::realistic_response);
  h.now = refused_at + 99;
  h.frame();
  EXPECT_TRUE(h.pending.empty());
  EXPECT_EQ(h.state.status.text, first_status);
  h.now = refused_at + 100;
  h.frame();
  ASSERT_EQ(h.pending.size(), 1u);
  EXPECT_EQ(h.state.ads.list, answered->ads);
  h.finish_workers();
  h.frame();
  ASSERT_EQ(h.searches.size(), 2u);
  EXPECT_EQ(h.searches[1], (std::vector<std::string>{"CifL_Rzy_Mku", "HGwg_unG_TsG"}));
  EXPECT_GT(h.state.ads.list.size(), answered->ads.size());
  EXPECT_EQ(h.state.status.text,
            std::to_string(h.state.ads.list.size()) + " annonser hämtade. Senast uppdaterad 12:34");
  EXPECT_FALSE(h.state.service.jobsearch.until.has_value());
}

// While the kept list is on screen, a refusal says so beside the pause, whichever of the two
// came first, and so does "Uppdatera" during the pause.
TEST(ServicePause, KeptAdsNeverPassForFresh) {
  for (const bool kept_first : {true, false}) {
    SCOPED_TRACE(kept_first);
    Harness h(selecting({"A"}));
    h.wall = WALL;
    h.state.env.date_time = utc_date_time;
    h.kept_ads = kept_for({"A"});
    h.next_refusal = ServiceRefusal{503, ""};
    start_ad_fetch(h.state, false);  // as the kept catalogue starts it
    start_kept_lists_read(h.state);
    h.pending[kept_first ? 1 : 0]();
    h.frame();
    h.pending[kept_first ? 0 : 1]();
    h.pending.clear();
    h.frame();
    const std::string text =
        "Platsbanken ber Kvarnlo vänta. Nytt försök kl. 10:02. Visar annonser från 2020-09-13 "
        "12:26.";
    EXPECT_EQ(h.state.status.text, text);
    EXPECT_EQ(h.state.ads.list.size(), 3u);
    start_ad_fetch(h.state, false);  // "Uppdatera"
    EXPECT_TRUE(h.pending.empty());
    EXPECT_EQ(h.state.status.text, text);
  }
}

// The kept list read late, while the status says something of its own: it is said beside the
// list's time, or, when a fetch runs again, that fresh ads are on their way.
TEST(KeptLists, StatusWhenTheKeptListComesLate) {
  struct Case {
    const char* what;
    std::function<void(Harness&)> before;  // run before the kept list is read
    const char* status;
  } cases[] = {
      {"the catalogue paused",
       [](Harness& h) {
         h.state.env.fetch_municipalities = [](std::optional<ServiceRefusal>& refused) {
           refused = ServiceRefusal{429, "300"};
           return Result<std::vector<Municipality>>(fail("The requested URL returned error: 429"));
         };
         start_municipality_fetch(h.state);
         h.finish_workers();
         h.frame();
         ASSERT_EQ(h.state.status.text, "Platsbanken ber Kvarnlo vänta. Nytt försök kl. 10:06.");
       },
       "Platsbanken ber Kvarnlo vänta. Nytt försök kl. 10:06. Visar annonser från 2020-09-13 "
       "12:26."},
      {"a failed fetch going again",
       [](Harness& h) {
         h.next_ads = fail("A: nere");
         start_ad_fetch(h.state, false);
         h.finish_workers();
         h.frame();
         ASSERT_EQ(h.state.status.text, "Kunde inte hämta annonser: A: nere");
         h.next_ads = ads_with_ids({"1", "2"});
         start_ad_fetch(h.state, false);  // "Uppdatera"
         ASSERT_TRUE(h.state.fetch.loading);
       },
       "Visar annonser från 2020-09-13 12:26. Hämtar nya ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(selecting({"A"}));
    h.wall = WALL;
    h.state.env.date_time = utc_date_time;
    h.kept_ads = kept_for({"A"});
    c.before(h);
    start_kept_lists_read(h.state);
    h.pending.back()();
    h.pending.pop_back();
    h.frame();
    EXPECT_EQ(h.state.ads.list.size(), 3u);
    EXPECT_EQ(h.state.status.text, c.status);
  }
}

// A user's fetch refused with nothing answered goes again at the pause's end with nothing pressed.
TEST(ServicePause, RefusedUserFetchRetriesUnpressed) {
  Harness h(selecting({"A"}));
  h.next_refusal = ServiceRefusal{429, "120"};
  start_ad_fetch(h.state, false);
  h.finish_workers();
  h.frame();
  EXPECT_TRUE(h.state.ads.list.empty());
  h.now += 3600;
  h.frame();
  ASSERT_EQ(h.pending.size(), 1u);
  h.finish_workers();
  h.frame();
  EXPECT_EQ(h.state.ads.list.size(), 2u);
}

std::set<std::string> id_set(const AdList& ads) {
  std::set<std::string> ids;
  for (const JobAd& ad : ads) ids.emplace(ad.id());
  return ids;
}

/// The ids of a generated municipality's ads `from` to `to` (inclusive).
std::set<std::string> generated_ids(const std::string& municipality, std::size_t from,
                                    std::size_t to) {
  std::set<std::string> ids;
  for (std::size_t i = from; i <= to; ++i) ids.insert(testing::generated_ad(municipality, i).id);
  return ids;
}

std::set<std::string> joined(std::initializer_list<std::set<std::string>> sets) {
  std::set<std::string> all;
  for (const auto& s : sets) all.insert(s.begin(), s.end());
  return all;
}

/// The municipality of each search request, in the order sent.
std::vector<std::string> searched(const testing::FakeService& service) {
  std::vector<std::string> asked;
  for (const auto& r : service.requests())
    if (r.path == "/search") asked.push_back(r.param("municipality") + "@" + r.param("offset"));
  return asked;
}

// Three municipalities with three ads each on screen. At the next fetch each has taken its first
// ad down and published a fourth, and the second is refused with Retry-After. While paused, the
// list holds the first one's fresh ads and the others' ads as they were, none of these marked new;
// at the pause's end only those not answered are asked, one refused again last, and the answers
// make one list. A plain failure after the pause drops its municipality, as in any fetch.
TEST(ServicePause, RefusedFetchKeepsTheListAndGoesOnWhereItStopped) {
  const std::string uppsala = "AvNB_uwa_6n6", habo = "CifL_Rzy_Mku", enkoping = "HGwg_unG_TsG";
  struct Case {
    const char* what;
    bool notify;  // the list is shared with the next check
    int refusals;
    bool enkoping_fails;                          // with 500, after the pause
    std::vector<std::vector<std::string>> after;  // the requests after each pause
  } cases[] = {
      {"refused once", false, 1, false, {{habo + "@0", enkoping + "@0"}}},
      {"refused once, the check on", true, 1, false, {{habo + "@0", enkoping + "@0"}}},
      {"refused again", false, 2, false, {{habo + "@0"}, {enkoping + "@0", habo + "@0"}}},
      {"refused once, then a plain failure", false, 1, true, {{habo + "@0", enkoping + "@0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<std::size_t> first{0};  // each municipality holds its ads first..first+2
    std::atomic<int> refusals{0};
    std::atomic<bool> enkoping_fails{false};
    testing::FakeService service([&](const testing::RecordedRequest& r) {
      if (r.path != "/search") return testing::realistic_response(r);
      if (r.param("municipality") == habo && refusals > 0) {
        --refusals;
        testing::FakeResponse refusal{503, "{}"};
        refusal.retry_after = "60";
        return refusal;
      }
      if (r.param("municipality") == enkoping && enkoping_fails)
        return testing::FakeResponse{500, "nere", "text/plain"};
      return testing::search_response(r, [from = first.load()](const std::string& m) {
        std::vector<testing::HitPick> held;
        for (std::size_t i = from; i < from + 3; ++i) held.push_back({m, i});
        return held;
      });
    });
    const SearchConfig config{service.url(), "https://pb.example"};
    Settings settings = selecting({uppsala, habo, enkoping});
    settings.notify = c.notify;
    Harness h(settings);
    for (const std::string& id : {uppsala, habo, enkoping})
      h.state.catalogue.list.push_back({id, testing::generated_ad(id, 0).municipality});
    h.wall = WALL;
    h.state.env.date_time = utc_date_time;
    h.state.env.search_ads = [&](const std::vector<std::string>& ids,
                                 const SearchProgress& progress) {
      return search_ads(config, ids, progress);
    };
    start_ad_fetch(h.state, false);
    h.finish_workers();
    h.frame();
    ASSERT_EQ(h.state.ads.list.size(), 9u);
    ASSERT_EQ(c.notify, h.state.ads.listed != nullptr);

    first = 1;
    refusals = c.refusals;
    service.clear_requests();
    start_ad_fetch(h.state, false);  // "Uppdatera"
    h.finish_workers();
    h.frame();
    EXPECT_EQ(searched(service), (std::vector<std::string>{uppsala + "@0", habo + "@0"}));
    const auto paused_list = joined(
        {generated_ids(uppsala, 1, 3), generated_ids(habo, 0, 2), generated_ids(enkoping, 0, 2)});
    EXPECT_EQ(id_set(h.state.ads.list), paused_list);
    EXPECT_EQ(h.state.ads.marks.get(), IdSet{testing::generated_ad(uppsala, 3).id});
    const auto paused_status = [&h] {
      return "3 annonser hämtade. Senast uppdaterad 12:34. 2 av 3 kommuner kunde inte hämtas. "
             "Platsbanken ber Kvarnlo vänta. Nytt försök kl. " +
             h.state.service.jobsearch.until_text + ".";
    };
    EXPECT_EQ(h.state.status.text, paused_status());
    EXPECT_EQ(h.state.service.jobsearch.until_text, "10:02");
    // "Uppdatera" during the pause sends nothing and keeps the status.
    start_ad_fetch(h.state, false);
    EXPECT_TRUE(h.pending.empty());
    EXPECT_EQ(h.state.status.text, paused_status());

    enkoping_fails = c.enkoping_fails;
    for (std::size_t pause = 0; pause < c.after.size(); ++pause) {
      SCOPED_TRACE(pause);
      service.clear_requests();
      h.now = h.state.service.jobsearch.until->count();
      h.wall = WALL + static_cast<std::int64_t>(h.now - 1000.0);
      h.frame();
      ASSERT_EQ(h.pending.size(), 1u);
      EXPECT_EQ(h.state.status.text, paused_status());  // until all have answered
      h.finish_workers();
      h.frame();
      EXPECT_EQ(searched(service), c.after[pause]);
      if (pause + 1 < c.after.size()) {
        EXPECT_EQ(id_set(h.state.ads.list), paused_list);
        EXPECT_EQ(h.state.status.text, paused_status());
        EXPECT_EQ(h.state.service.jobsearch.until_text, "10:03");
      }
    }
    const auto fresh = c.enkoping_fails
                           ? joined({generated_ids(uppsala, 1, 3), generated_ids(habo, 1, 3)})
                           : joined({generated_ids(uppsala, 1, 3), generated_ids(habo, 1, 3),
                                     generated_ids(enkoping, 1, 3)});
    EXPECT_EQ(id_set(h.state.ads.list), fresh);
    IdSet marked = {testing::generated_ad(uppsala, 3).id, testing::generated_ad(habo, 3).id};
    if (!c.enkoping_fails) marked.insert(testing::generated_ad(enkoping, 3).id);
    EXPECT_EQ(h.state.ads.marks.get(), marked);
    EXPECT_EQ(h.state.status.text,
              c.enkoping_fails ? "6 annonser hämtade. Senast uppdaterad 12:34. 1 av 3 kommuner "
                                 "kunde inte hämtas."
                               : "9 annonser hämtade. Senast uppdaterad 12:34");
    EXPECT_FALSE(h.state.service.jobsearch.until.has_value());
    EXPECT_FALSE(h.state.fetch.resume);
    EXPECT_TRUE(h.pending.empty());
  }
}

// A background fetch of every ad (the first check with notices on, or the six-hourly one)
// refused part of the way goes on by itself at the pause's end, as a background fetch: what it
// finds is announced.
TEST(ServicePause, PausedBackgroundFetchGoesOnByItself) {
  for (const bool six_hourly : {false, true}) {
    SCOPED_TRACE(six_hourly);
    Settings settings = selecting({"A", "B"});
    settings.notify = true;
    settings.initialized = true;
    Harness h(settings);
    h.wall = WALL;
    h.state.env.date_time = utc_date_time;
    h.check_new_ads_only();
    int refusals = 0;
    int answers = 0;
    h.state.env.search_ads = [&](const std::vector<std::string>& ids, const SearchProgress&) {
      h.searches.push_back(ids);
      if (refusals > 0) {
        --refusals;
        AdSearch refused{ads_with_ids({"a1"}), {{"B", "The requested URL returned error: 503"}}};
        refused.refused = ServiceRefusal{503, "60"};
        refused.unanswered = {"B"};
        return Result<AdSearch>(refused);
      }
      return Result<AdSearch>(AdSearch{ads_with_ids({"b" + std::to_string(++answers)})});
    };
    if (six_hourly) {
      start_ad_fetch(h.state, false);
      h.finish_workers();
      h.frame();
      h.now += FULL_FETCH_AGE_SECS;
    } else {
      h.now += CHECK_INTERVAL_SECS;
    }
    h.searches.clear();
    h.notifications.clear();
    refusals = 1;
    h.frame();
    ASSERT_EQ(h.pending.size(), 1u);
    h.finish_workers();
    h.frame();
    EXPECT_TRUE(h.checks.empty());  // a fetch of every ad, not a check
    EXPECT_EQ(h.state.status.text,
              "1 annonser hämtade. Senast uppdaterad 12:34. 1 av 2 kommuner kunde inte hämtas. "
              "Platsbanken ber Kvarnlo vänta. Nytt försök kl. 10:02.");
    h.notifications.clear();
    h.now = h.state.service.jobsearch.until->count();
    h.frame();
    ASSERT_EQ(h.pending.size(), 1u);
    h.finish_workers();
    h.frame();
    EXPECT_EQ(h.searches, (std::vector<std::vector<std::string>>{{"A", "B"}, {"B"}}));
    EXPECT_EQ(ids_of(h.state.ads.list), (std::vector<std::string>{"a1", six_hourly ? "b2" : "b1"}));
    EXPECT_EQ(h.state.status.text, "2 annonser hämtade. Senast uppdaterad 12:34");
    ASSERT_EQ(h.notifications.size(), 1u);
    EXPECT_TRUE(h.notifications[0].starts_with("Kvarnlo|1 nya jobbannonser")) << h.notifications[0];
  }
}

// A fetch of every ad refused part of the way is no base for the next check: the worker hands
// no list for it, and the list of the last whole fetch stays the base.
TEST(ServicePause, PartlyRefusedFetchIsNoBaseForTheNextCheck) {
  Settings settings = selecting({"A", "B"});
  settings.notify = true;
  Harness h(settings);
  h.check_new_ads_only();
  h.next_ads = ads_with_ids({"a0", "b0"});
  start_ad_fetch(h.state, false);
  h.finish_workers();
  h.frame();
  const std::shared_ptr<const AdList> whole = h.state.ads.listed;
  ASSERT_TRUE(whole);
  h.state.env.search_ads = [&](const std::vector<std::string>&, const SearchProgress&) {
    AdSearch refused{ads_with_ids({"a1"}), {{"B", "The requested URL returned error: 503"}}};
    refused.refused = ServiceRefusal{503, "60"};
    refused.unanswered = {"B"};
    return Result<AdSearch>(refused);
  };
  start_ad_fetch(h.state, false);
  h.finish_workers();
  auto message = h.state.receiver.try_receive();
  ASSERT_TRUE(message.has_value());
  Ads* ads = std::get_if<Ads>(&*message);
  ASSERT_NE(ads, nullptr);
  ASSERT_TRUE(ads->result.has_value());
  EXPECT_EQ(ads->listed, nullptr);
  handle_message(h.state, std::move(*message));
  EXPECT_EQ(h.state.ads.listed, whole);
  EXPECT_EQ(h.state.ads.listed_ids, (std::vector<std::string>{"A", "B"}));
}

// A check whose later page failed or was refused: the pages it read are merged in, and the next
// check asks again from the same time.
TEST(NewAdsCheck, CutShortMergesWhatItReadAndAsksAgain) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    Settings settings = selecting({"A"});
    settings.notify = true;
    Harness h(settings);
    h.wall = WALL;
    h.check_new_ads_only();
    h.next_ads = dated_ads({{"1", "Bra AB", "2026-12-17T01:00:00"}});
    start_ad_fetch(h.state, false);
    h.finish_workers();
    h.frame();
    const auto check = h.state.env.search_new_ads;
    h.state.env.search_new_ads = [&](const std::vector<std::string>& ids,
                                     const std::string& after) {
      auto found = check(ids, after);
      found->ads = dated_ads({{"n1", "Bra AB", "2026-12-17T09:55:00"}});
      found->cut_short = "The requested URL returned error: 503";
      if (refused) found->refused = ServiceRefusal{503, "60"};
      return found;
    };
    h.now += 1800;
    h.wall += 1800;
    h.frame();
    h.finish_workers();
    h.frame();
    EXPECT_EQ(ids_of(h.state.ads.list), (std::vector<std::string>{"n1", "1"}));
    h.state.env.search_new_ads = check;
    h.now += 1800;
    h.wall += 1800;
    h.frame();
    h.finish_workers();
    h.frame();
    ASSERT_EQ(h.checks.size(), 2u);
    EXPECT_EQ(h.checks[1], h.checks[0]);
  }
}

// The status line in English, and after a change of language: each status is made again in the
// new language from what it was made of, its detail with it, and back to the same Swedish bytes.
struct InLanguage {
  explicit InLanguage(Language language) { set_language(language); }
  ~InLanguage() { set_language(Language::sv); }
};

struct StatusCase {
  const char* what;
  std::function<void(Harness&)> provoke;
  const char* swedish;
  const char* swedish_detail;  // "" when the status has none
  const char* english;
  const char* english_detail;
};

const std::vector<StatusCase>& status_cases() {
  static const std::vector<StatusCase> cases = {
      {"start", [](Harness&) {}, "Laddar kommuner ...", "", "Loading municipalities ...", ""},
      {"progress",
       [](Harness& h) {
         h.state.settings.selected = {"A", "B", "C"};
         start_ad_fetch(h.state, false);
         h.finish_workers();
         handle_message(h.state, *h.state.receiver.try_receive());
       },
       "Hämtar annonser ... 1 av 3 kommuner", "", "Fetching ads ... 1 of 3 municipalities", ""},
      {"fetched with failures",
       [](Harness& h) {
         h.state.settings.selected = {"A", "B", "C"};
         h.state.catalogue.list = {{"A", "Enköping"}, {"B", "Ort 3"}};
         h.next_failures = {{"A", INVALID_ANSWER_ERROR}, {"B", NOT_ASKED_ERROR}};
         start_ad_fetch(h.state, true);
         h.finish_workers();
         h.frame();
       },
       "2 annonser hämtade. Senast uppdaterad 12:34. 2 av 3 kommuner kunde inte hämtas.",
       "Enköping: ogiltigt API-svar\nOrt 3: inte hämtad: Platsbanken ber Kvarnlo vänta",
       "2 ads fetched. Last updated 12:34. 2 of 3 municipalities could not be fetched.",
       "Enköping: invalid API answer\nOrt 3: not fetched: Platsbanken asks Kvarnlo to wait"},
      {"one fetched, one of one failed",
       [](Harness& h) {
         h.state.settings.selected = {"A"};
         h.next_ads = ads_with_ids({"1"});
         h.next_failures = {{"A", "Could not connect"}};
         start_ad_fetch(h.state, true);
         h.finish_workers();
         h.frame();
       },
       "1 annonser hämtade. Senast uppdaterad 12:34. 1 av 1 kommuner kunde inte hämtas.",
       "A: Could not connect",
       "1 ad fetched. Last updated 12:34. 1 of 1 municipality could not be fetched.",
       "A: Could not connect"},
      {"catalogue failed",
       [](Harness& h) {
         h.next_catalogue = fail("nere");
         start_municipality_fetch(h.state);
         h.finish_workers();
         h.frame();
       },
       "Kunde inte hämta kommuner: nere", "", "Could not fetch municipalities: nere", ""},
      {"kept catalogue instead",
       [](Harness& h) {
         h.state.catalogue.list = catalogue_with({});
         h.state.catalogue.is_kept = true;
         fall_back_on_kept_catalogue(h.state, "nere", false);
       },
       "Kunde inte hämta kommuner: nere. Visar sparad kommunlista.", "",
       "Could not fetch municipalities: nere. Showing the saved list of municipalities.", ""},
      {"pause",
       [](Harness& h) {
         h.state.settings.selected = {"A"};
         h.state.env.date_time = [](std::int64_t) { return std::string("2026-12-18 11:00"); };
         h.next_refusal = ServiceRefusal{429, "3600"};
         start_ad_fetch(h.state, false);
         h.finish_workers();
         h.frame();
       },
       "Platsbanken ber Kvarnlo vänta. Nytt försök kl. 11:00.", "",
       "Platsbanken asks Kvarnlo to wait. Trying again at 11:00.", ""},
      {"kept list, fetch under way",
       [](Harness& h) {
         h.state.settings.selected = {"A"};
         h.state.ads.kept_time = 1700000000;
         start_ad_fetch(h.state, false);
       },
       "Visar annonser från T1700000000. Hämtar nya ...", "",
       "Showing ads from T1700000000. Fetching new ones ...", ""},
      {"kept list, fetch failed",
       [](Harness& h) {
         h.state.settings.selected = {"A"};
         h.state.ads.kept_time = 1700000000;
         h.next_ads = fail("boom");
         start_ad_fetch(h.state, false);
         h.finish_workers();
         h.frame();
       },
       "Kunde inte hämta annonser: boom. Visar annonser från T1700000000.", "",
       "Could not fetch ads: boom. Showing ads from T1700000000.", ""},
      {"no worker thread",
       [](Harness& h) {
         h.state.settings.selected = {"A"};
         h.refuse_threads = true;
         start_ad_fetch(h.state, false);
         h.frame();
       },
       "Kunde inte hämta annonser: kunde inte starta en bakgrundstråd", "",
       "Could not fetch ads: could not start a background thread", ""},
  };
  return cases;
}

std::string shown_detail(const StatusPart& status) {
  return status.detail_for == status.text ? status.detail : "";
}

TEST(StatusLanguage, EachStatusIsMadeAgainInTheChosenLanguageAndBack) {
  const InLanguage restore(Language::sv);
  for (const StatusCase& c : status_cases()) {
    set_language(Language::sv);
    Harness h;
    c.provoke(h);
    EXPECT_EQ(h.state.status.text, c.swedish) << c.what;
    EXPECT_EQ(shown_detail(h.state.status), c.swedish_detail) << c.what;
    const bool progress = h.state.status.is_progress;
    choose_language(h.state, Language::en);
    EXPECT_EQ(h.state.status.text, c.english) << c.what;
    EXPECT_EQ(shown_detail(h.state.status), c.english_detail) << c.what;
    EXPECT_EQ(h.state.status.is_progress, progress) << c.what;
    choose_language(h.state, Language::sv);
    EXPECT_EQ(h.state.status.text, c.swedish) << c.what;
    EXPECT_EQ(shown_detail(h.state.status), c.swedish_detail) << c.what;
  }
  // A status a panel put in place itself is not made again from the one before it.
  Harness h;
  h.state.status.text = "Den här sökningen bevakas redan.";
  choose_language(h.state, Language::en);
  EXPECT_EQ(h.state.status.text, "Den här sökningen bevakas redan.");
}

TEST(StatusLanguage, EveryStatusAndNoticeOfTheCoreHasItsEnglishText) {
  const InLanguage english(Language::en);
  clear_untranslated_texts();
  for (const StatusCase& c : status_cases()) {
    Harness h;
    c.provoke(h);
    EXPECT_EQ(h.state.status.text, c.english) << c.what;
    EXPECT_EQ(shown_detail(h.state.status), c.english_detail) << c.what;
  }
  // The log-on entry's worker could not start, and the preferences' file notices.
  Harness h;
  h.state.env.logon_entry = [](LogonRequest) { return LogonOutcome{}; };
  h.refuse_threads = true;
  start_logon_request(h.state, LogonRequest::On);
  h.frame();
  EXPECT_EQ(h.state.status.text,
            "Could not change the start at log-in: could not start a background thread");
  PreferencesPart preferences;
  preferences.file = PreferencesFile::damaged;
  EXPECT_TRUE(preferences_file_notice(preferences).starts_with("The settings for order"));
  preferences.file_set_aside = true;
  EXPECT_TRUE(preferences_file_notice(preferences).starts_with("The settings for order"));
  preferences.file = PreferencesFile::unreadable;
  EXPECT_TRUE(preferences_file_notice(preferences).starts_with("The settings for order"));
  EXPECT_STREQ(tr(NOTICE_SETTINGS_UNREADABLE),
               "The settings could not be read and are left untouched. Changes you make now are "
               "not saved. Restart Kvarnlo to try again.");
  EXPECT_EQ(search_name(SavedSearch{}), "All ads");
  EXPECT_EQ(untranslated_texts(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kvarnlo
