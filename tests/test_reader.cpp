// The reading view's state with a fake fetch and a kept-copy store in memory: opening, going back,
// the service's refusals and 404s, and the copies kept as proof; and the copies' files on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "ad_generator.hpp"
#include "app/ad_reader.hpp"
#include "app/app_state.hpp"
#include "app/applied_jobs.hpp"
#include "applications/kept_ad_store.hpp"
#include "temp_folder.hpp"

namespace kvarnlo {
namespace {

using testing::TempFolder;

const std::string MUNICIPALITY = "AvNB_uwa_6n6";  // Stockholm in the catalogue fixture

/// The generated ad `index` as the service would send it.
FetchedAd generated(std::size_t index) {
  const std::string answer = testing::generate_ad_answer(MUNICIPALITY, index);
  const std::string id = testing::generated_ad(MUNICIPALITY, index).id;
  return FetchedAd{*read_ad(answer, id), answer};
}

AdFetch answered(AdFetchStatus status, FetchedAd ad = {}) {
  AdFetch fetch;
  fetch.status = status;
  fetch.ad = std::move(ad);
  if (status == AdFetchStatus::gone) fetch.error = AD_GONE_TEXT;
  if (status == AdFetchStatus::failed) fetch.error = "Kunde inte hämta annonsen: tiden tog slut";
  if (status == AdFetchStatus::refused) fetch.refusal = {429, "120"};
  return fetch;
}

/// A state whose workers wait until the test runs them, a fetch that answers what the test says
/// (the ad itself unless told otherwise), and kept copies in a map.
struct Reader {
  std::vector<std::function<void()>> pending;
  std::vector<std::string> fetches;              // the ids asked for, in order
  std::map<std::string, AdFetchStatus> outcome;  // otherwise fetched
  std::map<std::string, KeptAd> disk;            // the kept copies
  std::vector<std::string> deleted;
  std::map<std::string, FetchedAd> ads;  // what the service has
  double now = 1000.0;
  AppState state;

  Reader() {
    for (std::size_t i = 0; i < 3; ++i) {
      FetchedAd ad = generated(i);
      ads[ad.record.id] = std::move(ad);
    }
    AppEnv env;
    env.fetch_ad = [this](const std::string& id) {
      fetches.push_back(id);
      const auto told = outcome.find(id);
      const AdFetchStatus status = told == outcome.end() ? AdFetchStatus::fetched : told->second;
      if (status != AdFetchStatus::fetched) return answered(status);
      const auto ad = ads.find(id);
      return ad == ads.end() ? answered(AdFetchStatus::gone) : answered(status, ad->second);
    };
    env.read_kept_ad = [this](const std::string& id) {
      KeptAdLoad load;
      if (const auto at = disk.find(id); at != disk.end()) load.kept = at->second;
      return load;
    };
    env.list_kept_ads = [this] {
      std::vector<std::string> ids;
      for (const auto& [id, copy] : disk) ids.push_back(id);
      return ids;
    };
    env.keep_ad = [this](KeptAd kept) { disk[kept.ad.record.id] = std::move(kept); };
    env.delete_kept_ad = [this](const std::string& id) {
      deleted.push_back(id);
      disk.erase(id);
    };
    env.save_settings = [](const Settings&) {};
    env.save_applications = [](const ApplicationLog&) {};
    env.now = [this] { return MonoTime(now); };
    env.wall_clock = [] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(1767258000));
    };
    env.date_time = [](std::int64_t) { return std::string("2026-01-01 10:00"); };
    env.spawn = [this](std::function<void()> work) {
      pending.push_back(std::move(work));
      return true;
    };
    state = make_app_state(std::move(env), Settings{});
    set_applications(state.applied, {});
    start_kept_ads_list(state);
    run();
  }
  /// Runs the waiting workers and applies what they sent.
  void run() {
    while (!pending.empty()) {
      auto work = std::move(pending.front());
      pending.erase(pending.begin());
      work();
    }
    apply_worker_results(state);
  }
  std::string id(std::size_t index) const { return generated(index).record.id; }
  void open(std::size_t index) {
    const std::string ad = id(index);
    open_ad(state, ad, JobAdTexts{ad, "Rubrik", "Arbetsgivare", "", "", "", "https://x/" + ad}, "",
            {false, ad});
  }
  const ReaderEntry& entry(std::size_t index) const {
    const ReaderEntry* e = reader_entry(state.reader, id(index));
    EXPECT_NE(e, nullptr);
    return *e;
  }
  JobAd job_ad(std::size_t index) {
    list = AdList{JobAdTexts{id(index), "Rubrik", "Arbetsgivare", "", "", "", ""}};
    return list[0];
  }
  AdList list;
};

