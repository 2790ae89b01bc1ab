// The window's contents through real ImGui frames: every button and checkbox clicked, plus the
// pure rules behind the list (filters, card texts, city list).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "ad_generator.hpp"
#include "app/ad_view.hpp"
#include "app/applied_jobs.hpp"
#include "app/watched.hpp"
#include "catalogue/text_keys.hpp"
#include "headless_ui.hpp"
#include "temp_folder.hpp"
#include "texts/translate.hpp"
#include "ui/theme.hpp"

namespace kvarnlo {
namespace {

using testing::HeadlessUi;
using testing::read_file;
using testing::TempFolder;

#ifndef _WIN32  // Windows finds Documents through its known folder, not the environment
/// Sets an environment variable (unsets it for null) while it lives, then puts it back.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(std::string n, const char* value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    if (old)
      ::setenv(name.c_str(), old->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
};
#endif

JobAdTexts ad(std::string id, std::string headline, std::string employer, std::string city,
              std::string municipality = "Uppsala") {
  return JobAdTexts{std::move(id),           std::move(headline), std::move(employer),
                    std::move(municipality), std::move(city),     "2025-03-01T08:15:30",
                    "https://example/ad"};
}

/// An ad with terms: occupation field, working hours, employment type and publication date.
JobAdTexts termed(std::string id, std::string field, std::string hours, std::string employment,
                  std::string published) {
  JobAdTexts a = ad(std::move(id), "Rubrik", "Arbetsgivare", "Uppsala");
  a.occupation_field = std::move(field);
  a.working_hours_type = std::move(hours);
  a.employment_type = std::move(employment);
  a.publication_date = std::move(published);
  return a;
}

struct Fixture {
  std::vector<Settings> saves;
  std::vector<std::string> opened;
  int ad_workers = 0;  // workers of either kind started
  AppState state;
  HeadlessUi ui;

