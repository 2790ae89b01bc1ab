// The state's fetch cycle, message handling, seen-ad tracking and the periodic check.
#include <gtest/gtest.h>

#include <filesystem>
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
  Result<std::vector<Municipality>> next_catalogue = catalogue_with({{"HGwg_unG_TsG", "Enköping"}});
  double now = 1000.0;
  bool refuse_threads = false;
  AppState state;

  explicit Harness(Settings settings = {}) {
    AppEnv env;
    env.fetch_municipalities = [this] { return next_catalogue; };
    env.search_ads = [this](const std::vector<std::string>& ids) {
      searches.push_back(ids);
      return next_ads;
    };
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
  EXPECT_EQ(h.state.status, "Laddar kommuner ...");
  start_municipality_fetch(h.state);
  h.frame();
  EXPECT_EQ(h.state.status, "Laddar kommuner ...");  // nothing arrived yet
  h.finish_workers();
  h.frame();
  EXPECT_EQ(h.state.settings.selected, IdSet{"HGwg_unG_TsG"});
  ASSERT_EQ(h.saves.size(), 1u);
  EXPECT_TRUE(h.state.loading_ads);
  EXPECT_EQ(h.state.status, "Hämtar annonser ...");
  h.finish_workers();
  h.frame();
  EXPECT_FALSE(h.state.loading_ads);
  EXPECT_EQ(h.state.status, "2 annonser hämtade. Senast uppdaterad 12:34");
  EXPECT_EQ(h.state.ads.size(), 2u);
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
    EXPECT_EQ(h.state.status, c.chosen ? "Hämtar annonser ..." : "Laddar kommuner ...") << c.name;
    EXPECT_TRUE(h.pending.size() == (c.chosen ? 1u : 0u));
  }
}

TEST(FetchCycle, TicksDuringAFetchQueueExactlyOneMore) {
  Harness h(selecting({"A"}));
  start_ad_fetch(h.state, false);
  EXPECT_TRUE(h.state.loading_ads);
  h.state.settings.selected.insert("B");
  start_ad_fetch(h.state, false);
  h.state.settings.selected.insert("C");
  start_ad_fetch(h.state, true);
  EXPECT_TRUE(h.state.refresh_queued);
  EXPECT_EQ(h.pending.size(), 1u);
  h.finish_workers();
  h.frame();
  // The queued fetch starts as an ordinary one with the selection of its start.
  EXPECT_TRUE(h.state.loading_ads);
  EXPECT_FALSE(h.state.refresh_queued);
  EXPECT_EQ(h.state.status, "Hämtar annonser ...");
  h.finish_workers();
  h.frame();
  ASSERT_EQ(h.searches.size(), 2u);
  EXPECT_EQ(h.searches[1].size(), 3u);
  EXPECT_FALSE(h.state.loading_ads);
}

TEST(FetchCycle, NothingSelectedStartsNothing) {
  Harness h;
  const MonoTime before = h.state.last_fetch;
  h.now += 5000;
  start_ad_fetch(h.state, false);
  EXPECT_FALSE(h.state.loading_ads);
  EXPECT_TRUE(h.pending.empty());
  EXPECT_EQ(h.state.last_fetch, before);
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
  ASSERT_EQ(h.state.ads.size(), 2u);
  const std::weak_ptr<const AdTextStore> first = h.state.ads.store();
  h.next_ads = ads_with_ids({"3"});  // the harness no longer holds the first list's texts
  start_ad_fetch(h.state, false);
  h.finish_workers();
  h.frame();
  ASSERT_EQ(h.state.ads.size(), 1u);
  EXPECT_EQ(h.state.ads[0].id(), "3");
  // The old texts live on in what was handed on, and go with it.
  EXPECT_FALSE(first.expired());
  handed_on.clear();
  EXPECT_TRUE(first.expired());
}

TEST(FetchCycle, FailedFetchKeepsAdsAndSeen) {
  Harness h(selecting({"A"}));
  start_ad_fetch(h.state, false);
  h.finish_workers();
  h.frame();
  const auto ads = h.state.ads;
  const auto seen = h.state.settings.seen;
  const auto saves = h.saves.size();
  h.next_ads = fail("A: boom");
  start_ad_fetch(h.state, false);
  h.finish_workers();
  h.frame();
  EXPECT_EQ(h.state.status, "Kunde inte hämta annonser: A: boom");
  EXPECT_EQ(h.state.ads, ads);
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
  EXPECT_EQ(h.state.status, "Laddar kommuner ...");
  h.frame();
  // Both applied before anything else: the failure, then the catalogue that starts the ad fetch.
  EXPECT_EQ(h.state.municipalities.front().name, "Sista");
  EXPECT_EQ(h.state.status, "Hämtar annonser ...");
  EXPECT_EQ(h.pending.size(), 1u);
}

TEST(FetchCycle, CatalogueFailureShowsTextAndStartsNothing) {
  Harness h(selecting({"A"}));
  h.next_catalogue = fail("Could not connect");
  start_municipality_fetch(h.state);
  h.finish_workers();
  h.frame();
  EXPECT_EQ(h.state.status, "Kunde inte hämta kommuner: Could not connect");
  EXPECT_TRUE(h.pending.empty());
}

