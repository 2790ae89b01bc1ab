// The watched searches: which ads each matches, their counts beside the hidden list and the new
// marks, and the notice they decide.
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/applied_jobs.hpp"
#include "app/watched.hpp"

namespace kvarnlo {
namespace {

// Builds an ad from the texts that the searches look at. The fourth text, the publishing time and
// the link are the same in every ad, so two ads differ only by what the caller passes.
JobAdTexts ad(std::string id, std::string headline, std::string employer, std::string city,
              std::string field, std::string hours, std::string employment) {
  JobAdTexts a{std::move(id),   std::move(headline),   std::move(employer), "Uppsala",
               std::move(city), "2026-12-16T08:00:00", "https://example/ad"};
  a.occupation_field = std::move(field);
  a.working_hours_type = std::move(hours);
  a.employment_type = std::move(employment);
  return a;
}

// Hands out one list, built on the first call and kept until the program ends, so references to it
// stay valid and an ad's position never changes. matching_ids relies on that order to turn a
// position back into an id.
const AdList& sample_ads() {
  // The values sit close together on purpose: "STOCKHOLM" differs from "Stockholm" only by case,
  // "Stockholm-Arlanda" merely begins with it, and the last ad has empty labels that a search for
  // a label must not match.
  static const AdList ads{
      ad("1", "Lärare i svenska", "Uppsala kommun", "Uppsala", "Pedagogik", "Heltid",
         "Tillsvidareanställning"),
      ad("2", "Lärare i matematik", "Friskolan AB", "Stockholm", "Pedagogik", "Deltid", "Vikariat"),
      ad("3", "Sjuksköterska", "Region Uppsala", "STOCKHOLM", "Hälso- och sjukvård", "Heltid",
         "Vikariat"),
      ad("4", "Kock", "Café Ström", "Stockholm-Arlanda", "", "", ""),  // no labels at all
  };
  return ads;
}

// An argument left out stays empty, and an empty part puts no condition on the ad.
SavedSearch search(std::string text, std::string city = "", std::string field = "",
                   std::string hours = "", std::string employment = "") {
  SavedSearch s{"",
                std::move(text),
                std::move(city),
                std::move(field),
                std::move(hours),
                std::move(employment)};
  // The name is derived from the other parts, so it can be set only once they are filled in; until
  // then it is empty.
  s.name = search_name(s);
  return s;
}

// Reads one search's column out of the matches: row i belongs to ad i and bit b to the search at
// position b. With bit 1, a row holding binary 110 gives that ad's id and a row holding 101 does
// not.
std::vector<std::string> matching_ids(const WatchMatches& matches, std::uint32_t bit) {
  std::vector<std::string> ids;
  // Rows are looked up by position in sample_ads, so the matches must come from that list, in its
  // order and with no more rows than it has ads.
  for (std::size_t i = 0; i < matches.size(); ++i)
    if (matches[i] & (1u << bit)) ids.emplace_back(sample_ads()[i].id());
  return ids;
}

// Matches all the cases in one pass, as one list of searches, so each case also shows that its
// neighbours' bits do not leak into it.
TEST(WatchedSearches, MatchingTable) {
  using Ids = std::vector<std::string>;
  const struct Case {
    const char* name;
    SavedSearch search;
    Ids ids;
  } cases[] = {
      {"everything empty matches every ad", search(""), {"1", "2", "3", "4"}},
      {"text, any case", search("LÄRARE"), {"1", "2"}},
      {"text across the headline and the employer", search("svenska uppsala"), {"1"}},
      {"text never in the date", search("2026"), {}},
      {"city by normal form, whole", search("", "stockholm"), {"2", "3"}},
      {"occupation field", search("", "", "Pedagogik"), {"1", "2"}},
      {"working hours leave out an ad without them", search("", "", "", "Heltid"), {"1", "3"}},
      {"employment type", search("", "", "", "", "vikariat"), {"2", "3"}},
      {"every part together", search("lärare", "Uppsala", "Pedagogik", "Heltid"), {"1"}},
      {"parts no ad has together", search("kock", "", "Pedagogik"), {}},
      {"a label no ad has", search("", "", "Data/IT"), {}},
  };
  // The searches go in by table order, which makes case i the owner of bit i in every row.
  SavedSearchList list;
  for (const Case& c : cases) list.push_back(c.search);
  const WatchMatches matches = match_watched(build_ad_index(sample_ads()), list);
  // Stops the test here on a wrong size, because matching_ids would otherwise index the sample ads
  // by rows that do not belong to them.
  ASSERT_EQ(matches.size(), sample_ads().size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(matching_ids(matches, static_cast<std::uint32_t>(i)), cases[i].ids);
  }
  // Without searches the result has no rows at all, rather than a row of zero for each ad.
  EXPECT_TRUE(match_watched(build_ad_index(sample_ads()), {}).empty());
}

// Sets up a state with the sample ads and the given searches, under a clock that stands still at
// zero. The refreshing is left to the caller, who decides when the counts are brought up to date.
AppState state_with(SavedSearchList searches) {
  AppEnv env;
  env.now = [] { return MonoTime(0); };
  AppState state = make_app_state(std::move(env), Settings{});
  replace_ads(state, sample_ads());
  set_watched_searches(state.watched, std::move(searches));
  return state;
}

// The counts leave hidden ads out, count the new marks, and follow each change without matching
// the other searches again; removing a search moves the later ones up.
TEST(WatchedSearches, CountsFollowHiddenAdsMarksAndChanges) {
  AppState state = state_with({search("lärare"), search("", "Stockholm"), search("")});
  state.ads.marks = {"2", "3"};
  // The marks were assigned directly, so the version has to be raised by hand; refresh_marks below
  // is given both.
  ++state.ads.marks_version;
  refresh_hidden_ads(state.ads, state.hidden);
  refresh_marks(state.ads.view, state.ads.list, state.ads.marks.get(), state.ads.marks_version);
  // Comes after the hidden ads and the marks are refreshed, since the counts are drawn from both.
  refresh_watch(state.watched, state.ads);
  const auto counts = [&] {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const WatchCount& c : state.watched.counts) out.emplace_back(c.matching, c.fresh);
    return out;
  };
  using Counts = std::vector<std::pair<std::size_t, std::size_t>>;
  // Each pair is matching, then new. "lärare" matches ads 1 and 2, of which 2 is marked; Stockholm
  // matches 2 and 3, both marked; the empty search matches all four, two of them marked.
  EXPECT_EQ(counts(), (Counts{{2, 1}, {2, 2}, {4, 2}}));

