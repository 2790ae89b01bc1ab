// Last days to apply: the Swedish date of the service's texts, the card's badge around midnight
// and the summer-time switches, the list's deadline order, and the favourites' reminder on its
// own and through the state's idle tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/ad_view.hpp"
#include "app/app_state.hpp"
#include "app/applied_jobs.hpp"
#include "app/worker_messages.hpp"
#include "catalogue/text_keys.hpp"
#include "search/ad_record.hpp"
#include "search/swedish_time.hpp"
#include "texts/translate.hpp"
#include "watch/deadlines.hpp"
#include "watch/hidden_ads.hpp"

namespace kvarnlo {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

system_clock::time_point utc(year_month_day day, hours h, minutes m = 0min) {
  return sys_days{day} + h + m;
}

TEST(Deadlines, SwedishDateOfTheServicesTexts) {
  struct Case {
    const char* text;
    std::uint32_t date;
  } cases[] = {
      {"2026-12-20T23:59:59", 20261220},  // no zone: Swedish time as written
      {"2026-12-20", 20261220},
      {"2026-12-20T23:59", 20261220},
      {"2026-12-20T22:59:59Z", 20261220},  // 23:59:59 in Sweden
      {"2026-12-20T23:30:00Z", 20261221},  // 00:30 the next day
      {"2026-12-20T23:30:00.000Z", 20261221},
      {"2026-06-20T21:59:59Z", 20260620},  // summer time: two hours ahead
      {"2026-06-20T22:00:00Z", 20260621},
      {"2026-12-20T23:59:59+01:00", 20261220},
      {"2026-12-20T18:00:00-05:00", 20261221},
      {"2026-12-21T00:30:00+0200", 20261220},
      {"2026-10-24T22:30:00Z", 20261025},       // still summer time: 00:30
      {"2026-10-25T22:30:00Z", 20261025},       // winter time again: 23:30
      {"2026-12-20T23:30:00+25:00", 20261220},  // no zone that exists: the date as written
      {"", 0},
      {"inte ett datum", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(swedish_date_of(c.text), c.date) << c.text;
  // The list keeps that date, and shows it.
  JobAdTexts texts{"1", "h", "e", "m", "c", "2026-12-01T08:00:00", "u"};
  texts.application_deadline = "2026-12-20T23:30:00Z";
  const AdList ads{texts};
  EXPECT_EQ(ads[0].deadline(), 20261221u);
  EXPECT_EQ(ads[0].application_deadline(), "2026-12-21");
  // An ad of a search answer keeps the same Swedish day in its text as in its date.
  AdRecord answered;
  answered.id = "2";
  answered.application_deadline = "2026-12-18T23:30:00+00:00";
  const JobAdTexts kept = job_ad_texts(answered, "https://example");
  EXPECT_EQ(kept.application_deadline, "2026-12-19");
  EXPECT_EQ(AdList{kept}[0].deadline(), 20261219u);
  EXPECT_EQ(swedish_date_text(answered.application_deadline), "2026-12-19");
  EXPECT_EQ(swedish_date_text("2026-12-18T23:30:00"), "2026-12-18");
}

TEST(Deadlines, BadgeAroundMidnightAndTheSummerTimeSwitches) {
  const year_month_day dec20 = 2026y / 12 / 20;
  struct Case {
    const char* what;
    const char* deadline;
    system_clock::time_point now;
    DeadlineTone tone;
    const char* text;
  } cases[] = {
      {"23:59 on the day", "2026-12-20T23:59:59", utc(dec20, 22h, 59min), DeadlineTone::near,
       "Sista dag i dag"},
      {"00:01 after it", "2026-12-20T23:59:59", utc(dec20, 23h, 1min), DeadlineTone::passed,
       "Sista ansökningsdagen har passerat"},
      {"23:59 the day before", "2026-12-20T23:59:59", utc(2026y / 12 / 19, 22h, 59min),
       DeadlineTone::near, "Sista dag i morgon"},
      {"00:01 on the day", "2026-12-20T23:59:59", utc(2026y / 12 / 19, 23h, 1min),
       DeadlineTone::near, "Sista dag i dag"},
      {"two days", "2026-12-20T23:59:59", utc(2026y / 12 / 18, 11h), DeadlineTone::near,
       "2 dagar kvar"},
      {"three days", "2026-12-20T23:59:59", utc(2026y / 12 / 17, 11h), DeadlineTone::near,
       "3 dagar kvar"},
      {"four days", "2026-12-20T23:59:59", utc(2026y / 12 / 16, 11h), DeadlineTone::none, ""},
      {"no time part, 23:59", "2026-12-20", utc(dec20, 22h, 59min), DeadlineTone::near,
       "Sista dag i dag"},
      {"no time part, 00:01", "2026-12-20", utc(dec20, 23h, 1min), DeadlineTone::passed,
       "Sista ansökningsdagen har passerat"},
      {"with a zone: 00:30 on the 21st in Sweden", "2026-12-20T23:30:00Z",
       utc(2026y / 12 / 21, 10h), DeadlineTone::near, "Sista dag i dag"},
      // Summer time began at 01:00 UTC on 29 March 2026: midnight is at 22:00 UTC after it.
      {"spring switch, 23:59", "2026-03-30T23:59:59", utc(2026y / 3 / 29, 21h, 59min),
       DeadlineTone::near, "Sista dag i morgon"},
      {"spring switch, 00:01", "2026-03-30T23:59:59", utc(2026y / 3 / 29, 22h, 1min),
       DeadlineTone::near, "Sista dag i dag"},
      {"over the short day", "2026-03-31", utc(2026y / 3 / 28, 12h), DeadlineTone::near,
       "3 dagar kvar"},
      // And ended at 01:00 UTC on 25 October 2026: the midnight before it at 22:00 UTC, the
      // one after at 23:00 UTC.
      {"autumn switch, summer side, 23:59", "2026-10-25", utc(2026y / 10 / 24, 21h, 59min),
       DeadlineTone::near, "Sista dag i morgon"},
      {"autumn switch, summer side, 00:01", "2026-10-25", utc(2026y / 10 / 24, 22h, 1min),
       DeadlineTone::near, "Sista dag i dag"},
      {"autumn switch, winter side, 23:59", "2026-10-26T23:59:59", utc(2026y / 10 / 25, 22h, 59min),
       DeadlineTone::near, "Sista dag i morgon"},
      {"autumn switch, winter side, 00:01", "2026-10-26T23:59:59", utc(2026y / 10 / 25, 23h, 1min),
       DeadlineTone::near, "Sista dag i dag"},
      {"over the long day", "2026-10-27", utc(2026y / 10 / 24, 12h), DeadlineTone::near,
       "3 dagar kvar"},
      {"long passed", "2025-01-31", utc(dec20, 12h), DeadlineTone::passed,
       "Sista ansökningsdagen har passerat"},
      {"none", "", utc(dec20, 12h), DeadlineTone::none, ""},
  };
  for (const auto& c : cases) {
    const DeadlineBadge badge = deadline_badge(swedish_date_of(c.deadline), swedish_date(c.now));
    EXPECT_EQ(badge.tone, c.tone) << c.what;
    EXPECT_EQ(badge.text, std::string_view(c.text)) << c.what;
  }
  EXPECT_EQ(days_left(20270101, 20261231), 1);
  EXPECT_EQ(days_left(20260301, 20280301), -731);
  EXPECT_EQ(days_left(20260231, 20260101), std::nullopt);
}

/// Ads in the list's order (newest first), one per deadline text; even ones are teachers.
AdList ads_with_deadlines(const std::vector<const char*>& deadlines) {
  std::vector<JobAdTexts> texts;
  for (std::size_t i = 0; i < deadlines.size(); ++i) {
    const std::string n = std::to_string(i);
    texts.push_back({"id" + n, (i % 2 == 0 ? "Lärare " : "Kock ") + n, "Arbetsgivare", "Uppsala",
                     "Uppsala", "2026-12-" + std::to_string(20 - i) + "T08:00:00", "u"});
    texts.back().application_deadline = deadlines[i];
  }
  return AdList(texts);
}

/// Restores Swedish whatever a test chose.
struct InLanguage {
  explicit InLanguage(Language language) { set_language(language); }
  ~InLanguage() { set_language(Language::sv); }
};

// The badges and the favourites' reminder in English, and the badge back in Swedish after.
TEST(Deadlines, BadgesAndTheReminderInEnglish) {
  const std::uint32_t today = 20261220;
  {
    const InLanguage english(Language::en);
    clear_untranslated_texts();
    struct Case {
      std::uint32_t deadline;
      DeadlineTone tone;
      const char* text;
    } cases[] = {{20261220, DeadlineTone::near, "Last day today"},
                 {20261221, DeadlineTone::near, "Last day tomorrow"},
                 {20261222, DeadlineTone::near, "2 days left"},
                 {20261223, DeadlineTone::near, "3 days left"},
                 {20261224, DeadlineTone::none, ""},
                 {20261219, DeadlineTone::passed, "The last day to apply has passed"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.deadline);
      const DeadlineBadge badge = deadline_badge(c.deadline, today);
      EXPECT_EQ(badge.tone, c.tone);
      EXPECT_EQ(badge.text, c.text);
    }
    const std::vector<FavoriteDeadline> favorites = {
        {"Kock", "Krogen", 20261221}, {"Lärare", "Skolan", 20261220}, {"", "Firman", 20261220}};
    const auto notice = due_deadline_reminder("2026-12-20T09:00:00", {}, favorites);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Last day to apply soon");
    EXPECT_EQ(notice->body,
              "Lärare \u2013 Skolan: today\nAd \u2013 Firman: today\nKock \u2013 Krogen: tomorrow");
    EXPECT_EQ(untranslated_texts(), std::vector<std::string>{});
  }
  EXPECT_EQ(deadline_badge(20261220, today).text, "Sista dag i dag");
}

TEST(Deadlines, OrderInTheIndexAndTheList) {
  struct Case {
    const char* what;
    std::vector<const char*> deadlines;
    std::vector<std::uint32_t> order;
  } cases[] = {
      {"equal days keep the list's order",
       {"2026-12-24", "2026-12-24T23:59:59", "2026-12-20"},
       {2, 0, 1}},
      {"none at the end", {"", "2026-12-24", "", "2026-12-20"}, {3, 1, 0, 2}},
      {"passed days are soonest",
       {"2026-12-24", "2026-11-01", "2026-12-20", "2025-06-30"},
       {3, 1, 2, 0}},
      {"the same day in other forms",
       {"2026-12-24T00:30:00+01:00", "2026-12-23T23:30:00Z", "2026-12-24", "2026-12-23T22:59:59Z",
        "2026-12-23"},
       {3, 4, 0, 1, 2}},
      {"a stray far year",
       {"2999-01-01", "", "2026-12-24", "2026-12-24", "1999-12-31"},
       {4, 2, 3, 0, 1}},
      {"none at all", {"", ""}, {0, 1}},
  };
  const IdSet favorites;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const AdList ads = ads_with_deadlines(c.deadlines);
    AdListView view;
    reset_ad_view(view, ads, 1);
    EXPECT_EQ(view.index.deadline_order, c.order);
    filter_ads(view, ads, AdFilter{}, favorites, SortOrder::deadline);
    EXPECT_EQ(view.shown, c.order);
    // With a query the matches come in the list's order; the deadline order is kept.
    const std::string query = normalize_text("lärare");
    AdFilter filter;
    filter.normalized_query = query;
    filter_ads(view, ads, filter, favorites, SortOrder::deadline);
    std::vector<std::uint32_t> teachers;
    for (const std::uint32_t i : c.order)
      if (i % 2 == 0) teachers.push_back(i);
    EXPECT_EQ(view.shown, teachers);
    // Newest first is the list's own order, as before.
    filter_ads(view, ads, filter, favorites, SortOrder::newest);
    std::sort(teachers.begin(), teachers.end());
    EXPECT_EQ(view.shown, teachers);
  }
}

TEST(Deadlines, TheListShowsOpenAdsBeforeThoseWhoseDayHasPassed) {
  struct Case {
    const char* what;
    std::vector<const char*> deadlines;
    std::uint32_t today;
    std::vector<std::uint32_t> shown;
  } cases[] = {
      {"passed after open, none last",
       {"2026-12-24", "2026-11-01", "", "2026-12-18", "2025-06-30"},
       20261218,
       {3, 0, 4, 1, 2}},
      {"today's last day is still open", {"2026-12-17", "2026-12-18"}, 20261218, {1, 0}},
      {"every day passed", {"2026-12-01", "2026-11-01", ""}, 20261218, {1, 0, 2}},
      {"none passed", {"2027-01-02", "2026-12-30"}, 20261218, {1, 0}},
  };
  const IdSet favorites;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const AdList ads = ads_with_deadlines(c.deadlines);
    AdListView view;
    reset_ad_view(view, ads, 1);
    AdFilter filter;
    filter.today = c.today;
    filter_ads(view, ads, filter, favorites, SortOrder::deadline);
    EXPECT_EQ(view.shown, c.shown);
    // The same order through the query's walk.
    const std::string query = normalize_text("lärare");
    filter.normalized_query = query;
    filter_ads(view, ads, filter, favorites, SortOrder::deadline);
    std::vector<std::uint32_t> teachers;
    for (const std::uint32_t i : c.shown)
      if (i % 2 == 0) teachers.push_back(i);
    EXPECT_EQ(view.shown, teachers);
  }
}

TEST(Deadlines, AdsDueBetweenDays) {
  const AdList ads = ads_with_deadlines(
      {"2026-12-21", "", "2026-12-20T23:59:59", "2026-12-22", "2026-12-21T10:00:00", "2026-12-19"});
  const AdIndex index = build_ad_index(ads);
  const auto due = [&](std::uint32_t first, std::uint32_t last) {
    const auto part = ads_due_between(index, ads, first, last);
    return std::vector<std::uint32_t>(part.begin(), part.end());
  };
  EXPECT_EQ(due(20261220, 20261221), (std::vector<std::uint32_t>{2, 0, 4}));
  EXPECT_EQ(due(20261222, 20261222), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(due(20261223, 20261231), (std::vector<std::uint32_t>{}));
  EXPECT_EQ(due(20261201, 20261219), (std::vector<std::uint32_t>{5}));
}

TEST(Deadlines, FavouritesReminderSchedule) {
  const FavoriteDeadline teacher{"Lärare", "Skolan", 20261220};
  const FavoriteDeadline cook{"Kock", "Krogen", 20261221};
  const FavoriteDeadline cleaner{"Städare", "Firman", 20261222};
  FavoriteDeadline applied = teacher;
  applied.applied = true;
  FavoriteDeadline hidden = teacher;
  hidden.hidden = true;
  const std::string both = "Lärare \u2013 Skolan: i dag\nKock \u2013 Krogen: i morgon";
  struct Case {
    const char* what;
    const char* now;
    bool ticked;
    const char* last_shown;
    std::vector<FavoriteDeadline> favorites;
    bool may_come;
    const char* body;  // null: no notice
  } cases[] = {
      {"08:59", "2026-12-20T08:59:59", true, "", {teacher, cook}, false, nullptr},
      {"09:00", "2026-12-20T09:00:00", true, "", {teacher, cook}, true, both.c_str()},
      {"today's first",
       "2026-12-20T15:00:00",
       true,
       "",
       {cook, cleaner, teacher},
       true,
       both.c_str()},
      {"tomorrow only",
       "2026-12-20T09:00:00",
       true,
       "",
       {cook, cleaner},
       true,
       "Kock \u2013 Krogen: i morgon"},
      {"in two days", "2026-12-20T09:00:00", true, "", {cleaner}, true, nullptr},
      {"applied for", "2026-12-20T09:00:00", true, "", {applied, cleaner}, true, nullptr},
      {"hidden",
       "2026-12-20T09:00:00",
       true,
       "",
       {hidden, cook},
       true,
       "Kock \u2013 Krogen: i morgon"},
      {"unticked", "2026-12-20T09:00:00", false, "", {teacher, cook}, false, nullptr},
      {"a restart after today's notice",
       "2026-12-20T18:00:00",
       true,
       "2026-12-20",
       {teacher, cook},
       false,
       nullptr},
      {"the clock set back past the day noted",
       "2026-12-20T09:00:00",
       true,
       "2026-12-21",
       {teacher, cook},
       false,
       nullptr},
      {"yesterday's notice",
       "2026-12-20T09:00:00",
       true,
       "2026-12-19",
       {teacher},
       true,
       "Lärare \u2013 Skolan: i dag"},
      {"over the year's end",
       "2026-12-31T09:00:00",
       true,
       "2026-12-30",
       {{"Kock", "", 20270101}, {"", "Krogen", 20261231}},
       true,
       "Annons \u2013 Krogen: i dag\nKock: i morgon"},
      {"more than three",
       "2026-12-20T09:00:00",
       true,
       "",
       {cook, teacher, cook, teacher, cleaner, cook},
       true,
       "Lärare \u2013 Skolan: i dag\nLärare \u2013 Skolan: i dag\nKock \u2013 Krogen: i morgon\n"
       "\u2026 och 2 till"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DeadlineReminderState reminder{c.ticked, c.last_shown};
    EXPECT_EQ(deadline_reminder_may_come(c.now, reminder), c.may_come);
    const auto notice = due_deadline_reminder(c.now, reminder, c.favorites);
    if (!c.body) {
      EXPECT_FALSE(notice);
      continue;
    }
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Sista ansökningsdag snart");
    EXPECT_EQ(notice->body, c.body);
  }
  // Cut as the new-ad notice is: the names shortened with "…", the day and the rest line whole.
  const std::string long_name(90, 'x');
  const std::vector<FavoriteDeadline> long_ones(4, {long_name, "Arbetsgivaren", 20261221});
  const auto notice = due_deadline_reminder("2026-12-20T10:00:00", {}, long_ones, 120);
  ASSERT_TRUE(notice);
  // Every character here is within the BMP: one UTF-16 code unit per lead byte.
  EXPECT_LE(std::count_if(notice->body.begin(), notice->body.end(),
                          [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; }),
            120);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
    end = notice->body.find('\n', start);
    lines.push_back(notice->body.substr(start, end - start));
  }
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "\u2026 och " + std::to_string(4 - (lines.size() - 1)) + " till");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_TRUE(lines[i].ends_with("\u2026: i morgon")) << lines[i];
}

/// An ad of Uppsala with its last day to apply.
JobAdTexts due_ad(std::string id, std::string headline, std::string employer,
                  std::string deadline) {
  JobAdTexts a{std::move(id), std::move(headline),   std::move(employer), "Uppsala",
               "Uppsala",     "2026-12-01T08:00:00", "https://example/ad"};
  a.application_deadline = std::move(deadline);
  return a;
}

/// A state on the idle tick at a given UTC time, with favourites due on the 20th and 21st of
/// December 2026; its notices and saved preferences recorded.
struct ReminderFixture {
  std::vector<std::string> notices;
  std::vector<Preferences> saved;
  system_clock::time_point at;
  double mono = 0;
  AppState state;