  explicit Fixture(float width = 1150, float height = 760, float scale = 1.0f)
      : ui(width, height, scale) {
    AppEnv env;
    env.fetch_municipalities = [](std::optional<ServiceRefusal>&) {
      return Result<std::vector<Municipality>>(fail("x"));
    };
    env.search_ads = [](const std::vector<std::string>&, const SearchProgress&) {
      return Result<AdSearch>(AdSearch{});
    };
    env.save_settings = [this](const Settings& s) { saves.push_back(s); };
    env.show_notification = [](std::string, std::string) {};
    env.open_url = [this](const std::string& url) { opened.push_back(url); };
    env.now = [] { return MonoTime(0); };
    env.time_of_day = [] { return std::string("09:00"); };
    env.spawn = [this](std::function<void()>) {
      ++ad_workers;
      return true;
    };
    state = make_app_state(std::move(env), Settings{});
    state.catalogue.list = {
        {"m1", "Stockholm"}, {"m2", "Uppsala"}, {"m3", "Östersund"}, {"m4", "Upplands Väsby"}};
    replace_ads(state, {ad("1", "Lärare i svenska", "Uppsala kommun", "Uppsala"),
                        ad("2", "Sjuksköterska", "Region Stockholm", "STOCKHOLM"),
                        ad("3", "Kock", "Café Ström", "Stockholm-Arlanda")});
    for (int i = 0; i < 3; ++i) ui.frame(state);
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) ui.frame(state);
  }
  ImVec4 rect(const std::string& path) const { return ui.probe().items.at(path); }
  /// Drags the side panel's edge by `dx` pixels in steps of 10.
  void drag_edge(float dx) {
    const ImVec4 edge = rect("side/edge");
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((edge.x + edge.z) / 2, 400);
    frames(1);
    io.MouseDown[0] = true;
    frames(1);
    for (float moved = 0; std::fabs(moved) < std::fabs(dx); moved += dx > 0 ? 10 : -10) {
      io.MousePos.x += dx > 0 ? 10 : -10;
      frames(1);
    }
    io.MouseDown[0] = false;
    frames(2);
  }
  bool drew_text(const std::string& text) const {
    const auto& texts = ui.probe().texts;
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
};

/// The whole catalogue's worth of rows: 290 municipalities.
std::vector<Municipality> whole_catalogue() {
  std::vector<Municipality> all;
  for (int i = 0; i < 290; ++i)
    all.push_back({"id" + std::to_string(i), "Upplands Väsby " + std::to_string(i)});
  return all;
}

TEST(Ui, FontAtlasHoldsEveryGlyphTheLabelsUse) {
  HeadlessUi ui;
  for (ImFont* font : {body_font(), heading_font(), headline_font(), title_font()})
    for (const ImWchar c : {u'å', u'ä', u'ö', u'Å', u'Ä', u'Ö', u'é', u'\u27F3', u'\u2197',
                            u'\u2605', u'\u2606', u'\u2022', u'\u2013', u'€', u'™'})
      EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << static_cast<int>(c);
  EXPECT_FLOAT_EQ(body_font()->FontSize, 15.0f);
  EXPECT_FLOAT_EQ(title_font()->FontSize, 25.0f);
}

TEST(Ui, RefreshIsEnabledOnlyWithASelectionAndNoFetch) {
  Fixture f;
  f.ui.click(f.state, "header/refresh");
  EXPECT_EQ(f.ad_workers, 0);  // nothing ticked: greyed out
  f.state.settings.selected = {"m1"};
  f.frames();
  f.ui.click(f.state, "header/refresh");
  EXPECT_EQ(f.ad_workers, 1);
  EXPECT_TRUE(f.state.fetch.loading);
  EXPECT_EQ(f.state.status.text, "Hämtar annonser ...");
  f.ui.click(f.state, "header/refresh");
  EXPECT_EQ(f.ad_workers, 1);  // running: greyed out
  EXPECT_FALSE(f.state.fetch.queued);
}

TEST(Ui, NotifyCheckboxDoesNotSaveButSaveButtonDoes) {
  Fixture f;
  f.ui.click(f.state, "header/notify");
  EXPECT_TRUE(f.state.settings.notify);
  EXPECT_TRUE(f.saves.empty());
  f.ui.click(f.state, "header/save");
  ASSERT_EQ(f.saves.size(), 1u);
  EXPECT_TRUE(f.saves[0].notify);
}

TEST(Ui, LogonBoxShowsTheEntryAndWaitsForItsChange) {
  Fixture f;
  std::vector<LogonRequest> asked;
  LogonOutcome answer{false, "Kunde inte ordna start vid inloggning: skrivskyddad"};
  std::vector<std::function<void()>> pending;
  f.state.env.logon_entry = [&](LogonRequest r) {
    asked.push_back(r);
    return answer;
  };
  f.state.env.spawn = [&](std::function<void()> work) {
    pending.push_back(std::move(work));
    return true;
  };
  f.ui.click(f.state, "header/logon");
  EXPECT_TRUE(f.state.logon.start_at_logon);  // ticked at once, greyed out while the worker runs
  EXPECT_TRUE(f.state.logon.busy);
  f.ui.click(f.state, "header/logon");
  ASSERT_EQ(pending.size(), 1u);
  pending[0]();
  f.frames();
  EXPECT_EQ(asked, std::vector<LogonRequest>{LogonRequest::On});
  EXPECT_FALSE(f.state.logon.start_at_logon);  // writing failed: unticked, and the status says why
  EXPECT_EQ(f.state.status.text, "Kunde inte ordna start vid inloggning: skrivskyddad");

  answer = {true, ""};
  f.ui.click(f.state, "header/logon");
  pending.back()();
  f.frames();
  EXPECT_TRUE(f.state.logon.start_at_logon);
  answer = {false, ""};
  f.ui.click(f.state, "header/logon");
  pending.back()();
  f.frames();
  EXPECT_EQ(asked,
            (std::vector<LogonRequest>{LogonRequest::On, LogonRequest::On, LogonRequest::Off}));
  EXPECT_FALSE(f.state.logon.start_at_logon);
  EXPECT_FALSE(f.state.settings.notify);  // the settings record knows nothing of it
  EXPECT_TRUE(f.saves.empty());
}

TEST(Ui, TickingRowsSavesEmptiesCityAndFetchesOnce) {
  Fixture f;
  f.state.filters.city = "Uppsala";
  f.ui.click(f.state, "side/municipalities/m2/tick");
  EXPECT_EQ(f.state.settings.selected, IdSet{"m2"});
  EXPECT_EQ(f.saves.size(), 1u);
  EXPECT_TRUE(f.state.filters.city.empty());
  EXPECT_EQ(f.ad_workers, 1);
  f.frames();
  EXPECT_EQ(f.saves.size(), 1u);

  // Searching keeps hidden ticks counted; untick via the filtered row.
  f.state.filters.municipality_search = "  ÖSTER ";
  f.frames();
  EXPECT_FALSE(f.ui.has("side/municipalities/m2/tick"));
  f.ui.click(f.state, "side/municipalities/m3/tick");
  EXPECT_EQ(f.state.settings.selected.size(), 2u);
  EXPECT_TRUE(f.state.fetch.queued);  // a fetch runs: the next one waits
  f.state.filters.municipality_search = "upplands  väsby";
  f.frames();
  EXPECT_TRUE(f.ui.has("side/municipalities/m4/tick"));

  // Unticking saves and empties the city too; with a fetch running, nothing more starts.
  f.state.filters.municipality_search.clear();
  f.state.filters.city = "Uppsala";
  f.frames();
  f.ui.click(f.state, "side/municipalities/m2/tick");
  EXPECT_EQ(f.state.settings.selected, IdSet{"m3"});
  EXPECT_EQ(f.saves.size(), 3u);
  EXPECT_TRUE(f.state.filters.city.empty());
  EXPECT_EQ(f.ad_workers, 1);
}

TEST(Ui, ClearSelectionEmptiesAdsAndSaves) {
  Fixture f;
  f.state.settings.selected = {"m1", "gone"};
  f.state.filters.city = "Uppsala";
  f.ui.click(f.state, "side/clear");
  EXPECT_TRUE(f.state.settings.selected.empty());
  EXPECT_TRUE(f.state.ads.list.empty());
  EXPECT_EQ(f.state.status.text, "Välj minst en kommun");
  EXPECT_EQ(f.state.filters.city, "Uppsala");
  EXPECT_EQ(f.saves.size(), 1u);
  EXPECT_EQ(f.ad_workers, 0);
  f.ui.click(f.state, "side/reload");
  EXPECT_EQ(f.ad_workers, 1);  // a catalogue worker
}

TEST(Ui, ClearSelectionDuringAFetchKeepsAskingForAMunicipality) {
  // A fetch of two municipalities tells how far it got, until "Rensa val": a step that arrives
  // after it must not cover the request to choose.
  Fixture f;
  f.state.settings.selected = {"m1", "m2"};
  start_ad_fetch(f.state, false);
  ASSERT_TRUE(f.state.fetch.loading);
  f.state.sender.send(AdProgress{1, 2});
  apply_worker_results(f.state);
  EXPECT_EQ(f.state.status.text, "Hämtar annonser ... 1 av 2 kommuner");
  f.ui.click(f.state, "side/clear");
  EXPECT_EQ(f.state.status.text, "Välj minst en kommun");
  f.state.sender.send(AdProgress{2, 2});
  apply_worker_results(f.state);
  f.frames();
  EXPECT_EQ(f.state.status.text, "Välj minst en kommun");
}

TEST(Ui, OpeningANewAdDropsItsBadgeAndCount) {
  Fixture f;
  f.state.ads.marks = {"2", "3"};
  ++f.state.ads.marks_version;
  f.frames();
  ASSERT_TRUE(f.ui.has("central/cards/2/new"));
  EXPECT_EQ(f.ui.probe().labels.at("side/new_only"), "Visa bara nya (2)");
  f.ui.click(f.state, "central/cards/2/open");
  f.frames();
  EXPECT_EQ(f.opened, std::vector<std::string>{"https://example/ad"});
  EXPECT_FALSE(f.ui.has("central/cards/2/new"));
  EXPECT_TRUE(f.ui.has("central/cards/3/new"));
  EXPECT_EQ(f.ui.probe().labels.at("side/new_only"), "Visa bara nya (1)");
  EXPECT_EQ(f.state.ads.marks.size(), 1u);
}

TEST(Ui, FavouriteWritesOnceAndCaptionFlipsNextFrame) {
  Fixture f;
  ASSERT_TRUE(f.ui.has("central/cards/2/favorite"));
  const auto caption = [&] { return f.ui.probe().labels.at("central/cards/2/favorite"); };
  EXPECT_EQ(caption(), "☆ Favorit###favorite");
  f.ui.click(f.state, "central/cards/2/favorite");
  EXPECT_EQ(f.state.settings.favorites, IdSet{"2"});
  EXPECT_EQ(f.saves.size(), 1u);
  EXPECT_EQ(caption(), "☆ Favorit###favorite");  // decided before the press in that frame
  f.frames(1);
  EXPECT_EQ(caption(), "★ Ta bort favorit###favorite");
  f.ui.click(f.state, "central/cards/2/open");
  EXPECT_EQ(f.opened, std::vector<std::string>{"https://example/ad"});
  EXPECT_EQ(f.saves.size(), 1u);

  f.ui.click(f.state, "side/favorites_only");
  EXPECT_TRUE(f.state.filters.favorites_only);
  EXPECT_EQ(f.state.ads.view.shown, std::vector<std::uint32_t>{1});
  f.ui.click(f.state, "central/cards/2/favorite");  // remove while only favourites show
  EXPECT_TRUE(f.state.settings.favorites.empty());
  EXPECT_EQ(f.saves.size(), 2u);
  f.frames();
  EXPECT_TRUE(f.state.ads.view.shown.empty());
}

TEST(Ui, HidingAnEmployerDropsTheCountLine) {
  Fixture f;
  std::vector<HiddenList> hidden_saves;
  f.state.env.save_hidden = [&](const HiddenList& list) { hidden_saves.push_back(list); };
  const auto count_line = [&] {
    for (const std::string& text : f.ui.probe().texts)
      if (text.starts_with("Visar ")) return text;
    return std::string();
  };
  EXPECT_EQ(count_line(), "Visar 3 av 3 hämtade annonser");
  f.ui.click(f.state, "central/cards/2/hide");
  f.frames(1);
  EXPECT_EQ(count_line(), "Visar 2 av 3 hämtade annonser");
  ASSERT_EQ(hidden_saves.size(), 1u);
  EXPECT_EQ(hidden_saves[0].employers, std::vector<std::string>{"Region Stockholm"});

  // The section starts closed; open, it lists the employer with a button that shows it again.
  EXPECT_TRUE(f.ui.has("side/hidden"));
  EXPECT_FALSE(f.ui.has("side/hidden/Region Stockholm/show"));
  f.ui.click(f.state, "side/hidden");
  f.frames(1);
  f.ui.click(f.state, "side/hidden/Region Stockholm/show");
  f.frames(1);
  EXPECT_EQ(count_line(), "Visar 3 av 3 hämtade annonser");

  // A word typed into the section's field is added by Return.
  f.ui.click(f.state, "side/hidden/hide_word");
  f.ui.type(f.state, "KOCK");
  f.ui.key(f.state, ImGuiKey_Enter);
  f.frames(1);
  EXPECT_EQ(count_line(), "Visar 2 av 3 hämtade annonser");
  EXPECT_EQ(f.state.hidden.list.words, std::vector<std::string>{"KOCK"});
  EXPECT_TRUE(f.state.hidden.word_field.empty());
  EXPECT_TRUE(f.ui.has("side/hidden/KOCK/show"));

  // No button for an ad without an employer worth the name.
  replace_ads(f.state, {ad("4", "Vaktmästare", " . ", "Uppsala")});
  f.frames();
  EXPECT_TRUE(f.ui.has("central/cards/4/open"));
  EXPECT_FALSE(f.ui.has("central/cards/4/hide"));
}

TEST(Ui, MarkingAnAdFromItsCardRecordsItOnce) {
  Fixture f;
  std::vector<ApplicationLog> saves;
  f.state.env.save_applications = [&](const ApplicationLog& log) { saves.push_back(log); };
  // 23:30 UTC on the last day of November is already the 1st of December in Sweden.
  using namespace std::chrono;
  f.state.env.wall_clock = [] { return sys_days{2026y / 11 / 30} + 23h + 30min; };
  f.ui.memory().access.always = true;
  // Until the log has been read nothing can be recorded: it would replace a file not yet seen.
  f.ui.click(f.state, "central/cards/2/applied_button");
  f.frames();
  EXPECT_TRUE(saves.empty());
  set_applications(f.state.applied, {});
  f.frames();
  EXPECT_EQ(f.ui.probe().labels.at("central/cards/2/applied_button"), "Jag har sökt###applied");
  EXPECT_FALSE(f.ui.has("central/cards/2/applied"));
  EXPECT_EQ(f.ui.probe().labels.at("header/applications"), "Sökta jobb (0)###applications");

  f.ui.click(f.state, "central/cards/2/applied_button");
  f.frames();
  ASSERT_EQ(saves.size(), 1u);
  ASSERT_EQ(saves[0].entries.size(), 1u);
  const Application& entry = *saves[0].entries[0];
  EXPECT_EQ(entry.ad_id, "2");
  EXPECT_EQ(entry.headline, "Sjuksköterska");
  EXPECT_EQ(entry.employer, "Region Stockholm");
  EXPECT_EQ(entry.place, "STOCKHOLM");
  EXPECT_EQ(entry.url, "https://example/ad");
  EXPECT_EQ(entry.applied, "2026-12-01");
  EXPECT_EQ(entry.status, ApplicationStatus::applied);
  EXPECT_EQ(f.ui.probe().labels.at("central/cards/2/applied"), "Sökt 2026-12-01");
  EXPECT_EQ(f.ui.probe().labels.at("central/cards/2/applied_button"),
            "Sökt \xE2\x9C\x93###applied");
  EXPECT_FALSE(f.ui.has("central/cards/1/applied"));
  EXPECT_EQ(f.ui.probe().labels.at("header/applications"), "Sökta jobb (1)###applications");
  // The badge is part of what a screen reader says for the card.
  bool named = false;
  for (const AccessNode& n : f.ui.memory().access.last.nodes)
    named = named || (n.role == AccessRole::list_item && n.name.starts_with("Sökt 2026-12-01, "
                                                                            "Sjuksköterska"));
  EXPECT_TRUE(named);

  // Pressed again, it opens the log on that entry and records nothing.
  f.ui.click(f.state, "central/cards/2/applied_button");
  f.frames();
  EXPECT_EQ(saves.size(), 1u);
  EXPECT_EQ(f.state.applied.log.entries.size(), 1u);
  EXPECT_TRUE(f.state.applied.shown);
  EXPECT_TRUE(f.ui.has("central/log/December 2026 (1)"));
  EXPECT_TRUE(f.ui.has("central/log/0/date"));
  // Escape, with no field being edited, goes back to the list.
  f.ui.key(f.state, ImGuiKey_Escape);
  f.frames();
  EXPECT_FALSE(f.state.applied.shown);
  EXPECT_TRUE(f.ui.has("central/cards/2/applied"));
}

TEST(Ui, TheLogRefusesAFutureDateAndRemovesOnlyOnASecondPress) {
  Fixture f;
  std::vector<ApplicationLog> saves;
  f.state.env.save_applications = [&](const ApplicationLog& log) { saves.push_back(log); };
  using namespace std::chrono;
  f.state.env.wall_clock = [] { return sys_days{2026y / 12 / 17} + 10h; };
  LoadedApplications loaded;
  for (const char* day : {"2026-11-20", "2026-12-03"}) {
    Application e;
    e.headline = std::string("Jobb ") + day;
    e.employer = "Arbetsgivare AB";
    e.applied = day;
    loaded.log.entries.push_back(std::make_shared<const Application>(e));
  }
  set_applications(f.state.applied, std::move(loaded));
  f.ui.click(f.state, "header/applications");
  f.frames();
  EXPECT_TRUE(f.ui.has("central/log/December 2026 (1)"));
  EXPECT_TRUE(f.ui.has("central/log/November 2026 (1)"));

  // A date in the future is refused beside the field, and the entry keeps its date.
  f.ui.click(f.state, "central/log/1/date");
  f.ui.key(f.state, ImGuiKey_End);
  for (int i = 0; i < 12; ++i) f.ui.key(f.state, ImGuiKey_Backspace);
  f.ui.type(f.state, "2026-12-24");
  f.ui.key(f.state, ImGuiKey_Enter);
  f.frames();
  EXPECT_EQ(f.state.applied.log.entries[1]->applied, "2026-12-03");
  EXPECT_EQ(f.ui.probe().labels.at("central/log/1/refusal"), "Datumet ligger i framtiden.");
  EXPECT_TRUE(saves.empty());

  // "Ta bort" asks first; only the second press removes.
  f.ui.click(f.state, "central/log/0/remove");
  f.frames();
  EXPECT_EQ(f.state.applied.log.entries.size(), 2u);
  EXPECT_EQ(f.ui.probe().labels.at("central/log/0/remove"), "Ta bort? Tryck igen###remove");
  f.ui.click(f.state, "central/log/0/remove");
  f.frames();
  ASSERT_EQ(f.state.applied.log.entries.size(), 1u);
  EXPECT_EQ(f.state.applied.log.entries[0]->applied, "2026-12-03");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_FALSE(f.ui.has("central/log/November 2026 (1)"));
}

#ifndef _WIN32
// "Spara som fil" saves the month chosen in the drop-down, not the one the report is due for,
// into the home folder when there is no Documents folder.
TEST(Ui, SavingTheReportWritesTheChosenMonth) {
  TempFolder home;
  const ScopedEnv home_env("HOME", home.path.c_str());
  const ScopedEnv config_env("XDG_CONFIG_HOME", nullptr);
  const ScopedEnv documents_env("XDG_DOCUMENTS_DIR", nullptr);
  Fixture f;
  using namespace std::chrono;
  f.state.env.wall_clock = [] { return sys_days{2026y / 12 / 5} + 10h; };  // November is due
  LoadedApplications loaded;
  for (const char* day : {"2026-11-20", "2026-12-03"}) {
    Application e;
    e.headline = std::string("Jobb ") + day;
    e.employer = "Arbetsgivare AB";
    e.applied = day;
    loaded.log.entries.push_back(std::make_shared<const Application>(e));
  }
  set_applications(f.state.applied, std::move(loaded));
  f.ui.click(f.state, "header/applications");
  f.frames();
  f.ui.click(f.state, "central/report/report_month");
  f.frames();  // a pop-up is placed in the frame after it opens
  ASSERT_TRUE(f.ui.has("central/report/report_month/2026-12"));
  f.ui.click(f.state, "central/report/report_month/2026-12");
  f.frames();
  f.ui.click(f.state, "central/report/save_file");
  f.frames();
  const std::string saved = read_file(home.path / "aktivitetsrapport-2026-12.csv");
  EXPECT_NE(saved.find("2026-12-03;Jobb 2026-12-03;"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("2026-11-20"), std::string::npos) << saved;
  EXPECT_FALSE(std::filesystem::exists(home.path / "aktivitetsrapport-2026-11.csv"));
}
#endif

TEST(Ui, ChoosingACityAndAllCities) {
  Fixture f;
  f.ui.click(f.state, "side/city");
  f.frames();  // a pop-up is placed in the frame after it opens
  ASSERT_TRUE(f.ui.has("side/city/STOCKHOLM"));
  f.ui.click(f.state, "side/city/STOCKHOLM");
  EXPECT_EQ(f.state.filters.city, "STOCKHOLM");
  f.frames();
  EXPECT_EQ(f.state.ads.view.shown, std::vector<std::uint32_t>{1});
  f.ui.click(f.state, "side/city");
  f.frames();
  f.ui.click(f.state, "side/city/Alla orter");
  EXPECT_TRUE(f.state.filters.city.empty());
  // From the keyboard: Space opens the list, the arrow moves down it and Return chooses.
  f.ui.click(f.state, "central/search");
  // Back over "Bevakningar (0)", "Dolda (0)", "Visa bara nya" and "Visa bara favoriter" to the
  // city's.
  for (int i = 0; i < 5; ++i) f.ui.key(f.state, ImGuiKey_Tab, true);
  f.ui.key(f.state, ImGuiKey_Space);
  f.frames();
  ASSERT_TRUE(f.ui.has("side/city/Alla orter"));
  f.ui.key(f.state, ImGuiKey_DownArrow);
  f.ui.key(f.state, ImGuiKey_Enter);
  EXPECT_EQ(f.state.filters.city, f.state.ads.view.index.cities.front());
  EXPECT_TRUE(f.saves.empty());
}

// The new drop-downs narrow the list as a user picks from them, and the count line follows.
TEST(Ui, PickingDeltidNarrowsTheCount) {
  Fixture f;
  replace_ads(f.state, {termed("1", "Data/IT", "Heltid", "Vikariat", "2026-12-16T08:00:00"),
                        termed("2", "Pedagogik", "Deltid", "", "2026-12-16T07:00:00"),
                        termed("3", "Pedagogik", "", "", "2026-12-16T06:00:00")});
  f.frames();
  EXPECT_TRUE(f.drew_text("Visar 3 av 3 hämtade annonser"));
  f.ui.click(f.state, "central/working_hours");
  f.frames();
  ASSERT_TRUE(f.ui.has("central/working_hours/Deltid"));
  f.ui.click(f.state, "central/working_hours/Deltid");
  EXPECT_EQ(f.state.filters.working_hours, "Deltid");
  f.frames();
  EXPECT_TRUE(f.drew_text("Visar 1 av 3 hämtade annonser"));
  // New marks: the badge, the check box's count, and the button that clears them.
  f.state.ads.marks = {"2", "3"};
  ++f.state.ads.marks_version;
  f.frames();
  EXPECT_TRUE(f.ui.has("central/cards/2/new"));
  EXPECT_FALSE(f.ui.has("central/cards/1/new"));
  f.ui.click(f.state, "central/working_hours");
  f.frames();
  f.ui.click(f.state, "central/working_hours/Alla");
  f.ui.click(f.state, "side/new_only");
  f.frames();
  EXPECT_TRUE(f.drew_text("Visar 2 av 3 hämtade annonser"));
  f.ui.click(f.state, "central/mark_seen");
  f.frames();
  EXPECT_TRUE(f.state.ads.marks.empty());
  EXPECT_TRUE(f.drew_text("Visar 0 av 3 hämtade annonser"));
}

// "Sortera:" walks the list by last day: the soonest card first and in view at once, wherever the
// list was scrolled, with its badge; the choice is saved, and a state made from what was saved
// starts sorted.
TEST(Ui, ChoosingTheDeadlineOrderShowsTheSoonestFirstAndIsSaved) {
  using namespace std::chrono;
  std::vector<JobAdTexts> many;
  for (int i = 0; i < 300; ++i) {
    JobAdTexts a =
        ad(std::to_string(1000 + i), "Annons " + std::to_string(i), "Arbetsgivare", "Uppsala");
    a.application_deadline = i == 250 ? "2026-12-21"
                             : i == 0 ? ""
                                      : "2027-01-" + std::to_string(10 + i % 18);
    many.push_back(std::move(a));
  }
  const auto at_nine = [] { return sys_days{2026y / 12 / 20} + 8h; };  // 09:00 in Sweden
  std::vector<Preferences> saved;
  {
    Fixture f;
    f.state.env.save_preferences = [&](const Preferences& p) { saved.push_back(p); };
    f.state.env.wall_clock = at_nine;
    replace_ads(f.state, AdList(many));
    f.frames(3);
    EXPECT_EQ(f.ui.probe().drawn_cards.front(), "1000");
    f.ui.scroll_wheel(f.state, 700, 500, -40.0f);
    f.frames();
    ASSERT_NE(f.ui.probe().drawn_cards.front(), "1000");
    f.ui.click(f.state, "central/sort_order");
    f.frames();
    f.ui.click(f.state, "central/sort_order/Sista ansökningsdag");
    f.frames(3);
    EXPECT_EQ(f.state.preferences.record.sort_order, SortOrder::deadline);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].sort_order, SortOrder::deadline);
    ASSERT_FALSE(f.ui.probe().drawn_cards.empty());
    EXPECT_EQ(f.ui.probe().drawn_cards.front(), "1250");
    EXPECT_TRUE(f.ui.has("central/cards/1250/deadline"));
    EXPECT_TRUE(f.drew_text("Platsbanken / JobSearch \u2022 Sista ansökningsdag först"));
    EXPECT_EQ(f.state.ads.list[f.state.ads.view.shown.back()].id(), "1000");  // no last day
  }
  Fixture again;
  again.state.env.wall_clock = at_nine;
  set_preferences(again.state.preferences, saved.back());
  replace_ads(again.state, AdList(many));
  again.frames(3);
  ASSERT_FALSE(again.ui.probe().drawn_cards.empty());
  EXPECT_EQ(again.ui.probe().drawn_cards.front(), "1250");
}

TEST(Ui, DrawnCardsMatchTheShownListAfterScrolling) {
  Fixture f;
  std::vector<JobAdTexts> many;
  for (int i = 0; i < 2000; ++i)
    many.push_back(ad(std::to_string(100000 + i),
                      i % 3 ? "Lärare"
                            : "Kock med en mycket lång rubrik som radbryts i kortet " +
                                  std::string(i % 7 * 20, 'x'),
                      "Arbetsgivare", i % 2 ? "Uppsala" : "Enköping"));
  replace_ads(f.state, AdList(many));
  f.state.filters.search_text = "lärare";
  f.frames(3);
  for (int step = 0; step < 6; ++step) {
    f.ui.scroll_wheel(f.state, 700, 500, -40.0f);
    const auto& drawn = f.ui.probe().drawn_cards;
    ASSERT_FALSE(drawn.empty());
    const auto& shown = f.state.ads.view.shown;
    // The drawn cards are a contiguous run of the shown list, in order.
    auto first = std::find_if(shown.begin(), shown.end(), [&](std::uint32_t i) {
      return f.state.ads.list[i].id() == drawn[0];
    });
    ASSERT_NE(first, shown.end());
    for (std::size_t k = 0; k < drawn.size(); ++k) {
      ASSERT_LT(first + static_cast<std::ptrdiff_t>(k), shown.end());
      EXPECT_EQ(f.state.ads.list[*(first + static_cast<std::ptrdiff_t>(k))].id(), drawn[k]);
      EXPECT_NE(
          f.state.ads.list[*(first + static_cast<std::ptrdiff_t>(k))].headline().find("Lärare"),
          std::string::npos);
    }
  }
  EXPECT_NE(f.ui.probe().drawn_cards.front(),
            f.state.ads.list[f.state.ads.view.shown.front()].id());  // we did scroll
}

TEST(Ui, LongStatusIsCutToAQuarterOfTheWindow) {
  Fixture f;
  std::string status = "Kunde inte hämta annonser: ";
  for (int i = 0; i < 290; ++i)
    status += "id" + std::to_string(i) + ": Could not connect to server; ";
  f.state.status.text = status;
  f.frames(3);
  const ImVec4 r = f.ui.probe().items.at("header/status");
  EXPECT_LE(r.w - r.y, 760.0f / 4);
  EXPECT_GT(r.w - r.y, 760.0f / 8);
  EXPECT_LT(f.ui.probe().items.at("side/clear").y, 760.0f / 2);  // the panels stay on screen
}

TEST(Ui, SidePanelEdgeDragsDownToTheMinimum) {
  Fixture f;
  EXPECT_NEAR(f.rect("side/edge").z, 265.0f, 1.0f);
  f.drag_edge(-400);
  const ImVec4 moved = f.ui.probe().items.at("side/edge");
  EXPECT_NEAR(moved.z, 96.0f, 1.0f);
  EXPECT_LT(f.ui.probe().items.at("central/search").x, 96.0f + 80.0f);  // the central panel follows
}

// At the default window size, at content scale 1 and 2, and at 150 % on a 1920 × 1080 screen (the
// window 1725 × 1021 beside the taskbar), in Swedish and in English, with the whole catalogue listed
// and labels in every filter: everything in the side panel is on screen and within the panel, with
// at least eight rows of municipalities,
// the search row stays inside the central panel and no drop-down cuts its text, and the cards keep
// their 12-point margins.
TEST(Ui, WholeSidePanelFitsTheDefaultWindowAtEveryScale) {
  struct Case {
    float w, h, scale;
    bool watching;  // "Bevakningar" open with two searches
    Language language = Language::sv;
  } cases[] = {{1150, 760, 1, false},
               {2300, 1520, 2, false},
               {1725, 1021, 1.5f, false},
               {1725, 1021, 1.5f, true},
               {1150, 760, 1, true},
               {1150, 760, 1, false, Language::en},
               {1725, 1021, 1.5f, false, Language::en},
               {1725, 1021, 1.5f, true, Language::en},
               {1150, 760, 1, true, Language::en}};
  struct Restore {
    ~Restore() { set_language(Language::sv); }
  } restore;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.w << "x" << c.h << " at " << c.scale << (c.watching ? ", watching" : "")
                 << (c.language == Language::en ? ", in English" : ""));
    set_language(c.language);
    Fixture f(c.w, c.h, c.scale);
    f.state.catalogue.list = whole_catalogue();
    replace_ads(f.state, {termed("1", "Administration, ekonomi, juridik", "Heltid",
                                 "Tidsbegränsad anställning", "2026-12-16T08:00:00"),
                          termed("2", "Hälso- och sjukvård", "Deltid", "Vanlig anställning",
                                 "2026-12-16T07:00:00")});
    if (c.watching) {
      set_watched_searches(f.state.watched,
                           {SavedSearch{"lärare • Pedagogik", "lärare", "", "Pedagogik", "", ""},
                            SavedSearch{"Alla annonser", "", "", "", "", ""}});
      f.state.watched.reveal = true;
    }
    f.frames(3);
    if (c.watching) {
      ASSERT_TRUE(f.ui.has("side/watched/1/remove"));
    }
    std::size_t checked = 0;
    const float side_right = f.rect("side/edge").z;
    for (const auto& [path, r] : f.ui.probe().items) {
      if (!path.starts_with("side/") || path.starts_with("side/municipalities/")) continue;
      EXPECT_GE(r.x, 0.0f) << path;
      EXPECT_GE(r.y, 0.0f) << path;
      EXPECT_LE(r.z, side_right) << path;  // nothing cut at the panel's edge
      EXPECT_LE(r.w, c.h) << path;
      ++checked;
    }
    EXPECT_GE(checked, 9u);
    ASSERT_TRUE(f.ui.has("side/notify_hint"));
    EXPECT_LE(f.rect("side/notify_hint").w, c.h - ImGui::GetStyle().WindowPadding.y);
    const ImVec4 list = f.rect("side/list");
    EXPECT_LE(list.w - list.y, 360 * c.scale);
    EXPECT_GE(list.w - list.y,
              (c.watching ? 5 : 8) * ImGui::GetFrameHeightWithSpacing() - 4 * c.scale - 1);
    EXPECT_NEAR(f.rect("side/edge").z, 265 * c.scale, 1.0f);
    EXPECT_LE(f.rect("header/language").z, c.w - ImGui::GetStyle().WindowPadding.x);

