// The window in English through real ImGui frames: every text the list, the side panel, the
// watched searches, the hidden list and the file notices draw comes from the catalogue, and a
// switch of language keeps what the user had chosen, typed and scrolled to.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "app/ad_view.hpp"
#include "app/applied_jobs.hpp"
#include "app/fetch_part.hpp"
#include "app/watched.hpp"
#include "headless_ui.hpp"
#include "texts/translate.hpp"
#include "ui/access_tree.hpp"

namespace kvarnlo {
namespace {

using testing::HeadlessUi;

/// English while it lives; Swedish again afterwards, whatever the test did.
struct InEnglish {
  InEnglish() {
    set_language(Language::en);
    clear_untranslated_texts();
  }
  ~InEnglish() { set_language(Language::sv); }
  InEnglish(const InEnglish&) = delete;
  InEnglish& operator=(const InEnglish&) = delete;
};

/// An ad whose every text is ASCII, so that any Swedish letter drawn is one of our own texts.
JobAdTexts ascii_ad(std::string id, std::string headline, std::string employer, std::string city,
                    std::string deadline = "") {
  JobAdTexts a{std::move(id),   std::move(headline),   std::move(employer), "Uppsala",
               std::move(city), "2026-11-30T08:15:30", "https://example/ad"};
  a.occupation = "Teacher";
  a.occupation_field = "Education";
  a.working_hours_type = "Full time";
  a.employment_type = "Permanent";
  a.application_deadline = std::move(deadline);
  return a;
}

struct Fixture {
  AppState state;
  HeadlessUi ui;