  explicit ReminderFixture(system_clock::time_point when, Preferences preferences = {},
                           LoadedApplications log = {})
      : at(when) {
    AppEnv env;
    env.wall_clock = [this] { return at; };
    env.now = [this] { return MonoTime(mono); };
    env.show_notification = [this](std::string title, std::string body) {
      notices.push_back(title + ": " + body);
    };
    env.save_preferences = [this](const Preferences& p) { saved.push_back(p); };
    env.save_settings = [](const Settings&) {};
    state = make_app_state(std::move(env), Settings{});
    set_preferences(state.preferences, std::move(preferences));
    set_applications(state.applied, std::move(log));
    replace_ads(state, {due_ad("1", "Lärare", "Skolan", "2026-12-21"),
                        due_ad("2", "Kock", "Krogen", "2026-12-20"),
                        due_ad("3", "Städare", "Firman", "2026-12-21")});
    state.settings.favorites = {"1"};
  }
  /// One idle tick a minute after the last.
  void tick() {
    mono += 60;
    run_background_steps(state);
  }
};

TEST(Deadlines, ReminderOnTheIdleTickComesOnceADayAndItsClickShowsTheFavourites) {
  // 08:00 UTC is 09:00 in Sweden in December.
  const auto nine = utc(2026y / 12 / 20, 8h);
  ReminderFixture f(nine);
  f.tick();
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0], "Sista ansökningsdag snart: Lärare \u2013 Skolan: i morgon");
  ASSERT_EQ(f.saved.size(), 1u);
  EXPECT_EQ(f.saved[0].deadline_reminder_shown, "2026-12-20");
  f.at += 5h;
  f.tick();
  EXPECT_EQ(f.notices.size(), 1u);  // once a day, also when more become due
  ReminderFixture restarted(nine + 6h, f.saved.back());
  restarted.tick();
  EXPECT_TRUE(restarted.notices.empty());
  f.at += 20h;  // the next day, the 21st: the favourite is due today
  f.tick();
  ASSERT_EQ(f.notices.size(), 2u);
  EXPECT_EQ(f.notices[1], "Sista ansökningsdag snart: Lärare \u2013 Skolan: i dag");
  // The clock set back to the 20th: the 21st is noted, so nothing comes again until after it.
  f.at -= 24h;
  f.tick();
  EXPECT_EQ(f.notices.size(), 2u);
  f.at += 24h;
  f.tick();
  EXPECT_EQ(f.notices.size(), 2u);

  // A click on it: the favourites only, soonest last day first, and that order saved.
  f.state.applied.shown = true;
  notice_clicked(f.state);
  EXPECT_FALSE(f.state.applied.shown);
  EXPECT_TRUE(f.state.filters.favorites_only);
  EXPECT_EQ(f.state.preferences.record.sort_order, SortOrder::deadline);
  EXPECT_EQ(f.saved.back().sort_order, SortOrder::deadline);
}