    const ImVec4 central = f.rect("central/count");
    for (const char* item : {"search", "occupation_field", "working_hours", "employment",
                             "published", "watch", "sort_order", "mark_seen", "deadline_remind"}) {
      const ImVec4 r = f.rect(std::string("central/") + item);
      EXPECT_GE(r.x, central.x) << item;
      EXPECT_LE(r.z, c.w - ImGui::GetStyle().WindowPadding.x) << item;
      // Above the count line; the button that clears the marks and the reminder's box beside it.
      if (item == std::string("mark_seen") || item == std::string("deadline_remind"))
        EXPECT_LT(r.y, central.w) << item;
      else
        EXPECT_LT(r.w, central.y) << item;
    }
    // Each drop-down shows its choice whole, a long one too: its box holds the text, the
    // padding and the arrow.
    const auto holds = [&](const char* item, const char* text) {
      const ImVec4 r = f.rect(std::string("central/") + item);
      return r.z - r.x >= ImGui::CalcTextSize(text).x + ImGui::GetStyle().FramePadding.x * 2 +
                              ImGui::GetFrameHeight();
    };
    EXPECT_TRUE(holds("occupation_field", tr("Alla yrkesområden")));
    EXPECT_TRUE(holds("published", tr("Senaste 3 dagarna")));
    EXPECT_TRUE(holds("sort_order", tr("Sista ansökningsdag")));
    f.state.filters.occupation_field = "Administration, ekonomi, juridik";
    f.state.filters.employment = "Tidsbegränsad anställning";
    f.frames(2);
    EXPECT_TRUE(holds("occupation_field", "Administration, ekonomi, juridik"));
    EXPECT_TRUE(holds("employment", "Tidsbegränsad anställning"));
    for (const char* item : {"search", "occupation_field", "working_hours", "employment",
                             "published", "watch", "sort_order"})
      EXPECT_LE(f.rect(std::string("central/") + item).z, c.w - ImGui::GetStyle().WindowPadding.x)
          << item;
    f.state.filters.occupation_field.clear();
    f.state.filters.employment.clear();
    f.frames(2);