TEST(Reader, OpenBackOpenAgainAsksOnce) {
  Reader r;
  r.open(0);
  EXPECT_TRUE(r.state.reader.shown);
  EXPECT_TRUE(r.state.reader.asking.contains(r.id(0)));  // "Hämtar annonsen …" meanwhile
  r.run();
  ASSERT_NE(r.entry(0).ad, nullptr);
  EXPECT_EQ(r.entry(0).ad->ad.record.id, r.id(0));
  EXPECT_FALSE(r.entry(0).ad->blocks.empty());
  close_ad(r.state.reader);
  EXPECT_FALSE(r.state.reader.shown);
  EXPECT_EQ(r.state.reader.refocus, r.id(0));
  r.open(0);
  EXPECT_TRUE(r.pending.empty());
  r.run();
  EXPECT_EQ(r.fetches, std::vector<std::string>{r.id(0)});
  // Nothing was kept: the ad is neither applied for nor a favourite.
  EXPECT_TRUE(r.disk.empty());
}

TEST(Reader, MemoryHoldsTheLastFiftyAds) {
  Reader r;
  for (std::size_t i = 0; i < READER_MEMORY + 1; ++i) {
    const std::string id = "x" + std::to_string(i);
    AdRecord record;
    record.id = id;
    r.ads[id] = FetchedAd{record, "{\"id\":\"" + id + "\"}"};
    open_ad(r.state, id, {}, "", {});
    r.run();
  }
  EXPECT_EQ(r.state.reader.entries.size(), READER_MEMORY);
  EXPECT_EQ(reader_entry(r.state.reader, "x0"), nullptr);
  open_ad(r.state, "x0", {}, "", {});
  EXPECT_EQ(r.pending.size(), 1u);  // asked again
}

TEST(Reader, GoneWithAndWithoutAKeptCopy) {
  for (const bool with_copy : {false, true}) {
    SCOPED_TRACE(with_copy);
    Reader r;
    if (with_copy) {
      r.disk[r.id(1)] = KeptAd{generated(1), "2025-12-01", false};
      KeptAdsListed listed{{r.id(1)}};
      take_kept_ads_list(r.state.reader, listed);
    }
    r.outcome[r.id(1)] = AdFetchStatus::gone;
    r.open(1);
    r.run();
    const ReaderEntry& e = r.entry(1);
    EXPECT_TRUE(e.gone);
    EXPECT_EQ(e.error, AD_GONE_TEXT);
    EXPECT_EQ(r.fetches.size(), 1u);
    if (with_copy) {
      // The copy is shown, stays, and says from now on that the ad is gone.
      ASSERT_NE(e.ad, nullptr);
      EXPECT_EQ(e.kept, "2025-12-01");
      ASSERT_TRUE(r.disk.contains(r.id(1)));
      EXPECT_TRUE(r.disk[r.id(1)].gone);
      EXPECT_EQ(r.disk[r.id(1)].kept, "2025-12-01");
      EXPECT_EQ(r.disk[r.id(1)].ad, generated(1));
    } else {
      EXPECT_EQ(e.ad, nullptr);
      EXPECT_TRUE(r.disk.empty());
    }
  }
}