TEST(FetchCycle, RefusedThreadIsAFailedFetchNotEndlessLoading) {
  Harness h(selecting({"A"}));
  h.refuse_threads = true;
  start_ad_fetch(h.state, false);
  start_municipality_fetch(h.state);
  h.frame();
  EXPECT_FALSE(h.state.loading_ads);
  EXPECT_EQ(h.state.status, "Kunde inte hämta kommuner: kunde inte starta en bakgrundstråd");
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
  EXPECT_EQ(h.notifications[0], "Kvarnlo|3 nya jobbannonser i dina valda kommuner");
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
  h.now = h.state.last_fetch.count() + 1799.9;
  h.frame();
  EXPECT_TRUE(h.pending.empty());
  h.now = h.state.last_fetch.count() + 1800;
  h.frame();
  ASSERT_EQ(h.pending.size(), 1u);
  EXPECT_NE(h.state.status, "Hämtar annonser ...");  // a background fetch leaves the status alone

  // Seed, then a background result with two new ids notifies once.
  h.finish_workers();
  h.frame();
  h.next_ads = ads_with_ids({"1", "2", "3", "4"});
  h.now += 1800;
  h.frame();
  h.finish_workers();
  h.frame();
  ASSERT_EQ(h.notifications.size(), 1u);
  EXPECT_EQ(h.notifications[0], "Kvarnlo|2 nya jobbannonser i dina valda kommuner");
}

TEST(PeriodicCheck, DuringAFetchBecomesAnOrdinaryQueuedFetch) {
  Harness h(selecting({"A"}));
  h.state.settings.notify = true;
  h.state.settings.initialized = true;
  start_ad_fetch(h.state, false);
  h.now += 1800;
  h.frame();
  EXPECT_TRUE(h.state.refresh_queued);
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
  EXPECT_EQ(h.state.status, "2 annonser hämtade. Senast uppdaterad 12:34");
  EXPECT_TRUE(h.state.loading_ads);
  EXPECT_FALSE(h.state.refresh_queued);
  ASSERT_EQ(h.pending.size(), 1u);
  h.next_ads = ads_with_ids({"1", "2", "3"});
  h.finish_workers();
  h.frame();
  ASSERT_EQ(h.notifications.size(), 1u);  // only a background fetch announces
  EXPECT_EQ(h.notifications[0], "Kvarnlo|1 nya jobbannonser i dina valda kommuner");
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
  EXPECT_TRUE(h.state.loading_ads);
  EXPECT_FALSE(h.state.refresh_queued);
  EXPECT_EQ(h.state.status, "Hämtar annonser ...");
  EXPECT_EQ(h.pending.size(), 1u);
  EXPECT_TRUE(h.saves.empty());
}

TEST(SeenAds, FirstEmptyResultInitializesAndSaves) {
  Harness h(selecting({"A"}));
  h.next_ads = AdList{};
  start_ad_fetch(h.state, false);
  h.finish_workers();
  h.frame();
  EXPECT_EQ(h.state.status, "0 annonser hämtade. Senast uppdaterad 12:34");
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
  EXPECT_EQ(h.notifications[0], "Kvarnlo|2 nya jobbannonser i dina valda kommuner");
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
      for (std::size_t i = 0; i < h.state.ads.size(); ++i)
        if (h.state.ads[i].id() == *step.ids.begin()) clear_new_mark(h.state, i);
    } else {
      clear_new_marks(h.state);
    }
    EXPECT_EQ(h.state.new_ads, step.marked) << "after step " << (&step - steps);
    // The list's view agrees, whether it followed at once or catches up in the next frame.
    refresh_marks(h.state.ad_view, h.state.ads, h.state.new_ads, h.state.marks_version);
    std::size_t marked = 0;
    for (std::size_t i = 0; i < h.state.ads.size(); ++i) {
      const bool is_marked = h.state.ad_view.marked[i] != 0;
      EXPECT_EQ(is_marked, step.marked.contains(std::string(h.state.ads[i].id())));
      marked += is_marked;
    }
    EXPECT_EQ(h.state.ad_view.marked_count, marked);
  }
  // Every kind of fetch marks; only the periodic check's result is announced.
  EXPECT_EQ(h.notifications,
            std::vector<std::string>{"Kvarnlo|3 nya jobbannonser i dina valda kommuner"});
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
  ASSERT_EQ(h.state.new_ads, (IdSet{"2", "3"}));
  start_ad_fetch(h.state, false);
  clear_new_marks(h.state);
  h.finish_workers();
  h.frame();
  EXPECT_TRUE(h.state.new_ads.empty());
  EXPECT_EQ(h.state.ad_view.marked_count, 0u);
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
  for (int i = 0; i < 400 && (state.ads.empty() || state.loading_ads); ++i) {
    apply_worker_results(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(state.settings.selected, IdSet{"HGwg_unG_TsG"});
  EXPECT_FALSE(state.ads.empty());
  ASSERT_TRUE(state.env.wait_for_saves(std::chrono::seconds(10)));
  const Settings saved = load_settings();
  EXPECT_EQ(saved.selected, IdSet{"HGwg_unG_TsG"});
  EXPECT_TRUE(saved.initialized);
  EXPECT_EQ(saved.seen.size(), state.ads.size());
  for (const auto& r : service.requests())
    if (r.path == "/search") {
      EXPECT_EQ(r.param("municipality"), "HGwg_unG_TsG");
    }
}

}  // namespace
}  // namespace kvarnlo