  explicit Fixture(float width = 1150, float height = 760, float scale = 1.0f)
      : ui(width, height, scale) {
    AppEnv env = testing::offline_env();
    // 2026-12-01 in Sweden, so an ad due on the 2nd carries the near badge.
    env.wall_clock = [] {
      using namespace std::chrono;
      return sys_days{2026y / 12 / 1} + 10h;
    };
    env.spawn = [](std::function<void()>) { return true; };
    state = make_app_state(std::move(env), Settings{});
    state.catalogue.list = {{"m1", "Stockholm"}, {"m2", "Uppsala"}, {"m3", "Enkoping"}};
    ui.memory().access.always = true;
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) ui.frame(state);
  }
  const AccessNode* node(AccessRole role, std::string_view name) {
    for (const AccessNode& n : ui.memory().access.last.nodes)
      if (n.role == role && n.name == name) return &n;
    return nullptr;
  }
};

/// Every text the last frame drew that the probe or the accessibility tree knows: labels, the
/// captions of buttons whose caption changes, and every node's name, description and value.
void collect_texts(HeadlessUi& ui, std::set<std::string>& texts) {
  for (const std::string& t : ui.probe().texts) texts.insert(t);
  for (const auto& [path, caption] : ui.probe().labels)
    texts.insert(caption.substr(0, caption.find("###")));
  for (const AccessNode& n : ui.memory().access.last.nodes)
    for (const std::string* t : {&n.name, &n.description, &n.value})
      if (!t->empty()) texts.insert(*t);
}

bool has_swedish_letter(std::string_view text) {
  for (const std::string_view letter : {"å", "ä", "ö", "Å", "Ä", "Ö"})
    if (text.find(letter) != std::string_view::npos) return true;
  return false;
}

// The list with a new, a favourite, an applied-for and a nearly due card, the side panel with
// the hidden list and the watched searches open, every drop-down open once, and each file notice
// of the hidden list and the watched searches: all in English, nothing missing from the
// catalogue, and no Swedish message id left as it was.
TEST(UiEnglish, EveryTextOfTheListAndSidePanelIsEnglish) {
  InEnglish english;
  Fixture f;
  replace_ads(f.state, {ascii_ad("1", "Maths teacher", "Acme School", "Uppsala", "2026-12-02"),
                        ascii_ad("2", "Nurse", "Region Clinic", "Stockholm"),
                        ascii_ad("3", "Cook", "Cafe Stream", "Stockholm"),
                        ascii_ad("4", "Driver", "Bus Company", "Enkoping")});
  f.state.ads.marks = {"1"};
  ++f.state.ads.marks_version;
  f.state.settings.favorites.insert("2");
  f.state.settings.selected = {"m1", "m2"};
  LoadedApplications loaded;
  auto entry = std::make_shared<Application>();
  entry->ad_id = "3";
  entry->headline = "Cook";
  entry->applied = "2026-11-30";
  loaded.log.entries.push_back(entry);
  set_applications(f.state.applied, std::move(loaded));
  f.frames(3);

  std::set<std::string> texts;
  std::string drawn;  // every glyph drawn, frame after frame
  const auto look = [&](int frames = 2) {
    f.frames(frames);
    collect_texts(f.ui, texts);
    drawn += f.ui.drawn_text();
  };
  look();
  // The hover texts.
  for (const char* item : {"header/notify", "header/logon", "side/search", "central/watch",
                           "central/deadline_remind"}) {
    const ImVec4 r = f.ui.probe().items.at(item);
    ImGui::GetIO().MousePos = ImVec2((r.x + r.z) / 2, (r.y + r.w) / 2);
    look();
  }
  // Each drop-down open once, so that its entries are drawn; the hint of a text field shows
  // while it is empty.
  for (const char* combo :
       {"central/occupation_field", "central/working_hours", "central/employment",
        "central/published", "central/sort_order", "side/city", "header/language"}) {
    f.ui.click(f.state, combo);
    look();
    f.ui.key(f.state, ImGuiKey_Escape);
  }
  f.ui.click(f.state, "central/sort_order");
  f.frames();
  f.ui.click(f.state, "central/sort_order/Sista ansökningsdag");  // the same path in English
  look();
  EXPECT_EQ(f.state.preferences.record.sort_order, SortOrder::deadline);

  // The hidden list with an employer and a word, and the watched searches, one already watched.
  // The last card is below the fold under the search row's three lines.
  f.ui.scroll_wheel(f.state, 700, 500, -10.0f);
  f.frames();
  ASSERT_TRUE(f.ui.has("central/cards/4/hide"));
  f.ui.click(f.state, "central/cards/4/hide");
  f.ui.click(f.state, "side/hidden");
  f.ui.click(f.state, "side/hidden/hide_word");
  f.ui.type(f.state, "NURSE");
  f.ui.key(f.state, ImGuiKey_Enter);
  look();
  EXPECT_TRUE(f.ui.has("side/hidden/Bus Company/show"));
  EXPECT_TRUE(f.ui.has("side/hidden/NURSE/show"));
  f.ui.click(f.state, "side/watched");
  look();  // none yet: the hint that says how
  f.ui.click(f.state, "central/search");
  f.ui.type(f.state, "teacher");
  f.ui.click(f.state, "central/watch");
  look();
  EXPECT_EQ(f.state.status.text, "The search \"teacher\" is now watched.");
  f.ui.click(f.state, "central/watch");
  look();
  EXPECT_EQ(f.state.status.text, "This search is already watched.");
  f.state.filters.search_text.clear();
  look();

  // The file notices of the hidden list and the watched searches, each state once.
  for (const bool set_aside : {false, true}) {
    f.state.hidden.file = HiddenFile::damaged;
    f.state.hidden.file_set_aside = set_aside;
    f.state.watched.file = SearchesFile::damaged;
    f.state.watched.file_set_aside = set_aside;
    look();
    EXPECT_TRUE(f.ui.has("header/hidden_notice"));
    EXPECT_TRUE(f.ui.has("header/searches_notice"));
  }
  f.state.hidden.file = HiddenFile::unreadable;
  f.state.watched.file = SearchesFile::unreadable;
  look();

  // The status while the kept list is on screen.
  f.state.ads.kept_time = 0;
  f.state.env.date_time = [](std::int64_t) { return std::string("2026-11-30 07:00"); };
  EXPECT_EQ(kept_list_status(f.state.ads, f.state.env)(),
            "Showing ads from 2026-11-30 07:00. Fetching new ones ...");
  EXPECT_EQ(beside_kept_list(f.state.ads, f.state.env,
                             [] { return std::string("The service is busy"); })(),
            "The service is busy. Showing ads from 2026-11-30 07:00.");

  EXPECT_EQ(untranslated_texts(), std::vector<std::string>{});
  // A text of ours drawn without the catalogue is Swedish: the fixtures hold no å, ä or ö.
  std::set<std::string_view> swedish_ids;
  for (const CatalogueEntry& e : catalogue_entries(Language::en))
    if (e.forms.empty() || e.forms[0] != e.msgid) swedish_ids.insert(e.msgid);
  ASSERT_FALSE(swedish_ids.empty());
  for (const std::string& t : texts) {
    EXPECT_FALSE(has_swedish_letter(t)) << t;
    EXPECT_FALSE(swedish_ids.contains(t)) << t;
  }
  std::set<std::string_view> lines;
  for (std::size_t at = 0, end; at < drawn.size(); at = end + 1) {
    end = std::min(drawn.find('\n', at), drawn.size());
    lines.insert(std::string_view(drawn).substr(at, end - at));
  }
  for (const std::string_view line : lines) EXPECT_FALSE(has_swedish_letter(line)) << line;
  // The glyphs read back are the texts: the hover texts among them.
  EXPECT_NE(drawn.find("Checks while the program runs."), std::string::npos);
  EXPECT_NE(drawn.find("Remind me of my favourites' last day to apply"), std::string::npos);

  // The core terms, as the user sees them.
  for (const char* expected : {"Refresh",
                               "Check for new jobs every 30 minutes",
                               "Save settings",
                               "Applied jobs (1)",
                               "Language",
                               "English",
                               "Municipalities",
                               "2 municipalities chosen",
                               "Show favourites only",
                               "Show new only (1)",
                               "Hidden (2)",
                               "Watched (1)",
                               "Watch this search",
                               "Mark all as seen",
                               "Open ad: Maths teacher",
                               "New",
                               "Applied 2026-11-30",
                               "I applied: Maths teacher",
                               "Favourite: Maths teacher",
                               "Remove favourite: Nurse",
                               "Applied, show in the log: Cook",
                               "Published: 2026-11-30 08:15",
                               "Teacher  \xE2\x80\xA2  Full time  \xE2\x80\xA2  Permanent  "
                               "\xE2\x80\xA2  Last day to apply 2026-12-02",
                               "Platsbanken / JobSearch \xE2\x80\xA2 Last day to apply first",
                               "Last 3 days",
                               "Show again: Bus Company",
                               "1 ad, 1 new",
                               "Remove: teacher",
                               "Showing 1 of 4 fetched ads"})
    EXPECT_TRUE(texts.contains(expected)) << expected;
}

// Counts in English by the catalogue's plural rule, and placeholders filled, for the side panel's
// count of chosen municipalities and a watched search's counts.
TEST(UiEnglish, CountsTakeTheirPluralForm) {
  InEnglish english;
  Fixture f;
  struct Case {
    int n;
    const char* chosen;
    const char* matching;
  } cases[] = {{0, "0 municipalities chosen", "0 ads"},
               {1, "1 municipality chosen", "1 ad"},
               {2, "2 municipalities chosen", "2 ads"},
               {5, "5 municipalities chosen", "5 ads"}};
  set_watched_searches(f.state.watched, {SavedSearch{"Teachers", "teacher", "", "", "", ""}});
  f.state.watched.reveal = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<JobAdTexts> ads;
    f.state.settings.selected.clear();
    for (int i = 0; i < c.n; ++i) {
      f.state.settings.selected.insert("m" + std::to_string(i));
      ads.push_back(ascii_ad(std::to_string(i + 1), "Teacher", "School", "Uppsala"));
    }
    replace_ads(f.state, AdList(ads));
    f.state.ads.marks.clear();
    for (int i = 0; i < c.n; ++i) f.state.ads.marks.insert(std::to_string(i + 1));
    ++f.state.ads.marks_version;
    f.frames(3);
    const auto& texts = f.ui.probe().texts;
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.chosen), texts.end());
    const std::string counts = f.ui.probe().labels.at("side/watched/0/counts");
    EXPECT_EQ(counts, c.n == 0 ? std::string(c.matching)
                               : std::string(c.matching) + ", " + std::to_string(c.n) + " new");
    EXPECT_EQ(f.ui.probe().labels.at("side/new_only"),
              "Show new only (" + std::to_string(c.n) + ")");
  }
  EXPECT_EQ(untranslated_texts(), std::vector<std::string>{});
}

