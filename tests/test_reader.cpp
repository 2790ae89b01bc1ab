// The reading view's state with a fake fetch and a kept-copy store in memory: opening, going back,
// the service's refusals and 404s, and the copies kept as proof; and the copies' files on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "ad_generator.hpp"
#include "app/ad_reader.hpp"
#include "app/app_state.hpp"
#include "app/applied_jobs.hpp"
#include "applications/application_store.hpp"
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
  std::set<std::string> released;        // copies noted as let go of, for a later run
  std::map<std::string, FetchedAd> ads;  // what the service has
  double now = 1000.0;
  AppState state;

  /// With `started`, the log (empty) has been read and the copies listed.
  explicit Reader(bool started = true) {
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
      released.erase(id);
    };
    env.list_released_kept_ads = [this] {
      return std::vector<std::string>(released.begin(), released.end());
    };
    env.note_kept_ad_released = [this](const std::string& id, bool on) {
      if (on)
        released.insert(id);
      else
        released.erase(id);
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
    if (!started) return;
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
      KeptAdsListed listed{{r.id(1)}, {}};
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

TEST(Reader, TheOpenAdStaysInMemoryWhileOthersArrive) {
  Reader r;
  r.open(0);
  r.run();
  // Ads made favourites meanwhile are fetched to be kept, each taking a place in memory.
  for (std::size_t i = 0; i < 2 * READER_MEMORY; ++i) {
    const std::string id = "8" + std::to_string(1000 + i);
    AdRecord record;
    record.id = id;
    r.ads[id] = FetchedAd{record, "{\"id\":\"" + id + "\"}"};
    r.state.settings.favorites.insert(id);
    favorite_toggled(r.state, id);
    r.run();
  }
  EXPECT_EQ(r.disk.size(), 2 * READER_MEMORY);
  EXPECT_EQ(r.state.reader.entries.size(), READER_MEMORY);
  ASSERT_TRUE(r.state.reader.shown);
  ASSERT_NE(reader_entry(r.state.reader, r.id(0)), nullptr);
  ASSERT_NE(r.entry(0).ad, nullptr);
  EXPECT_EQ(open_ad_headline(r.state.reader), generated(0).record.headline);
}

TEST(Reader, AnOlderCopyNeverReplacesThisRunsAnswer) {
  KeptAd old{generated(0), "2025-06-01", true};
  old.ad.record.headline = "Gammal rubrik";
  for (const bool late_message : {false, true}) {
    SCOPED_TRACE(late_message);
    Reader r;
    r.state.settings.favorites.insert(r.id(0));
    r.disk[r.id(0)] = old;
    r.state.reader.kept.insert(r.id(0));
    r.open(0);
    r.run();
    ASSERT_TRUE(r.entry(0).fetched);
    if (late_message) {
      // The copy's reading arrives after the service's answer.
      AdAnswer answer;
      answer.id = r.id(0);
      answer.from_disk = true;
      answer.ad = make_reader_ad(old.ad);
      answer.kept = old.kept;
      answer.gone = old.gone;
      take_ad_answer(r.state, answer);
    } else {
      // Opened again: the copy is not read again.
      close_ad(r.state.reader);
      r.open(0);
      EXPECT_TRUE(r.pending.empty());
      r.run();
    }
    ASSERT_NE(r.entry(0).ad, nullptr);
    EXPECT_EQ(r.entry(0).ad->ad, generated(0));
    EXPECT_FALSE(r.entry(0).gone);
    EXPECT_EQ(r.disk[r.id(0)].ad, generated(0));
  }
}

// A favourite's copy is let go of only once the log has been read, and only while this run sees
// every application: otherwise it stays, noted, and a later run that sees them all decides.
TEST(Reader, ACopyIsLetGoOfOnlyWithTheWholeLogInView) {
  struct Case {
    const char* name;
    bool log_first;     // the log is read before the favourite is removed
    bool listed_first;  // the copies are listed before the favourite is removed
    bool applied;       // the log holds an application for the ad
    ApplicationsFile file;
    bool set_aside_beside;
    bool deleted;
    bool noted;
  };
  const Case cases[] = {
      {"application in the log", false, true, true, ApplicationsFile::usable, false, false, false},
      {"no application", false, true, false, ApplicationsFile::usable, false, true, false},
      {"copies not listed yet", true, false, false, ApplicationsFile::usable, false, true, false},
      {"neither read nor listed", false, false, false, ApplicationsFile::usable, false, true,
       false},
      {"log damaged", false, true, false, ApplicationsFile::damaged, false, false, true},
      {"log unreadable", false, true, false, ApplicationsFile::unreadable, false, false, true},
      {"a log set aside earlier", false, true, false, ApplicationsFile::usable, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r(false);
    const std::string id = r.id(0);
    r.disk[id] = KeptAd{generated(0), "2026-01-01", false};
    r.state.settings.favorites.insert(id);
    LoadedApplications loaded;
    loaded.file = c.file;
    loaded.set_aside_beside = c.set_aside_beside;
    if (c.applied) {
      Application entry;
      entry.ad_id = id;
      entry.headline = "Rubrik";
      entry.applied = "2026-01-01";
      loaded.log.entries.push_back(std::make_shared<const Application>(entry));
    }
    const auto read_log = [&] { handle_message(r.state, ApplicationsRead{loaded}); };
    const auto list_copies = [&] {
      start_kept_ads_list(r.state);
      r.run();
    };
    if (c.log_first) read_log();
    if (c.listed_first) list_copies();
    r.state.settings.favorites.erase(id);
    favorite_toggled(r.state, id);
    if (!c.log_first) {
      EXPECT_TRUE(r.disk.contains(id));  // nothing is decided before the log has come
      read_log();
    }
    if (!c.listed_first) list_copies();
    EXPECT_EQ(!r.disk.contains(id), c.deleted);
    EXPECT_EQ(r.released.contains(id), c.noted);
    if (!c.noted) continue;

    // The next run reads the whole log, with no log set aside beside it: the copy goes. Had the
    // ad been made a favourite again, only the note would.
    for (const bool favourite_again : {false, true}) {
      Reader next(false);
      next.disk = r.disk;
      next.released = r.released;
      if (favourite_again) next.state.settings.favorites.insert(id);
      start_kept_ads_list(next.state);
      next.run();
      EXPECT_TRUE(next.disk.contains(id));
      handle_message(next.state, ApplicationsRead{});
      EXPECT_EQ(next.disk.contains(id), favourite_again);
      EXPECT_TRUE(next.released.empty());
    }
  }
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

// A damaged file that cannot be set aside at load (a scanner holding it, every name for it
// taken) is left alone: no save or deletion of this run touches it, and the log says so.
TEST(KeptAdStore, DamagedFilesThatCannotBeSetAsideAreLeftAlone) {
  const KeptAd kept{generated(0), "2026-01-01", false};
  const std::string id = kept.ad.record.id;
  ApplicationLog log;
  Application entry;
  entry.headline = "Lagerarbetare";
  entry.applied = "2026-11-02";
  log.entries.push_back(std::make_shared<const Application>(entry));
  struct Case {
    const char* name;
    std::string file;
    std::function<FileState(const std::filesystem::path& folder)> load;
    // Each way this run could write or delete the file; true when it says it wrote.
    std::function<bool(const std::filesystem::path& folder, FileWriter& writer)> change;
  };
  const Case cases[] = {
      {"kept copy", "ads/" + id + ".json",
       [&](const std::filesystem::path& folder) { return load_kept_ad(folder / "ads", id).file; },
       [&](const std::filesystem::path& folder, FileWriter& writer) {
         const bool saved = save_kept_ad(folder / "ads", kept);
         queue_kept_ad_save(writer, folder / "ads", kept);
         queue_kept_ad_delete(writer, folder / "ads", id);
         return saved;
       }},
      {"applications log", "applications.json",
       [&](const std::filesystem::path& folder) {
         LoadedApplications loaded = load_applications(folder / "applications.json");
         AppliedPart applied;
         const FileState state = loaded.file;
         set_applications(applied, std::move(loaded));
         EXPECT_FALSE(applications_editable(applied));
         EXPECT_EQ(applications_file_notice(applied),
                   tr("Loggen över sökta jobb (applications.json) kunde inte läsas och lämnas "
                      "orörd. Det du ändrar i den nu sparas inte. Starta om Kvarnlo för att "
                      "försöka igen."));
         return state;
       },
       [&](const std::filesystem::path& folder, FileWriter& writer) {
         const bool saved = save_applications(folder / "applications.json", log);
         queue_applications_save(writer, folder / "applications.json", log);
         return saved;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::filesystem::path file = folder.path / c.file;
    std::filesystem::create_directories(file.parent_path());
    testing::write_file(file, "{\"kept\": ");
    for (int n = 1; n <= DAMAGED_COPY_LIMIT; ++n) {
      std::filesystem::path taken = file;
      taken += n == 1 ? std::string(".damaged") : ".damaged." + std::to_string(n);
      testing::write_file(taken, "earlier");
    }
    EXPECT_EQ(c.load(folder.path), FileState::unreadable);
    auto writer = make_file_writer();
    EXPECT_FALSE(c.change(folder.path, *writer));
    ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
    EXPECT_EQ(testing::read_file(file), "{\"kept\": ");
  }
}

// A copy exactly at the size limit is read, one byte more is not: by the store, which does not
// read a larger file at all, and by the copy's reader on its own.
TEST(KeptAdStore, ACopyAtTheSizeLimitIsReadOneByteMoreIsNot) {
  const KeptAd kept{generated(0), "2026-01-01", false};
  const std::string id = kept.ad.record.id;
  const Result<std::string> text = kept_ad_to_json(kept);
  ASSERT_TRUE(text);
  ASSERT_LT(text->size(), KEPT_AD_FILE_LIMIT);
  for (const std::size_t size : {KEPT_AD_FILE_LIMIT, KEPT_AD_FILE_LIMIT + 1}) {
    SCOPED_TRACE(size);
    const bool within = size <= KEPT_AD_FILE_LIMIT;
    const std::string padded = *text + std::string(size - text->size(), ' ');
    const Result<KeptAd> read = kept_ad_from_json(padded, id);
    EXPECT_EQ(static_cast<bool>(read), within);
    TempFolder folder;
    testing::write_file(folder.path / (id + ".json"), padded);
    const KeptAdLoad loaded = load_kept_ad(folder.path, id);
    EXPECT_EQ(loaded.file, within ? FileState::usable : FileState::damaged);
    EXPECT_EQ(loaded.kept.has_value(), within);
    if (within) {
      EXPECT_EQ(*loaded.kept, kept);
    }
  }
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