    const ImVec4 box = f.rect("central/cards/1/box");
    const ImVec4 content = f.rect("central/cards/1/content");
    EXPECT_FLOAT_EQ(content.x - box.x, 12 * c.scale);
    EXPECT_FLOAT_EQ(content.y - box.y, 12 * c.scale);
    EXPECT_FLOAT_EQ(box.z - content.z, 12 * c.scale);
    EXPECT_FLOAT_EQ(box.w - content.w, 12 * c.scale);
  }
}

// The search row wraps in a narrow window instead of running out of it, and takes two lines at
// the default size.
TEST(Ui, SearchRowWrapsWhenNarrow) {
  {
    Fixture f;
    const ImVec4 search = f.rect("central/search");
    EXPECT_LT(f.rect("central/watch").w, search.y + 2 * ImGui::GetFrameHeightWithSpacing());
  }
  Fixture f(700, 760);
  const ImVec4 search = f.rect("central/search");
  const ImVec4 watch = f.rect("central/watch");
  EXPECT_GT(watch.y, search.w);  // on a line of its own below the field
  for (const char* item :
       {"occupation_field", "working_hours", "employment", "published", "watch", "sort_order"})
    EXPECT_LE(f.rect(std::string("central/") + item).z, 700.0f) << item;
}

// Saving the search in force, once; its counts in the side panel; "Visa" puts it back into the
// filters; the name can be changed; "Ta bort" takes it away. Every change is saved.
TEST(Ui, WatchingASearchShowingRenamingAndRemovingIt) {
  Fixture f;
  std::vector<SavedSearchList> saves;
  f.state.env.save_searches = [&](const SavedSearchList& list) { saves.push_back(list); };
  JobAdTexts a = termed("1", "Pedagogik", "Heltid", "", "2026-12-16T08:00:00");
  a.headline = "Lärare i svenska";
  JobAdTexts b = termed("2", "Pedagogik", "Heltid", "", "2026-12-16T07:00:00");
  b.headline = "Lärare i matematik";
  JobAdTexts c = termed("3", "Pedagogik", "Deltid", "", "2026-12-16T06:00:00");
  c.headline = "Lärare i slöjd";
  JobAdTexts d = termed("4", "Data/IT", "Heltid", "", "2026-12-16T05:00:00");
  replace_ads(f.state, {a, b, c, d});
  f.state.ads.marks = {"2", "3"};
  ++f.state.ads.marks_version;
  f.frames();
  EXPECT_EQ(f.ui.probe().labels.at("side/watched"), "Bevakningar (0)");

  f.ui.click(f.state, "central/search");
  f.ui.type(f.state, "LÄRARE");
  f.ui.click(f.state, "central/working_hours");
  f.frames();
  f.ui.click(f.state, "central/working_hours/Heltid");
  f.frames();
  EXPECT_TRUE(f.drew_text("Visar 2 av 4 hämtade annonser"));
  f.ui.click(f.state, "central/watch");
  f.frames();
  ASSERT_EQ(f.state.watched.list->size(), 1u);
  const SavedSearch watched = f.state.watched.list->front();
  EXPECT_EQ(watched, (SavedSearch{"LÄRARE • Heltid", "LÄRARE", "", "", "Heltid", ""}));
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves.back(), *f.state.watched.list);
  EXPECT_EQ(f.state.status.text, "Bevakningen \"LÄRARE • Heltid\" är sparad.");
  // The section opened by itself and counts the two matching ads, one of them new.
  EXPECT_EQ(f.ui.probe().labels.at("side/watched"), "Bevakningar (1)");
  EXPECT_EQ(f.ui.probe().labels.at("side/watched/0/counts"), "2 annonser, 1 nya");

  // The same parts again, spelled otherwise: not added twice.
  f.state.filters.search_text = " lärare ";
  f.ui.click(f.state, "central/watch");
  f.frames();
  EXPECT_EQ(f.state.watched.list->size(), 1u);
  EXPECT_EQ(saves.size(), 1u);
  EXPECT_EQ(f.state.status.text, "Den här sökningen bevakas redan.");

  // Opening the new ad takes it off the count.
  clear_new_mark(f.state.ads, 1);
  f.frames();
  EXPECT_EQ(f.ui.probe().labels.at("side/watched/0/counts"), "2 annonser");

  // "Visa" brings back its filters, and nothing else narrows the list.
  f.state.filters.search_text.clear();
  f.state.filters.working_hours.clear();
  f.state.filters.favorites_only = true;
  f.state.filters.published = Published::day;
  f.frames();
  f.ui.click(f.state, "side/watched/0/show");
  f.frames();
  EXPECT_EQ(f.state.filters.search_text, "LÄRARE");
  EXPECT_EQ(f.state.filters.working_hours, "Heltid");
  EXPECT_FALSE(f.state.filters.favorites_only);
  EXPECT_EQ(f.state.filters.published, Published::any);
  EXPECT_TRUE(f.drew_text("Visar 2 av 4 hämtade annonser"));

  // A new name, typed into its field, is kept when the field is left; an emptied one gives back
  // the name made from the parts.
  f.ui.click(f.state, "side/watched/0/name");
  f.ui.type(f.state, " i Uppsala");
  f.ui.click(f.state, "central/search");
  f.frames();
  EXPECT_EQ(f.state.watched.list->front().name, "LÄRARE • Heltid i Uppsala");
  ASSERT_EQ(saves.size(), 2u);
  rename_watched_search(f.state, 0, "   ");
  EXPECT_EQ(f.state.watched.list->front().name, "LÄRARE • Heltid");

  f.ui.click(f.state, "side/watched/0/remove");
  f.frames();
  EXPECT_TRUE(f.state.watched.list->empty());
  EXPECT_TRUE(saves.back().empty());
  EXPECT_EQ(f.ui.probe().labels.at("side/watched"), "Bevakningar (0)");
  EXPECT_TRUE(f.ui.has("side/watched/none"));
}