TEST(Deadlines, ReminderThroughTheStateLeavesOutWhatItShould) {
  Preferences unticked;
  unticked.deadline_reminder = false;
  LoadedApplications applied;
  Application entry;
  entry.ad_id = "1";
  entry.headline = "Lärare";
  entry.employer = "Skolan";
  entry.applied = "2026-12-19";
  applied.log.entries.push_back(std::make_shared<const Application>(entry));
  struct Case {
    const char* what;
    system_clock::time_point at;
    Preferences preferences;
    LoadedApplications log;
    HiddenList hidden;
    bool notice;
  } cases[] = {
      {"08:59", utc(2026y / 12 / 20, 7h, 59min), {}, {}, {}, false},
      {"09:00", utc(2026y / 12 / 20, 8h), {}, {}, {}, true},
      {"unticked", utc(2026y / 12 / 20, 8h), unticked, {}, {}, false},
      {"applied for", utc(2026y / 12 / 20, 8h), {}, applied, {}, false},
      {"its employer hidden", utc(2026y / 12 / 20, 8h), {}, {}, {{"Skolan"}, {}}, false},
      {"in two days", utc(2026y / 12 / 19, 8h), {}, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReminderFixture f(c.at, c.preferences, c.log);
    set_hidden_list(f.state.hidden, c.hidden);
    f.tick();
    EXPECT_EQ(f.notices.size(), c.notice ? 1u : 0u);
    EXPECT_EQ(f.saved.size(), c.notice ? 1u : 0u);
  }
}

TEST(Deadlines, ReminderCountsFavouritesOnlyTheKeptListKnew) {
  // The kept list read at start (of another selection, so never shown) knew favourite 9, which the
  // list on screen lacks, and another last day of favourite 1, which the list on screen overrides.
  ReminderFixture f(utc(2026y / 12 / 20, 8h));
  f.state.settings.favorites = {"1", "9", "7"};
  f.state.hidden.keys = std::make_shared<const HiddenKeys>(hidden_keys({{"Banken"}, {}}));
  KeptAdList message;
  KeptAds kept;
  kept.ads = AdList{due_ad("1", "Lärare", "Skolan", "2026-12-20"),
                    due_ad("9", "Vaktmästare", "Kyrkan", "2026-12-20"),
                    due_ad("7", "Kassör", "Banken", "2026-12-20"),
                    due_ad("8", "Bagare", "Bageriet", "2026-12-20")};
  kept.selection = {"0380"};
  message.kept = std::move(kept);
  handle_message(f.state, std::move(message));
  ASSERT_EQ(f.state.ads.list.size(), 3u);  // still the list on screen
  f.tick();
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0],
            "Sista ansökningsdag snart: Vaktmästare \u2013 Kyrkan: i dag\nLärare \u2013 Skolan: "
            "i morgon");
}

}  // namespace
}  // namespace kvarnlo