  hide_employer_ads(state, "Friskolan AB");  // ad 2: no longer counted anywhere
  refresh_hidden_ads(state.ads, state.hidden);
  refresh_watch(state.watched, state.ads);
  // Ad 2 was matched by all three searches and was marked, so both numbers of each pair drop by
  // one.
  EXPECT_EQ(counts(), (Counts{{1, 0}, {1, 1}, {3, 1}}));

  remove_watched_search(state, 0);
  refresh_watch(state.watched, state.ads);
  // The Stockholm search is now first and counts ad 3 alone; the empty search counts ads 1, 3 and
  // 4, with only 3 marked.
  EXPECT_EQ(counts(), (Counts{{1, 1}, {3, 1}}));
  EXPECT_EQ(state.watched.list->front().city, "Stockholm");

  state.filters.search_text = "kock";
  EXPECT_EQ(watch_current_search(state), WatchOutcome::added);
  refresh_watch(state.watched, state.ads);
  // The added search goes last. It matches ad 4, which carries no mark, hence one matching and
  // none new.
  EXPECT_EQ(counts(), (Counts{{1, 1}, {3, 1}, {1, 0}}));
  // What the changes kept is what matching afresh gives.
  EXPECT_EQ(state.watched.matches,
            match_watched(build_ad_index(state.ads.list), *state.watched.list));

