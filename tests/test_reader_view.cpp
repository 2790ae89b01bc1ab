// The reading view through real ImGui frames: a card's headline opens it, Escape goes back to the
// same place, the log opens a kept copy, the text is drawn where it is in view and read out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/ad_reader.hpp"
#include "app/applied_jobs.hpp"
#include "headless_ui.hpp"
#include "temp_folder.hpp"
#include "texts/translate.hpp"
#include "ui/access_tree.hpp"
#include "ui/theme.hpp"

namespace kvarnlo {
namespace {

using testing::HeadlessUi;

/// The ad `id` as the service sends it: three paragraphs and a list, or `paragraphs` of them.
FetchedAd whole_ad(const std::string& id, int paragraphs = 3) {
  AdRecord ad;
  ad.id = id;
  ad.headline = "Rubrik " + id;
  ad.employer = "Arbetsgivare " + id;
  ad.city = "Uppsala";
  ad.publication_date = "2025-03-01T08:15:30";
  for (int i = 1; i <= paragraphs; ++i)
    ad.text += "Stycke " + std::to_string(i) + " av annonsen, med några ord till.\n\n";
  ad.text += "Vi erbjuder:\n- Friskvård\n- Kollektivavtal";
  ad.must_have.skills = {"B-körkort"};
  ad.application.email = "jobb@example.se";
  return FetchedAd{ad, "{}"};
}

struct Fixture {
  std::vector<std::string> fetched;
  std::string gone;                      // an id the service answers 404 for
  std::function<void(AdRecord&)> shape;  // changes every ad the service sends
  std::vector<KeptAd> copies;
  AppState state;
  HeadlessUi ui;