TEST(Ui, LowWindowScrollsTheSidePanelAndKeepsEightRows) {
  Fixture f(1150, 420);
  f.state.catalogue.list = whole_catalogue();
  f.frames(3);
  const ImVec4 list = f.rect("side/list");
  EXPECT_NEAR(list.w - list.y, 8 * ImGui::GetFrameHeightWithSpacing() - 4, 1.0f);
  EXPECT_GT(f.rect("side/notify_hint").w, 420.0f);  // below the edge: the panel scrolls to it
  // The wheel over the panel above the list, not over the list, which would scroll itself.
  const ImVec4 clear = f.rect("side/clear");
  f.ui.scroll_wheel(f.state, (clear.x + clear.z) / 2, (clear.y + clear.w) / 2, -10.0f);
  f.frames(2);
  EXPECT_LE(f.rect("side/notify_hint").w, 420.0f);
  EXPECT_NEAR(f.rect("side/list").w - f.rect("side/list").y, list.w - list.y, 0.5f);
}

TEST(Ui, EscapeKeepsTypedTextInBothSearchFields) {
  for (const std::string field : {"central/search", "side/search"}) {
    Fixture f;
    std::string& text = field == "central/search" ? f.state.filters.search_text
                                                  : f.state.filters.municipality_search;
    text = "upp";
    f.frames();
    f.ui.click(f.state, field);
    f.ui.type(f.state, "sala");
    EXPECT_EQ(text, "uppsala");
    f.ui.key(f.state, ImGuiKey_Escape);
    EXPECT_EQ(text, "uppsala") << field;
    EXPECT_FALSE(ImGui::IsAnyItemActive());  // Escape still ends editing
    f.frames();
    EXPECT_EQ(text, "uppsala") << field;
  }
}