  // Differs from the watched "kock" only by case and a trailing space, and still counts as the
  // same search.
  state.filters.search_text = "KOCK ";
  EXPECT_EQ(watch_current_search(state), WatchOutcome::already_watched);
  // Fills the list to its limit with a different text each round. The assertion inside also ends
  // the loop if an add fails, as the size would then never reach the limit.
  for (int i = 0; state.watched.list->size() < SAVED_SEARCH_LIMIT; ++i) {
    state.filters.search_text = "ord " + std::to_string(i);
    ASSERT_EQ(watch_current_search(state), WatchOutcome::added);
  }
  state.filters.search_text = "en till";
  EXPECT_EQ(watch_current_search(state), WatchOutcome::full);
  EXPECT_EQ(state.watched.list->size(), SAVED_SEARCH_LIMIT);
}

// The ad list kept from the last run is matched on the worker that reads it, against the
// searches the state starts with; a list changed meanwhile is matched again once.
TEST(WatchedSearches, KeptListIsMatchedWhereItIsRead) {
  for (const bool changed_meanwhile : {false, true}) {
    SCOPED_TRACE(changed_meanwhile);
    std::vector<std::function<void()>> pending;
    AppEnv env;
    env.now = [] { return MonoTime(0); };
    // Holds the work back instead of running it, so that the test can change the searches between
    // the start of the read and the worker's turn.
    env.spawn = [&pending](std::function<void()> work) {
      pending.push_back(std::move(work));
      return true;
    };
    env.read_kept_catalogue = [] { return std::optional<std::vector<Municipality>>(); };
    env.read_kept_ads = [] {
      KeptAds kept;
      kept.ads = sample_ads();
      kept.fetched_at = 1600000000;
      kept.selection = {"m"};
      return std::optional<KeptAds>(kept);
    };
    Settings settings;
    settings.selected = {"m"};
    AppState state = make_app_state(std::move(env), std::move(settings));
    set_watched_searches(state.watched, {search("lärare")});
    start_kept_lists_read(state);
    // Falls after the read has started and before the worker runs, so the worker's matches are for
    // a list the state no longer has.
    if (changed_meanwhile) set_watched_searches(state.watched, {search("kock")});
    for (auto& work : pending) work();
    apply_worker_results(state);
    ASSERT_EQ(state.ads.list.size(), sample_ads().size());
    // Taken over as the worker sent them, or not at all.
    EXPECT_EQ(state.watched.matches_ads == state.ads.version, !changed_meanwhile);
    refresh_watch(state.watched, state.ads);
    const std::vector<std::string> expected =
        changed_meanwhile ? std::vector<std::string>{"4"} : std::vector<std::string>{"1", "2"};
    // Either way the refresh ends with matches for the current list: ad 4 for "kock", or ads 1 and
    // 2 for "lärare".
    EXPECT_EQ(matching_ids(state.watched.matches, 0), expected);
  }
}

struct NoticeRun {
  std::vector<std::string> notices;
  // Stays empty when no notice was shown, and also when the click did not switch on the filter for
  // new ads only.
  std::optional<SavedSearch> clicked_search;
};

// A check's result as the state takes it in: `fresh` are the ids not seen before.
NoticeRun run_check(const SavedSearchList& searches, const AdList& result,
                    bool change_searches_meanwhile = false) {
  NoticeRun run;
  AppEnv env;
  env.now = [] { return MonoTime(0); };
  env.time_of_day = [] { return std::string("12:00"); };
  env.save_settings = [](const Settings&) {};
  // Title and body are joined with a bar, so that one string comparison covers both.
  env.show_notification = [&run](std::string title, std::string body) {
    run.notices.push_back(title + "|" + body);
  };
  std::vector<std::function<void()>> pending;
  env.spawn = [&pending](std::function<void()> work) {
    pending.push_back(std::move(work));
    return true;
  };
  // Answers with the given ads whatever municipalities are asked for. The list is held by
  // reference, so it must outlive the run.
  env.search_ads = [&result](const std::vector<std::string>&, const SearchProgress&) {
    return Result<AdSearch>(AdSearch{result, {}});
  };
  Settings settings;
  settings.selected = {"m"};
  settings.notify = true;
  settings.initialized = true;
  settings.seen = {"1"};  // every other ad of the result is new
  AppState state = make_app_state(std::move(env), std::move(settings));
  set_watched_searches(state.watched, searches);
  // Hides ad 3 of the sample list in every run, before the fetch starts.
  hide_employer_ads(state, "Region Uppsala");
  start_ad_fetch(state, true);
  if (change_searches_meanwhile) {
    // The worker matches the list it started with; the state matches the new one.
    state.filters.search_text = "kock";
    watch_current_search(state);
  }
  for (auto& work : pending) work();
  apply_worker_results(state);
  // A click is tried only if there was a notice to click on.
  if (!run.notices.empty()) {
    notice_clicked(state);
    if (state.filters.new_only) run.clicked_search = current_search(state.filters);
  }
  return run;
}

TEST(WatchedSearches, TheyDecideWhatTheNoticeCountsAndNames) {
  const AdList& ads = sample_ads();  // 2, 3 and 4 new; 3 hidden by its employer
  const std::string all =
      "Kvarnlo|2 nya jobbannonser i dina valda kommuner\n"
      "Lärare i matematik – Friskolan AB, Stockholm\n"
      "Kock – Café Ström, Stockholm-Arlanda";
  // Ad 1 has been seen and ad 3 is hidden, which leaves ads 2 and 4 for the notice when nothing is
  // watched.
  EXPECT_EQ(run_check({}, ads).notices, std::vector<std::string>{all});
  EXPECT_FALSE(run_check({}, ads).clicked_search);

  const std::string one =
      "Kvarnlo|1 nya jobbannonser som matchar dina bevakningar\n"
      "Lärare i matematik – Friskolan AB, Stockholm";
  // The ad matched by two searches counts once; a click shows the first search it matched, and
  // only the new ads.
  const NoticeRun two = run_check({search("", "", "Hälso- och sjukvård"), search("lärare"),
                                   search("", "Stockholm", "Pedagogik")},
                                  ads);
  // The first search matches only the hidden ad 3. The other two both match ad 2, which is counted
  // once, while ad 1 is already seen.
  EXPECT_EQ(two.notices, std::vector<std::string>{one});
  ASSERT_TRUE(two.clicked_search);
  // The search shown is the first one with news, here the second in the list, and not simply the
  // first one watched.
  EXPECT_EQ(two.clicked_search->text, "lärare");
  // A hidden ad is no news even when it matches, and with no match there is no notice.
  EXPECT_TRUE(run_check({search("sjuksköterska")}, ads).notices.empty());
  EXPECT_TRUE(run_check({search("", "", "Data/IT")}, ads).notices.empty());
  // The searches changed while the check ran: the notice follows the new list.
  EXPECT_EQ(run_check({search("", "", "Data/IT")}, ads, true).notices,
            std::vector<std::string>{"Kvarnlo|1 nya jobbannonser som matchar dina bevakningar\n"
                                     "Kock – Café Ström, Stockholm-Arlanda"});
}

// A ticked box lets through only ads that state the fact it asks for; an ad that states nothing is
// left out.
TEST(WatchedSearches, ABoxTickedNamesOnlyTheNewAdsThatPassIt) {
  // Takes the ad by value and returns the changed copy; an ad built without this helper keeps the
  // default facts.
  const auto with = [](JobAdTexts a, std::uint8_t facts) {
    a.facts = facts;
    return a;
  };
  const AdList ads{
      with(ad("1", "Städare", "Städ AB", "Uppsala", "", "", ""), pack_facts(true, true, {})),
      with(ad("2", "Cleaner", "Clean Co", "Uppsala", "", "", ""),
           pack_facts(true, true, AdLanguage::english)),
      ad("4", "Kock", "Café Ström", "Uppsala", "", "", ""),  // says nothing: asks for both
      with(ad("5", "Lagerarbetare", "Lager AB", "Enköping", "", "", ""),
           pack_facts(true, false, AdLanguage::swedish)),
  };  // 1 seen before
  SavedSearch no_experience = search("");
  no_experience.newcomer.no_experience = true;
  // Ads 2 and 5 pass. Ad 1 would pass too but has been seen, and ad 4 states nothing.
  EXPECT_EQ(run_check({no_experience}, ads).notices,
            std::vector<std::string>{"Kvarnlo|2 nya jobbannonser som matchar dina bevakningar\n"
                                     "Cleaner – Clean Co, Uppsala\n"
                                     "Lagerarbetare – Lager AB, Enköping"});
  SavedSearch in_english = search("");
  in_english.newcomer.in_english = true;
  // Only ad 2 states English: ad 5 states Swedish and ad 4 no language.
  EXPECT_EQ(run_check({in_english}, ads).notices,
            std::vector<std::string>{"Kvarnlo|1 nya jobbannonser som matchar dina bevakningar\n"
                                     "Cleaner – Clean Co, Uppsala"});
  SavedSearch kock = search("kock");
  kock.newcomer.no_driving_licence = true;
  // The text alone would match the new ad 4, so it is the box that keeps the notice away.
  EXPECT_TRUE(run_check({kock}, ads).notices.empty());
}

}  // namespace
}  // namespace kvarnlo