  explicit Fixture(float width = 1150, float height = 760, float scale = 1.0f)
      : ui(width, height, scale) {
    AppEnv env = testing::offline_env();
    env.fetch_ad = [this](const std::string& id) {
      fetched.push_back(id);
      AdFetch fetch;
      if (id == gone) {
        fetch.status = AdFetchStatus::gone;
        fetch.error = AD_GONE_TEXT;
      } else {
        fetch.status = AdFetchStatus::fetched;
        fetch.ad = whole_ad(id, id == "long" ? 400 : 3);
        if (shape) shape(fetch.ad.record);
      }
      return fetch;
    };
    env.read_kept_ad = [this](const std::string& id) {
      KeptAdLoad load;
      for (const KeptAd& k : copies)
        if (k.ad.record.id == id) load.kept = k;
      return load;
    };
    env.keep_ad = [this](KeptAd kept) { copies.push_back(std::move(kept)); };
    // Workers run at once; what they send is applied at the next frame.
    env.spawn = [](std::function<void()> work) {
      work();
      return true;
    };
    state = make_app_state(std::move(env), Settings{});
    set_applications(state.applied, {});
    std::vector<JobAdTexts> ads;
    for (int i = 1; i <= 30; ++i) {
      const std::string id = std::to_string(i);
      ads.push_back({id, "Rubrik " + id, "Arbetsgivare " + id, "Uppsala", "Uppsala",
                     "2025-03-01T08:15:30", "https://example/ad/" + id});
    }
    replace_ads(state, AdList(ads));
    frames(3);
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) ui.frame(state);
  }
  bool drew(std::string_view text) const {
    const auto& texts = ui.probe().texts;
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  /// The screen reader's node of `role` named `name`, or null.
  const AccessNode* node(AccessRole role, std::string_view name) const {
    for (const AccessNode& n : const_cast<Fixture*>(this)->ui.memory().access.last.nodes)
      if (n.role == role && n.name == name) return &n;
    return nullptr;
  }
  /// A log of `count` entries in March 2025, the first for ad "7" at an interview, with the
  /// report showing that month.
  void log_march(int count) {
    LoadedApplications loaded;
    for (int i = 0; i < count; ++i) {
      Application entry;
      entry.ad_id = i == 0 ? "7" : "";
      entry.url = i == 0 ? "https://example/ad/7" : "";
      entry.headline = "Rubrik " + std::to_string(i == 0 ? 7 : 100 + i);
      entry.employer = "Arbetsgivare";
      entry.applied = "2025-03-0" + std::to_string(2 + i % 5);
      entry.status = i == 0 ? ApplicationStatus::interview : ApplicationStatus::applied;
      loaded.log.entries.push_back(std::make_shared<const Application>(entry));
    }
    set_applications(state.applied, loaded);
    state.applied.report_month = "2025-03";
    state.applied.shown = true;
  }
};

/// Restores Swedish whatever a test chose.
struct InLanguage {
  explicit InLanguage(Language language) { set_language(language); }
  ~InLanguage() { set_language(Language::sv); }
};

/// An ad with every part the reading view labels: requirements, merits, conditions, salary, last
/// day and how to apply.
KeptAd labelled_copy() {
  FetchedAd ad = whole_ad("7");
  AdRecord& r = ad.record;
  r.nice_to_have.languages = {"Engelska"};
  r.conditions = "Heltid, tillsvidare.";
  r.salary_type = "Fast månadslön";
  r.application_deadline = "2025-03-20T23:59:59";
  r.application.url = "https://example/apply";
  r.application.reference = "REF-1";
  return KeptAd{ad, "2025-03-02", false};
}

TEST(ReaderView, HeadlineOpensAndEscapeGoesBackToTheSameCardFocused) {
  Fixture f;
  f.ui.scroll_wheel(f.state, 700, 500, -3);
  const std::vector<std::string> before = f.ui.probe().drawn_cards;
  ASSERT_GT(before.size(), 2u);
  ASSERT_NE(before.front(), "1");  // scrolled
  const std::string id = before[1];
  const ImVec4 card = f.ui.probe().items.at("central/cards/" + id + "/read");
  f.ui.click(f.state, "central/cards/" + id + "/read");
  f.frames();
  ASSERT_TRUE(f.state.reader.shown);
  EXPECT_EQ(f.state.reader.id, id);
  EXPECT_TRUE(f.drew("Stycke 1 av annonsen, med några ord till."));
  EXPECT_TRUE(f.drew("Friskvård"));
  EXPECT_TRUE(f.ui.has("central/reader/headline"));
  EXPECT_TRUE(f.ui.has("central/reader/copy_email"));

  f.ui.key(f.state, ImGuiKey_Escape);
  f.frames();
  EXPECT_FALSE(f.state.reader.shown);
  EXPECT_EQ(f.ui.probe().drawn_cards, before);
  const ImVec4 again = f.ui.probe().items.at("central/cards/" + id + "/read");
  EXPECT_EQ(again.y, card.y);
  // The card's headline has the focus: Return opens the same ad, asked for once.
  f.ui.key(f.state, ImGuiKey_Enter);
  f.frames();
  EXPECT_TRUE(f.state.reader.shown);
  EXPECT_EQ(f.state.reader.id, id);
  EXPECT_EQ(f.fetched, std::vector<std::string>{id});

  // "← Tillbaka" does the same as Escape.
  f.ui.click(f.state, "central/reader/back");
  f.frames();
  EXPECT_FALSE(f.state.reader.shown);
}

TEST(ReaderView, TheLogOpensTheKeptCopyAndTellsItIsGone) {
  Fixture f;
  f.gone = "7";
  f.copies.push_back(KeptAd{whole_ad("7"), "2025-03-02", false});
  f.state.reader.kept.insert("7");
  Application entry;
  entry.ad_id = "7";
  entry.headline = "Rubrik 7";
  entry.applied = "2025-03-02";
  LoadedApplications loaded;
  loaded.log.entries.push_back(std::make_shared<const Application>(entry));
  set_applications(f.state.applied, loaded);
  f.state.applied.shown = true;
  f.frames();
  f.ui.click(f.state, "central/log/0/read");
  f.frames();
  ASSERT_TRUE(f.state.reader.shown);
  EXPECT_EQ(f.ui.probe().labels.at("central/reader/kept"), "Sparad 2025-03-02");
  EXPECT_TRUE(f.drew(AD_GONE_KEPT_TEXT));
  EXPECT_TRUE(f.drew("Stycke 2 av annonsen, med några ord till."));
  ASSERT_FALSE(f.copies.empty());
  EXPECT_TRUE(f.copies.back().gone);  // the copy says so from now on
  f.ui.key(f.state, ImGuiKey_Escape);
  f.frames();
  EXPECT_FALSE(f.state.reader.shown);
  EXPECT_TRUE(f.state.applied.shown);
}

TEST(ReaderView, OnlyTheLinesInViewAreDrawnAndEveryParagraphIsRead) {
  Fixture f;
  f.ui.memory().access.always = true;
  open_ad(f.state, "long", {}, "", {});
  f.frames(3);
  EXPECT_TRUE(f.drew("Stycke 1 av annonsen, med några ord till."));
  EXPECT_FALSE(f.drew("Stycke 400 av annonsen, med några ord till."));
  const std::size_t drawn = f.ui.probe().texts.size();
  EXPECT_LT(drawn, 100u);

  // A screen reader gets every paragraph and item, in order, in a region named by the headline.
  const AccessTree& tree = f.ui.memory().access.last;
  const auto region = std::find_if(tree.nodes.begin(), tree.nodes.end(), [](const AccessNode& n) {
    return n.role == AccessRole::section && n.name == "Rubrik long";
  });
  ASSERT_NE(region, tree.nodes.end());
  std::vector<std::string> texts;
  for (const AccessNode& n : tree.nodes)
    if (n.role == AccessRole::label && n.name.starts_with("Stycke ")) texts.push_back(n.name);
  ASSERT_EQ(texts.size(), 400u);
  EXPECT_EQ(texts[399], "Stycke 400 av annonsen, med några ord till.");
  const auto item = std::find_if(tree.nodes.begin(), tree.nodes.end(), [](const AccessNode& n) {
    return n.role == AccessRole::label && n.name == "Kollektivavtal";
  });
  EXPECT_NE(item, tree.nodes.end());

  // Scrolled to the end, the last lines are drawn and the first are not.
  for (int i = 0; i < 80; ++i) f.ui.scroll_wheel(f.state, 700, 500, -20);
  EXPECT_TRUE(f.drew("Kollektivavtal"));
  EXPECT_FALSE(f.drew("Stycke 1 av annonsen, med några ord till."));
}

/// 10:00 in Sweden on 19 December 2026.
std::chrono::system_clock::time_point december_19() {
  using namespace std::chrono;
  return sys_days{2026y / 12 / 19} + 9h;
}

/// Whether a vertex of `colour` was drawn inside `r` (min x, min y, max x, max y).
bool drew_colour_in(ImU32 colour, const ImVec4& r) {
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if (v.col == colour && v.pos.x >= r.x && v.pos.x <= r.z && v.pos.y >= r.y && v.pos.y <= r.w)
        return true;
  return false;
}

// The place said once when the city and the municipality are the same; the last day in the
// warning colour only while it is near, not once it has passed; the day shown is the Swedish day
// that is counted, also for a time written with a zone late in the day.
TEST(ReaderView, PlaceAndLastDay) {
  struct Case {
    const char* city;
    const char* municipality;
    const char* place;
    const char* deadline;
    const char* deadline_line;
    bool near;
  } cases[] = {
      {"Stockholm", "Stockholm", "Stockholm", "2026-12-19T23:59:59",
       "Sista ansökningsdag 2026-12-19", true},
      {" Stockholm", "Stockholm ", "Stockholm", "2026-12-18T23:30:00+00:00",
       "Sista ansökningsdag 2026-12-19", true},
      {"Solna", "Stockholm", "Solna / Stockholm", "2026-12-18", "Sista ansökningsdag 2026-12-18",
       false},
      {"", "Stockholm", "Stockholm", "2026-12-18T22:59:59Z", "Sista ansökningsdag 2026-12-18",
       false},
      {"Kiruna", "", "Kiruna", "2026-12-22", "Sista ansökningsdag 2026-12-22", true},
      {"Kiruna", "Kiruna", "Kiruna", "2026-12-23", "Sista ansökningsdag 2026-12-23", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deadline);
    Fixture f;
    f.state.env.wall_clock = december_19;
    f.shape = [&c](AdRecord& ad) {
      ad.city = c.city;
      ad.municipality = c.municipality;
      ad.application_deadline = c.deadline;
    };
    open_ad(f.state, "7", {}, "", {});
    f.frames(3);
    ASSERT_TRUE(f.drew("Stycke 1 av annonsen, med några ord till."));
    EXPECT_TRUE(f.drew(c.place));
    for (const std::string& text : f.ui.probe().texts) {
      if (const std::size_t at = text.find(" / "); at != std::string::npos) {
        EXPECT_NE(text.substr(0, at), text.substr(at + 3)) << text;
      }
    }
    EXPECT_TRUE(f.drew(c.deadline_line));
    EXPECT_EQ(f.ui.probe().labels.at("central/reader/deadline"), c.near ? "near" : "far");
    EXPECT_EQ(drew_colour_in(WARNING_TEXT, f.ui.probe().items.at("central/reader/deadline")),
              c.near);
  }
}

#ifndef _WIN32
/// Sets an environment variable for a scope (unset with null), and restores it after.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(const char* n, const char* value) : name(n) {
    if (const char* was = std::getenv(n)) old = was;
    if (value)
      ::setenv(n, value, 1);
    else
      ::unsetenv(n);
  }
  ~ScopedEnv() {
    if (old)
      ::setenv(name.c_str(), old->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
};

// "Spara annonsen som fil" of a kept copy whose ad has been taken down: the file holds the ad's
// parts, each under its own label, and says at its end that the ad was gone.
TEST(ReaderView, TheSavedFileOfAnAdTakenDown) {
  testing::TempFolder home;
  const ScopedEnv home_env("HOME", home.path.c_str());
  const ScopedEnv config_env("XDG_CONFIG_HOME", nullptr);
  const ScopedEnv documents_env("XDG_DOCUMENTS_DIR", nullptr);
  Fixture f;
  f.state.env.wall_clock = december_19;
  f.gone = "7";
  FetchedAd ad = whole_ad("7", 1);
  AdRecord& r = ad.record;
  r.city = "Stockholm";
  r.municipality = "Stockholm";
  r.occupation = "Kock";
  r.working_hours_type = "Heltid";
  r.publication_date = "2026-12-01T08:15:30";
  r.application_deadline = "2026-12-18T23:30:00+00:00";
  r.salary_type = "Fast månadslön";
  r.webpage_url = "https://example/ad/7";
  f.copies.push_back(KeptAd{ad, "2026-12-02", false});
  f.state.reader.kept.insert("7");
  open_ad(f.state, "7", {}, "", {});
  f.frames(3);
  ASSERT_TRUE(f.drew(AD_GONE_KEPT_TEXT));
  f.ui.click(f.state, "central/reader/save_file");
  f.frames();
  const std::filesystem::path file = home.path / "annons-7-Arbetsgivare 7.txt";
  EXPECT_EQ(f.ui.probe().labels.at("central/reader/saved"), "Sparad som " + file.string());
  EXPECT_EQ(testing::read_file(file),
            "Rubrik 7\n"
            "Arbetsgivare 7\n"
            "Stockholm\n"
            "Kock  \u2022  Heltid\n"
            "Publicerad 2026-12-01\n"
            "Sista ansökningsdag 2026-12-19\n"
            "Lön: Fast månadslön\n"
            "\n"
            "Stycke 1 av annonsen, med några ord till.\n"
            "\n"
            "Vi erbjuder:\n"
            "\n"
            "\u2022 Friskvård\n"
            "\u2022 Kollektivavtal\n"
            "\n"
            "Krav\n"
            "\u2022 B-körkort\n"
            "\n"
            "Så söker du\n"
            "E-post: jobb@example.se\n"
            "\n"
            "Annons-id: 7\n"
            "Adress: https://example/ad/7\n"
            "Sparad av Kvarnlo 2026-12-02\n"
            "Annonsen fanns inte längre på Platsbanken när den sågs senast.\n");
}
#endif

// Switched to English, the log, the report and an ad read in English, headings and all, and
// back in Swedish as before; every text asked for has its translation.
TEST(ReaderView, TheLogTheReportAndAnAdFollowTheLanguage) {
  Fixture f;
  f.ui.memory().access.always = true;
  f.gone = "7";
  f.copies.push_back(labelled_copy());
  f.state.reader.kept.insert("7");
  f.log_march(2);
  f.frames();
  EXPECT_TRUE(f.ui.has("central/log/Mars 2025 (2)"));
  {
    const InLanguage english(Language::en);
    clear_untranslated_texts();
    f.frames();
    // The month's heading was made in Swedish: the switch makes it again.
    EXPECT_TRUE(f.ui.has("central/log/March 2025 (2)"));
    EXPECT_NE(f.node(AccessRole::heading, "Applied jobs (2)"), nullptr);
    EXPECT_NE(f.node(AccessRole::heading, "Activity report for March 2025"), nullptr);
    EXPECT_TRUE(f.drew("2 applied jobs:"));
    const auto& labels = f.ui.probe().labels;
    EXPECT_EQ(labels.at("central/report/report_month"), "March 2025");
    EXPECT_EQ(labels.at("central/report/mark_reported"), "Mark as reported###reported_button");
    EXPECT_EQ(labels.at("central/log/0/status"), "Interview");
    EXPECT_EQ(labels.at("central/log/1/status"), "Applied");
    EXPECT_NE(f.node(AccessRole::push_button, "Open ad: Rubrik 7"), nullptr);
    EXPECT_NE(f.node(AccessRole::text_field, "Note: Rubrik 7"), nullptr);
    f.ui.click(f.state, "central/log/0/remove");
    f.frames();
    EXPECT_EQ(labels.at("central/log/0/remove"), "Remove? Press again###remove");

    f.ui.click(f.state, "central/log/0/read");
    f.frames();
    ASSERT_TRUE(f.state.reader.shown);
    for (const char* text :
         {"Requirements", "Nice to have", "Conditions", "How to apply", "Salary: Fast månadslön",
          "Published 2025-03-01", "Last day to apply 2025-03-20", "Reference: REF-1",
          "The ad is no longer on Platsbanken. This is Kvarnlo's saved copy."})
      EXPECT_TRUE(f.drew(text)) << text;
    EXPECT_FALSE(f.drew("Villkor"));
    EXPECT_EQ(labels.at("central/reader/kept"), "Saved 2025-03-02");
    for (const char* name :
         {"Back", "Favourite: Rubrik 7", "Applied, show in the log: Rubrik 7",
          "Hide employer: Arbetsgivare 7", "Open ad: Rubrik 7", "Apply on the employer's website",
          "Copy the email address", "Save the ad as a file"})
      EXPECT_NE(f.node(AccessRole::push_button, name), nullptr) << name;
    EXPECT_EQ(untranslated_texts(), std::vector<std::string>{});
  }
  // Back in Swedish, the ad laid out in English is laid out again.
  f.frames();
  EXPECT_TRUE(f.drew("Krav"));
  EXPECT_TRUE(f.drew("Villkor"));
  EXPECT_TRUE(f.drew("Lön: Fast månadslön"));
  EXPECT_FALSE(f.drew("Requirements"));
}

// The report's count in English for 0, 1, 2 and 5 jobs in the month.
TEST(ReaderView, TheReportCountsInEnglish) {
  const InLanguage english(Language::en);
  struct Case {
    int jobs;
    const char* count;
  } cases[] = {{0, "No jobs applied for this month."},
               {1, "1 applied job:"},
               {2, "2 applied jobs:"},
               {5, "5 applied jobs:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jobs);
    Fixture f;
    f.log_march(c.jobs);
    f.frames();
    EXPECT_TRUE(f.drew(c.count));
  }
}

// At 150 % on a 1920 × 1080 screen the log's and the report's English buttons stay in the window.
TEST(ReaderView, TheLogsEnglishButtonsFitAt150Percent) {
  const float width = 1725;
  for (const Language language : {Language::sv, Language::en}) {
    const InLanguage chosen(language);
    Fixture f(width, 1021, 1.5f);
    f.log_march(2);
    f.frames();
    f.ui.click(f.state, "central/log/0/remove");  // the longer caption
    f.frames();
    for (const char* path : {"central/report/copy", "central/report/save_file",
                             "central/report/mark_reported", "central/report/remind", "central/add",
                             "central/log/0/note", "central/log/0/open", "central/log/0/remove"}) {
      ASSERT_TRUE(f.ui.has(path)) << path;
      EXPECT_LE(f.ui.probe().items.at(path).z, width) << path;
    }
  }
}

}  // namespace
}  // namespace kvarnlo