TEST(Ui, TabReachesButtonsAndCheckboxesAndSpaceOrReturnPressesThem) {
  Fixture f;
  f.ui.click(f.state, "side/search");
  f.ui.key(f.state, ImGuiKey_Tab);  // "Rensa val"
  f.ui.key(f.state, ImGuiKey_Tab);  // "Hämta kommuner igen"
  f.ui.key(f.state, ImGuiKey_Tab);  // the first row's box
  EXPECT_TRUE(f.saves.empty());
  f.ui.key(f.state, ImGuiKey_Space);
  EXPECT_EQ(f.state.settings.selected, IdSet{"m1"});
  EXPECT_EQ(f.saves.size(), 1u);  // saved as a click saves
  EXPECT_EQ(f.ad_workers, 1);
  f.ui.key(f.state, ImGuiKey_Tab);
  f.ui.key(f.state, ImGuiKey_Enter);
  EXPECT_EQ(f.state.settings.selected, (IdSet{"m1", "m2"}));
  EXPECT_EQ(f.saves.size(), 2u);
  f.ui.key(f.state, ImGuiKey_Tab, true);  // back to the first row
  f.ui.key(f.state, ImGuiKey_Space);
  EXPECT_EQ(f.state.settings.selected, IdSet{"m2"});
  // Shift+Tab from the search field wraps back to the header's last button.
  f.ui.click(f.state, "side/search");
  f.ui.key(f.state, ImGuiKey_Tab, true);  // "Sökta jobb (0)"
  f.ui.key(f.state, ImGuiKey_Tab, true);  // "Spara inställningar"
  f.ui.key(f.state, ImGuiKey_Tab, true);  // "Starta när jag loggar in"
  f.ui.key(f.state, ImGuiKey_Tab, true);
  f.ui.key(f.state, ImGuiKey_Enter);  // "Kontrollera nya jobb var 30:e minut"
  EXPECT_TRUE(f.state.settings.notify);
  // Tab from the side panel's last widget goes on into the central panel's field, which then
  // takes the typing.
  f.ui.click(f.state, "side/favorites_only");
  EXPECT_TRUE(f.state.filters.favorites_only);
  f.ui.key(f.state, ImGuiKey_Tab);  // "Visa bara nya"
  f.ui.key(f.state, ImGuiKey_Tab);  // "Dolda (0)", closed
  f.ui.key(f.state, ImGuiKey_Tab);  // "Bevakningar (0)", closed
  f.ui.key(f.state, ImGuiKey_Tab);
  f.ui.type(f.state, "kock");
  EXPECT_EQ(f.state.filters.search_text, "kock");
}

TEST(Ui, KeysTypedIntoAFieldPressNothing) {
  Fixture f;
  f.ui.click(f.state, "side/search");
  f.ui.key(f.state, ImGuiKey_Tab);
  f.ui.key(f.state, ImGuiKey_Tab);
  f.ui.key(f.state, ImGuiKey_Tab);  // keyboard focus on the first row's box
  f.ui.click(f.state, "central/search");
  f.ui.type(f.state, "k");
  f.ui.key(f.state, ImGuiKey_Space);
  f.ui.type(f.state, " o");
  f.ui.key(f.state, ImGuiKey_Enter);
  EXPECT_EQ(f.state.filters.search_text, "k o");
  EXPECT_TRUE(f.state.settings.selected.empty());
  EXPECT_TRUE(f.saves.empty());
  EXPECT_EQ(f.ad_workers, 0);
  EXPECT_TRUE(f.opened.empty());
}

TEST(Ui, CountLinesAsDrawn) {
  Fixture f;
  EXPECT_TRUE(f.drew_text("Visar 3 av 3 hämtade annonser"));
  EXPECT_TRUE(f.drew_text("0 kommuner valda"));
  f.state.filters.search_text = "stockholm";
  f.ui.click(f.state, "side/municipalities/m3/name");  // the name ticks the row, as its box does
  EXPECT_EQ(f.state.settings.selected, IdSet{"m3"});
  EXPECT_EQ(f.saves.size(), 1u);
  EXPECT_EQ(f.ad_workers, 1);
  EXPECT_TRUE(f.drew_text("Visar 2 av 3 hämtade annonser"));
  EXPECT_TRUE(f.drew_text("1 kommuner valda"));
  EXPECT_FALSE(f.drew_text("0 kommuner valda"));
}