TEST(Reader, NoRequestWhileTheServiceAsksForAPause) {
  Reader r;
  r.outcome[r.id(0)] = AdFetchStatus::refused;
  r.open(0);
  r.run();
  ASSERT_TRUE(is_paused(r.state.service.jobsearch, MonoTime(r.now)));
  EXPECT_EQ(r.entry(0).last, AdFetchStatus::refused);
  EXPECT_EQ(r.entry(0).error, pause_status(r.state.service.jobsearch));
  // Another ad, with a copy: the copy is read, the service is not asked.
  r.disk[r.id(2)] = KeptAd{generated(2), "2025-12-01", false};
  r.state.reader.kept.insert(r.id(2));
  r.open(2);
  r.run();
  EXPECT_EQ(r.fetches.size(), 1u);
  ASSERT_NE(r.entry(2).ad, nullptr);
  EXPECT_EQ(r.entry(2).kept, "2025-12-01");
  // Once the pause is over, the open ad is asked for again by the frame's steps.
  r.now += 3600;
  r.outcome.clear();
  run_background_steps(r.state);
  r.run();
  EXPECT_EQ(r.fetches.back(), r.id(2));
  EXPECT_TRUE(r.entry(2).fetched);
  EXPECT_FALSE(is_paused(r.state.service.jobsearch, MonoTime(r.now)));
}

TEST(Reader, AMarkWhoseFetchFailsThenTryAgain) {
  Reader r;
  r.outcome[r.id(0)] = AdFetchStatus::failed;
  applied_pressed(r.state, r.job_ad(0));
  // The mark is there before any answer.
  EXPECT_NE(application_for(r.state.applied, r.id(0)), nullptr);
  EXPECT_FALSE(ad_copy_missing(r.state.reader, r.id(0)));  // on its way
  r.run();
  EXPECT_TRUE(ad_copy_missing(r.state.reader, r.id(0)));
  EXPECT_TRUE(r.disk.empty());
  r.outcome.clear();
  keep_ad_copy(r.state, r.id(0));  // "Försök igen"
  r.run();
  EXPECT_FALSE(ad_copy_missing(r.state.reader, r.id(0)));
  ASSERT_TRUE(r.disk.contains(r.id(0)));
  EXPECT_EQ(r.disk[r.id(0)].ad, generated(0));
  EXPECT_EQ(r.disk[r.id(0)].kept, "2026-01-01");
  EXPECT_EQ(r.fetches.size(), 2u);
}

TEST(Reader, CopiesKeptAndDeletedByTheRules) {
  Reader r;
  // A favourite is kept (fetched once for it); no longer a favourite, its copy goes.
  r.state.settings.favorites.insert(r.id(0));
  favorite_toggled(r.state, r.id(0));
  r.run();
  ASSERT_TRUE(r.disk.contains(r.id(0)));
  r.state.settings.favorites.erase(r.id(0));
  favorite_toggled(r.state, r.id(0));
  EXPECT_FALSE(r.disk.contains(r.id(0)));

  // An ad read, then marked: kept from memory, without asking again. Unfavouriting leaves an
  // application's copy; removing the entry deletes it.
  r.open(1);
  r.run();
  const std::size_t asked = r.fetches.size();
  r.state.settings.favorites.insert(r.id(1));
  favorite_toggled(r.state, r.id(1));
  applied_pressed(r.state, r.job_ad(1));
  EXPECT_TRUE(r.pending.empty());
  EXPECT_EQ(r.fetches.size(), asked);
  ASSERT_TRUE(r.disk.contains(r.id(1)));
  r.state.settings.favorites.erase(r.id(1));
  favorite_toggled(r.state, r.id(1));
  EXPECT_TRUE(r.disk.contains(r.id(1)));
  remove_application(r.state.applied, r.state.env, 0);
  release_ad_copy(r.state, r.id(1));
  EXPECT_FALSE(r.disk.contains(r.id(1)));

  // An old copy is refreshed when its ad is opened and the service answers.
  KeptAd old{generated(2), "2025-06-01", false};
  old.ad.record.headline = "Gammal rubrik";
  r.disk[r.id(2)] = old;
  r.state.reader.kept.insert(r.id(2));
  r.open(2);
  r.run();
  EXPECT_EQ(r.disk[r.id(2)].kept, "2026-01-01");
  EXPECT_EQ(r.disk[r.id(2)].ad, generated(2));
  EXPECT_EQ(r.deleted, (std::vector<std::string>{r.id(0), r.id(1)}));

  // While the log could not be read, it may hold an application for the ad: nothing is deleted.
  r.state.settings.favorites.insert(r.id(0));
  favorite_toggled(r.state, r.id(0));
  r.run();
  ASSERT_TRUE(r.disk.contains(r.id(0)));
  r.state.applied.file = ApplicationsFile::unreadable;
  r.state.settings.favorites.erase(r.id(0));
  favorite_toggled(r.state, r.id(0));
  EXPECT_TRUE(r.disk.contains(r.id(0)));
}