// Choosing English in the header keeps the filters, what is being typed and the list where it
// was scrolled to, and a screen reader hears the new names at once; Swedish comes back the same.
TEST(UiEnglish, SwitchingLanguageKeepsFiltersTypedTextAndScroll) {
  struct Restore {
    ~Restore() { set_language(Language::sv); }
  } restore;
  Fixture f;
  std::vector<JobAdTexts> ads;
  for (int i = 0; i < 400; ++i)
    ads.push_back(ascii_ad(std::to_string(1000 + i), i % 2 ? "Teacher" : "Teacher of music",
                           "School " + std::to_string(i % 5), i % 3 ? "Uppsala" : "Stockholm"));
  replace_ads(f.state, AdList(ads));
  f.state.filters.city = "Uppsala";
  f.state.filters.published = Published::week;
  f.state.filters.occupation_field = "Education";
  f.frames(3);
  f.ui.click(f.state, "side/hidden");  // a section open, to stay open
  f.ui.click(f.state, "central/search");
  f.ui.type(f.state, "teach");
  // The wheel scrolls the list while the field is still being edited.
  for (int i = 0; i < 8; ++i) f.ui.scroll_wheel(f.state, 700, 500, -5.0f);
  const std::vector<std::uint32_t> shown = f.state.ads.view.shown;
  ASSERT_GT(shown.size(), 100u);
  const std::string top = f.ui.probe().drawn_cards.front();
  ASSERT_NE(top, f.state.ads.list[shown.front()].id());  // scrolled
  ASSERT_NE(f.node(AccessRole::check_box, "Visa bara favoriter"), nullptr);

  for (const Language language : {Language::en, Language::sv}) {
    SCOPED_TRACE(language == Language::en ? "to English" : "back to Swedish");
    choose_language(f.state, language);
    f.frames(3);
    EXPECT_EQ(current_language(), language);
    EXPECT_EQ(f.state.preferences.record.language, language);
    EXPECT_EQ(f.state.filters.city, "Uppsala");
    EXPECT_EQ(f.state.filters.published, Published::week);
    EXPECT_EQ(f.state.filters.occupation_field, "Education");
    EXPECT_EQ(f.state.ads.view.shown, shown);
    EXPECT_EQ(f.ui.probe().drawn_cards.front(), top);
    EXPECT_TRUE(f.ui.has("side/hidden/hide_word"));
    // The field is still being edited: what is typed now goes on from what was there.
    f.ui.type(f.state, language == Language::en ? "e" : "r");
    f.frames();
    EXPECT_EQ(f.state.filters.search_text, language == Language::en ? "teache" : "teacher");
  }
  EXPECT_NE(f.node(AccessRole::check_box, "Visa bara favoriter"), nullptr);

  // By the header's drop-down, as the user does it: the names a screen reader hears follow.
  f.ui.click(f.state, "header/language");
  f.frames();
  f.ui.click(f.state, "header/language/English");
  // The frame of the choice already draws the panels below the header in English.
  EXPECT_NE(f.ui.drawn_text().find("Show favourites only"), std::string::npos);
  f.frames(2);
  EXPECT_EQ(current_language(), Language::en);
  EXPECT_EQ(f.ui.probe().labels.at("header/language"), "English");
  EXPECT_NE(f.node(AccessRole::check_box, "Show favourites only"), nullptr);
  EXPECT_NE(f.node(AccessRole::combo_box, "Language"), nullptr);
  EXPECT_EQ(f.node(AccessRole::check_box, "Visa bara favoriter"), nullptr);
  EXPECT_EQ(f.state.filters.search_text, "teacher");
  EXPECT_EQ(f.state.ads.view.shown, shown);
}

}  // namespace
}  // namespace kvarnlo