TEST(Ui, NewAdsWithTheSameCountReplaceFilterAndCities) {
  Fixture f;
  f.state.filters.search_text = "snickare";
  f.frames();
  EXPECT_TRUE(f.state.ads.view.shown.empty());
  f.state.fetch.loading = true;
  AdList other = {ad("7", "Snickare", "Bygg AB", "Kiruna"), ad("8", "Snickare", "Hus AB", "Luleå"),
                  ad("9", "Elektriker", "El AB", "Umeå")};
  AdIndex index = build_ad_index(other);
  f.state.sender.send(Ads{std::move(other), false, std::move(index), {}, {}, {}, {}, {}});
  f.frames();
  EXPECT_EQ(f.state.ads.view.shown, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_TRUE(f.drew_text("Visar 2 av 3 hämtade annonser"));
  f.ui.click(f.state, "side/city");
  f.frames();
  EXPECT_TRUE(f.ui.has("side/city/Kiruna"));
  EXPECT_TRUE(f.ui.has("side/city/Umeå"));
  EXPECT_FALSE(f.ui.has("side/city/Uppsala"));
  f.ui.click(f.state, "side/city/Luleå");
  f.frames();
  EXPECT_EQ(f.state.ads.view.shown, std::vector<std::uint32_t>{1});
}

TEST(Ui, DraggedWidthSurvivesANarrowWindow) {
  Fixture f;
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(200, 760);
  f.frames();
  EXPECT_LE(f.rect("side/edge").z, 200.0f);  // drawn within the window
  io.DisplaySize = ImVec2(1150, 760);
  f.frames();
  EXPECT_NEAR(f.rect("side/edge").z, 265.0f, 1.0f);  // the width the user had
}

/// True when some glyph drawn inside `r` has the colour `colour`.
bool drew_colour_in(ImU32 colour, const ImVec4& r) {
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if (v.col == colour && v.pos.x >= r.x && v.pos.x <= r.z && v.pos.y >= r.y && v.pos.y <= r.w)
        return true;
  return false;
}

TEST(Ui, UnreadableSettingsNoticeShowsExactlyWhileFlagged) {
  for (const float width : {1150.0f, 300.0f}) {
    Fixture f(width, 760);
    EXPECT_FALSE(f.ui.has("header/settings_notice"));
    EXPECT_FALSE(f.drew_text(NOTICE_SETTINGS_UNREADABLE));
    const float side_top = f.rect("side/edge").y;

    f.state.settings_unreadable = true;
    f.frames();
    ASSERT_TRUE(f.ui.has("header/settings_notice")) << width;
    EXPECT_TRUE(f.drew_text(NOTICE_SETTINGS_UNREADABLE));
    const ImVec4 notice = f.rect("header/settings_notice");
    EXPECT_GE(notice.y, f.rect("header/status").w) << width;  // under the status line
    EXPECT_LE(notice.z, width) << width;                      // wrapped, not cut off
    EXPECT_LE(notice.w, f.rect("side/edge").y) << width;      // the header grows to hold it
    EXPECT_GT(f.rect("side/edge").y, side_top) << width;
    EXPECT_TRUE(drew_colour_in(WARNING_TEXT, notice)) << width;

    f.state.settings_unreadable = false;
    f.frames();
    EXPECT_FALSE(f.ui.has("header/settings_notice")) << width;
    EXPECT_FALSE(f.drew_text(NOTICE_SETTINGS_UNREADABLE));
    EXPECT_EQ(f.rect("side/edge").y, side_top) << width;
  }
}

// The watched searches' file: damaged, its notice says so until a change moves it aside, and
// then that it was; unreadable, that nothing watched now outlives the run.
TEST(Ui, SearchesFileNoticeFollowsTheFile) {
  Fixture f;
  EXPECT_FALSE(f.ui.has("header/searches_notice"));
  set_watched_searches(f.state.watched, SavedSearchList{}, SearchesFile::damaged);
  f.frames();
  ASSERT_TRUE(f.ui.has("header/searches_notice"));
  EXPECT_TRUE(
      f.drew_text("Listan över bevakningar (searches.json) är skadad, så inget bevakas. "
                  "Filen sparas undan som searches.json.damaged när du ändrar en "
                  "bevakning."));
  EXPECT_TRUE(drew_colour_in(WARNING_TEXT, f.rect("header/searches_notice")));
  f.ui.click(f.state, "central/watch");
  f.frames();
  EXPECT_TRUE(f.drew_text(
      "Listan över bevakningar var skadad och har sparats undan som searches.json.damaged."));
  set_watched_searches(f.state.watched, SavedSearchList{}, SearchesFile::unreadable);
  f.frames();
  EXPECT_TRUE(
      f.drew_text("Listan över bevakningar kunde inte läsas och lämnas orörd. Det du "
                  "bevakar nu gäller bara tills Kvarnlo stängs. Starta om Kvarnlo för att "
                  "försöka igen."));
}

// The reminder's box on the count's row saves its change; a damaged preferences file is
// told of and moved aside by that save; an unreadable one is told of and never written.
TEST(Ui, ReminderBoxAndThePreferencesFilesNotice) {
  Fixture f;
  std::vector<Preferences> saved;
  f.state.env.save_preferences = [&](const Preferences& p) { saved.push_back(p); };
  EXPECT_FALSE(f.ui.has("header/preferences_notice"));
  set_preferences(f.state.preferences, {}, PreferencesFile::damaged);
  f.frames();
  ASSERT_TRUE(f.ui.has("header/preferences_notice"));
  EXPECT_TRUE(f.drew_text(
      "Inställningarna för ordning och påminnelser (preferences.json) är skadade och har ersatts "
      "med standardvalen. Filen sparas undan som preferences.json.damaged när du ändrar något."));
  EXPECT_TRUE(drew_colour_in(WARNING_TEXT, f.rect("header/preferences_notice")));
  f.ui.click(f.state, "central/deadline_remind");
  f.frames();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_FALSE(saved[0].deadline_reminder);
  EXPECT_TRUE(
      f.drew_text("Inställningarna för ordning och påminnelser var skadade och har sparats undan "
                  "som preferences.json.damaged."));
  set_preferences(f.state.preferences, {}, PreferencesFile::unreadable);
  f.frames();
  f.ui.click(f.state, "central/deadline_remind");
  f.frames();
  EXPECT_FALSE(f.state.preferences.record.deadline_reminder);
  EXPECT_EQ(saved.size(), 1u);
  EXPECT_TRUE(f.drew_text(NOTICE_PREFERENCES_UNREADABLE));
}

TEST(Ui, PlainLabelsWrapInNarrowPanels) {
  Fixture f(300, 760);
  f.state.settings.selected = {"m1", "m2"};
  f.drag_edge(-400);  // the side panel at its minimum
  ASSERT_NEAR(f.rect("side/edge").z, 96.0f, 1.0f);
  const float line = ImGui::GetTextLineHeight();
  for (const char* path : {"header/subtitle", "side/count", "central/count"}) {
    const ImVec4 r = f.rect(path);
    EXPECT_GT(r.w - r.y, 1.5f * line) << path;  // more than one line
  }
  EXPECT_LE(f.rect("header/subtitle").z, 300.0f);
  EXPECT_LE(f.rect("central/count").z, 300.0f);
}

TEST(AdFilters, Table) {
  const IdSet favorites = {"fav"};
  const JobAdTexts teacher = ad("a", "Lärare i svenska", "Uppsala kommun", "Stockholm,");
  const JobAdTexts ends = ad("b", "Lärare", "Uppsala kommun", "Stockholm-Arlanda");
  const JobAdTexts fav = ad("fav", "Kock", "", "STOCKHOLM");
  struct Case {
    const JobAdTexts& ad;
    const char* query;
    const char* city;
    bool favorites_only;
    bool shown;
  } cases[] = {
      {teacher, "LÄRARE", "", false, true},
      {ends, "lärare uppsala", "", false, true},
      {ends, "lärare, uppsala", "", false, false},
      {ends, "lärare,", "", false, true},
      {teacher, " ., ", "", false, true},
      {teacher, "2025", "", false, false},
      {teacher, "", "Stockholm", false, true},
      {fav, "", "Stockholm", false, true},
      {ends, "", "Stockholm", false, false},
      {teacher, "", "  ", false, false},
      {teacher, "", "", true, false},
      {fav, "kock", "stockholm", true, true},
      {fav, "kock  stockholm", "", false, true},  // an empty employer adds no extra blank
      {fav, "kock uppsala", "", false, false},
  };
  AdListView view;
  for (const auto& c : cases) {
    const std::string q = normalize_text(c.query);
    const AdList one = {c.ad};
    EXPECT_EQ(ad_matches_filters(one[0], q, c.city, c.favorites_only, favorites), c.shown)
        << c.query << " / " << c.city;
    // The cached path used for drawing gives the same answer.
    reset_ad_view(view, one, 1);
    filter_ads(view, one, q, c.city, c.favorites_only, favorites);
    EXPECT_EQ(view.shown.size() == 1, c.shown) << c.query << " / " << c.city;
  }
}

// The fast scan over all ads' texts gives exactly what the rule gives ad by ad.
TEST(AdFilters, ScanOverManyAdsMatchesTheRule) {
  std::vector<JobAdTexts> texts;
  for (int m = 0; m < 10; ++m)
    for (std::size_t i = 0; i < 300; ++i) {
      const auto g = testing::generated_ad("M" + std::to_string(m), i);
      texts.push_back(JobAdTexts{g.id, g.headline, g.employer, g.municipality, g.city,
                                 g.publication_date, g.webpage_url, g.occupation,
                                 g.occupation_field, g.working_hours_type, g.employment_type,
                                 g.application_deadline.substr(0, 10)});
    }
  const AdList ads(texts);
  const IdSet favorites = {texts[5].id, texts[700].id, texts[2999].id};
  AdListView view;
  reset_ad_view(view, ads, 1);
  for (const char* query : {"lärare", "a", "ab", "kommun m", "stockholm", "xyzzy", "ö", "e s",
                            "södertälje kommun", "0"}) {
    for (const char* city : {"", "Stockholm"}) {
      for (const bool only : {false, true}) {
        const std::string q = normalize_text(query);
        filter_ads(view, ads, q, city, only, favorites);
        std::vector<std::uint32_t> expected;
        for (std::size_t i = 0; i < ads.size(); ++i)
          if (ad_matches_filters(ads[i], q, city, only, favorites))
            expected.push_back(static_cast<std::uint32_t>(i));
        EXPECT_EQ(view.shown, expected) << query << " / " << city << " / " << only;
      }
    }
  }
}

TEST(CardTexts, PlaceLineAndPublication) {
  EXPECT_EQ(place_line(AdList{ad("1", "", "Acme", "Uppsala", "Uppsala")}[0]),
            "Acme  \u2022  Uppsala / Uppsala");
  EXPECT_EQ(place_line(JobAd{}), "  \u2022   / ");
  struct Case {
    const char* date;
    const char* shown;
  } cases[] = {
      {"2025-03-01T08:15:30", "2025-03-01 08:15"},
      {"2025-03-01T08:15:30+01:00", "2025-03-01 08:15"},
      {"2025-03-01", "2025-03-01"},
      {"", ""},
      {"tTT", "t  "},
      {"åååååååååååååååååå", "åååååååååååååååå"},
  };
  for (const auto& c : cases) EXPECT_EQ(publication_text(c.date), c.shown) << c.date;
}

std::chrono::system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  using namespace std::chrono;
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

TEST(AdFilters, SwedishTimeWhateverTheMachinesZone) {
  struct Case {
    std::chrono::system_clock::time_point at;
    const char* swedish;
  } cases[] = {
      {utc(2026, 12, 16, 11, 0, 0), "2026-12-16T12:00:00"},
      {utc(2026, 7, 1, 10, 0, 0), "2026-07-01T12:00:00"},
      {utc(2026, 3, 29, 0, 59, 59), "2026-03-29T01:59:59"},  // summer time starts
      {utc(2026, 3, 29, 1, 0, 0), "2026-03-29T03:00:00"},
      {utc(2026, 10, 25, 0, 59, 59), "2026-10-25T02:59:59"},  // and ends
      {utc(2026, 10, 25, 1, 0, 0), "2026-10-25T02:00:00"},
      {utc(2026, 12, 31, 23, 30, 0), "2027-01-01T00:30:00"},
  };
  const auto set_zone = [](const char* zone) {
#ifdef _WIN32
    _putenv_s("TZ", zone);
    _tzset();
#else
    if (*zone)
      ::setenv("TZ", zone, 1);
    else
      ::unsetenv("TZ");
    ::tzset();
#endif
  };
  for (const char* zone : {"UTC", "America/New_York", "Asia/Tokyo", "EST5EDT"}) {
    set_zone(zone);
    for (const auto& c : cases) EXPECT_EQ(swedish_time_text(c.at), c.swedish) << zone;
  }
  set_zone("");
}

// Every new filter alone and combined with the others, on ads that lack a value, and
// "Publicerad" on both sides of each limit; the fast filter agrees with the rule ad by ad.
TEST(AdFilters, LabelsAndPublishedTable) {
  const auto now = utc(2026, 12, 16, 11, 0, 0);  // 12:00 in Sweden
  const AdList ads = {
      termed("1", "Data/IT", "Heltid", "Vanlig anställning", "2026-12-16T11:00:00"),
      termed("2", "Pedagogik", "Deltid", "Vikariat", "2026-12-15T12:00:00"),  // a day ago
      termed("3", " data/IT", "", "Vikariat", "2026-12-15T11:59:59"),
      termed("4", "", "", "", ""),
      termed("5", "Pedagogik", "Heltid", "", "2026-12-13T12:00:00"),  // three days ago
      termed("6", "Data/IT", "heltid", "Vikariat", "2026-12-13T11:59:59"),
      termed("7", "Transport", "Deltid", "Vanlig anställning", "2026-12-09T12:00:00"),  // a week
      termed("8", "Transport", "Deltid", "Vanlig anställning", "2026-12-09T11:59:59"),
  };
  const IdSet favorites = {"2", "6"};
  struct Case {
    const char* field;
    const char* hours;
    const char* employment;
    Published published;
    bool favorites_only;
    bool new_only;
    const char* query;
    std::vector<std::uint32_t> shown;
  } cases[] = {
      {"", "", "", Published::any, false, false, "", {0, 1, 2, 3, 4, 5, 6, 7}},
      {"DATA/IT", "", "", Published::any, false, false, "", {0, 2, 5}},
      {"", "Heltid", "", Published::any, false, false, "", {0, 4, 5}},
      {"", "deltid", "", Published::any, false, false, "", {1, 6, 7}},
      {"", "", "Vikariat", Published::any, false, false, "", {1, 2, 5}},
      {"", "", "", Published::day, false, false, "", {0, 1}},
      {"", "", "", Published::three_days, false, false, "", {0, 1, 2, 4}},
      {"", "", "", Published::week, false, false, "", {0, 1, 2, 4, 5, 6}},
      {"Data/IT", "Heltid", "Vikariat", Published::any, false, false, "", {5}},
      {"Data/IT", "", "", Published::three_days, false, false, "", {0, 2}},
      {"", "Deltid", "", Published::any, true, false, "", {1}},
      {"", "", "", Published::week, false, true, "", {1, 5}},
      {"Pedagogik", "", "", Published::any, false, false, "uppsala", {1, 4}},
      {"Hälso- och sjukvård", "", "", Published::any, false, false, "", {}},
  };
  AdListView view;
  reset_ad_view(view, ads, 1);
  const IdSet marked = {"2", "6", "8"};
  refresh_marks(view, ads, marked, 1);
  for (const auto& c : cases) {
    const std::string since = published_cutoff(c.published, now);
    const std::string query = normalize_text(c.query);
    AdFilter filter;
    filter.normalized_query = query;
    filter.occupation_field = c.field;
    filter.working_hours_type = c.hours;
    filter.employment_type = c.employment;
    filter.published_since = since;
    filter.favorites_only = c.favorites_only;
    filter.new_only = c.new_only;
    filter_ads(view, ads, filter, favorites);
    EXPECT_EQ(view.shown, c.shown)
        << c.field << "/" << c.hours << "/" << c.employment << "/" << static_cast<int>(c.published);
    std::vector<std::uint32_t> by_rule;
    for (std::uint32_t i = 0; i < ads.size(); ++i)
      if (ad_matches_filters(ads[i], filter, favorites, marked.contains(std::string(ads[i].id()))))
        by_rule.push_back(i);
    EXPECT_EQ(by_rule, c.shown);
  }
  // The drop-downs' entries: one spelling per normal form, in Swedish order.
  EXPECT_EQ(view.index.occupation_fields.entries,
            (std::vector<std::string>{"Data/IT", "Pedagogik", "Transport"}));
  EXPECT_EQ(view.index.working_hours_types.entries, (std::vector<std::string>{"Deltid", "Heltid"}));
  EXPECT_EQ(view.index.employment_types.entries,
            (std::vector<std::string>{"Vanlig anställning", "Vikariat"}));
}

TEST(CardTexts, TermsLine) {
  struct Case {
    const char* occupation;
    const char* hours;
    const char* employment;
    const char* deadline;
    const char* line;
  } cases[] = {
      {"Kock", "Heltid", "Vikariat", "2027-01-31",
       "Kock  \u2022  Heltid  \u2022  Vikariat  \u2022  Sista ansökningsdag 2027-01-31"},
      {"", "Deltid", "", "2027-01-31", "Deltid  \u2022  Sista ansökningsdag 2027-01-31"},
      {"Kock", "", "", "", "Kock"},
      {"", "", "Vikariat", "not a date", "Vikariat"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    JobAdTexts a = ad("1", "h", "e", "c");
    a.occupation = c.occupation;
    a.working_hours_type = c.hours;
    a.employment_type = c.employment;
    a.application_deadline = c.deadline;
    EXPECT_EQ(terms_line(AdList{a}[0]), c.line) << c.line;
  }
  // The service's date-time keeps its date.
  JobAdTexts a = ad("1", "h", "e", "c");
  a.application_deadline = "2019-05-12T23:59:59";
  EXPECT_EQ(AdList{a}[0].application_deadline(), "2019-05-12");
}

TEST(CityList, TrimsDeduplicatesAndSortsSwedish) {
  std::vector<JobAdTexts> ads;
  for (const char* city : {"Stockholm", "STOCKHOLM", "Stockholm,", " Örebro ", "Upplands  Väsby",
                           "Upplands Väsby", "", "  ", "Åre", "Älmhult", "Umeå", "Västerås"})
    ads.push_back(ad("x", "", "", city));
  EXPECT_EQ(build_city_list(AdList(ads)),
            (std::vector<std::string>{"Stockholm", "Umeå", "Upplands  Väsby", "Västerås", "Åre",
                                      "Älmhult", "Örebro"}));
  EXPECT_TRUE(build_city_list({}).empty());
}

}  // namespace
}  // namespace kvarnlo