TEST(Reader, PastTheCopyLimitNothingIsKept) {
  Reader r;
  for (std::size_t i = 0; i < KEPT_AD_LIMIT; ++i)
    r.state.reader.kept.insert("k" + std::to_string(i));
  r.open(0);
  r.run();
  applied_pressed(r.state, r.job_ad(0));
  EXPECT_TRUE(r.disk.empty());
  EXPECT_NE(r.state.reader.problem.find("25 000"), std::string::npos);
  EXPECT_TRUE(ad_copy_missing(r.state.reader, r.id(0)));
}

TEST(KeptAdStore, SavedReadListedDeletedAndDamagedSetAside) {
  TempFolder folder;
  const std::filesystem::path ads = folder.path / "ads";
  const KeptAd kept{generated(0), "2026-01-01", false};
  const std::string id = kept.ad.record.id;
  ASSERT_TRUE(save_kept_ad(ads, kept));
  KeptAdLoad loaded = load_kept_ad(ads, id);
  ASSERT_TRUE(loaded.kept);
  EXPECT_EQ(*loaded.kept, kept);
  EXPECT_EQ(list_kept_ads(ads), std::vector<std::string>{id});
  // A copy is never read for another id, nor written for an id that is not plain.
  EXPECT_FALSE(load_kept_ad(ads, "../" + id).kept);
  KeptAd odd = kept;
  odd.ad.record.id = "../x";
  EXPECT_FALSE(save_kept_ad(ads, odd));

  // Damaged twice: each moved aside under a number of its own, never used, never written over.
  for (const char* text : {"{\"kept\": \"2026-01-01\"", "not json"}) {
    std::ofstream(ads / (id + ".json")) << text;
    loaded = load_kept_ad(ads, id);
    EXPECT_FALSE(loaded.kept);
    EXPECT_EQ(loaded.file, FileState::damaged);
    EXPECT_FALSE(std::filesystem::exists(ads / (id + ".json")));
  }
  EXPECT_EQ(testing::read_file(ads / (id + ".json.damaged")), "{\"kept\": \"2026-01-01\"");
  EXPECT_EQ(testing::read_file(ads / (id + ".json.damaged.2")), "not json");

  // Through the writer: the deletion queued after a save wins.
  auto writer = make_file_writer();
  queue_kept_ad_save(*writer, ads, kept);
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  EXPECT_TRUE(load_kept_ad(ads, id).kept);
  queue_kept_ad_save(*writer, ads, kept);
  queue_kept_ad_delete(*writer, ads, id);
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  EXPECT_FALSE(std::filesystem::exists(ads / (id + ".json")));
}

TEST(KeptAdStore, TheProofFile) {
  KeptAd kept{generated(0), "2026-01-01", true};
  kept.ad.record.employer = "AB Bygg/Plåt: \"Norr\"  \x01 ";
  const ReportFile file = kept_ad_text_file(kept, ad_blocks(kept.ad.record));
  EXPECT_EQ(file.name, "annons-" + kept.ad.record.id + "-AB Bygg Plåt Norr.txt");
  for (const std::string& part :
       {kept.ad.record.headline,
        std::string("Publicerad ") + kept.ad.record.publication_date.substr(0, 10),
        ad_blocks(kept.ad.record).front().text, std::string("Sparad av Kvarnlo 2026-01-01"),
        std::string("Annonsen fanns inte längre")})
    EXPECT_NE(file.contents.find(part), std::string::npos) << part;

  struct Case {
    const char* employer;
    const char* part;
  };
  const Case cases[] = {
      {"Region Stockholm", "Region Stockholm"},
      {"  ..  ", ""},
      {"a\\b|c?d*e<f>g", "a b c d e f g"},
      {"Företag AB.", "Företag AB"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_name_part(c.employer), c.part) << c.employer;
  EXPECT_EQ(file_name_part(std::string(100, 'x')).size(), 60u);
  EXPECT_EQ(file_name_part(std::string(59, 'x') + "åäö"), std::string(59, 'x') + "å");
}

}  // namespace
}  // namespace kvarnlo
