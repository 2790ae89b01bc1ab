// The accessibility tree from real ImGui frames of the panels: roles, names, states and values
// as a screen reader gets them, the actions it asks for, and what is handed over when.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "app/applied_jobs.hpp"
#include "app/watched.hpp"
#include "headless_ui.hpp"
#include "ui/access_tree.hpp"

namespace kvarnlo {
namespace {

using testing::HeadlessUi;

JobAdTexts ad(std::string id, std::string headline, std::string employer, std::string city) {
  return JobAdTexts{std::move(id),   std::move(headline),   std::move(employer), "Uppsala",
                    std::move(city), "2025-03-01T08:15:30", "https://example/ad"};
}

struct Fixture {
  std::vector<Settings> saves;
  int workers = 0;
  AppState state;
  HeadlessUi ui;

  explicit Fixture(std::size_t municipalities = 4, bool listening = true) {
    AppEnv env;
    env.fetch_municipalities = [](std::optional<ServiceRefusal>&) {
      return Result<std::vector<Municipality>>(fail("x"));
    };
    env.search_ads = [](const std::vector<std::string>&, const SearchProgress&) {
      return Result<AdSearch>(AdSearch{});
    };
    env.save_settings = [this](const Settings& s) { saves.push_back(s); };
    env.show_notification = [](std::string, std::string) {};
    env.open_url = [](const std::string&) {};
    env.now = [] { return MonoTime(0); };
    env.time_of_day = [] { return std::string("09:00"); };
    env.spawn = [this](std::function<void()>) {
      ++workers;
      return true;
    };
    state = make_app_state(std::move(env), Settings{});
    const char* names[] = {"Stockholm", "Uppsala", "Östersund", "Upplands Väsby"};
    for (std::size_t i = 0; i < municipalities; ++i)
      state.catalogue.list.push_back(
          {"m" + std::to_string(i + 1), i < 4 ? names[i] : "Kommun " + std::to_string(i + 1)});
    replace_ads(state, {ad("1", "Lärare i svenska", "Uppsala kommun", "Uppsala"),
                        ad("2", "Sjuksköterska", "Region Stockholm", "STOCKHOLM"),
                        ad("3", "Kock", "", "")});
    ui.memory().access.always = listening;
    frames(3);
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) ui.frame(state);
  }
  const AccessTree& tree() { return ui.memory().access.last; }
  const AccessNode* node(AccessRole role, std::string_view name) {
    for (const AccessNode& n : tree().nodes)
      if (n.role == role && n.name == name) return &n;
    return nullptr;
  }
  /// Asks for an action on the node as the bridge would, then lets the frames run.
  void request(AccessRole role, std::string_view name, AccessActionKind kind, int frames = 4) {
    const AccessNode* n = node(role, name);
    ASSERT_NE(n, nullptr) << name;
    ui.memory().access.injected.push_back(AccessRequest{n->id, kind});
    this->frames(frames);
  }
  std::vector<std::string> children(const AccessNode& n) {
    std::vector<std::string> names;
    for (const std::int32_t c : n.children)
      names.push_back(tree().nodes[static_cast<std::size_t>(c)].name);
    return names;
  }
};

TEST(AccessTree, CardWithoutAMunicipalityEndsItsPlaceAtTheCity) {
  Fixture f;
  JobAdTexts no_municipality = ad("4", "Vaktmästare", "Fastighets AB", "Knivsta");
  no_municipality.municipality.clear();
  replace_ads(f.state, {no_municipality});
  f.frames(3);
  const auto card =
      std::find_if(f.tree().nodes.begin(), f.tree().nodes.end(),
                   [](const AccessNode& n) { return n.role == AccessRole::list_item; });
  ASSERT_NE(card, f.tree().nodes.end());
  EXPECT_EQ(card->name, "Vaktmästare, Fastighets AB, Knivsta, Publicerad: 2025-03-01 08:15");
}

TEST(AccessTree, ANewCardSaysNyFirst) {
  // The badge is drawn, not read: only the name tells a screen reader that the ad is new, on the
  // card and on its first button, which Tab reaches.
  Fixture f;
  f.state.ads.marks = {"2"};
  ++f.state.ads.marks_version;
  f.frames(3);
  const std::string details =
      ", Region Stockholm, STOCKHOLM / Uppsala, Publicerad: 2025-03-01 08:15";
  EXPECT_NE(f.node(AccessRole::list_item, "Ny, Sjuksköterska" + details), nullptr);
  const AccessNode* open = f.node(AccessRole::push_button, "Öppna annons: Sjuksköterska");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->description, "Ny, Sjuksköterska" + details);
  // An ad that is not new says nothing of the kind.
  EXPECT_NE(f.node(AccessRole::list_item, "Kock, Uppsala, Publicerad: 2025-03-01 08:15"), nullptr);
  EXPECT_EQ(f.node(AccessRole::push_button, "Öppna annons: Kock")->description,
            "Kock, Uppsala, Publicerad: 2025-03-01 08:15");
}

TEST(AccessTree, ACardNamesItsLastDayWhereItIsDrawn) {
  // A near last day is a badge before the headline, a passed one a line after the terms.
  using namespace std::chrono;
  Fixture f;
  f.state.env.wall_clock = [] { return sys_days{2026y / 12 / 20} + 8h; };  // 09:00 in Sweden
  const auto due = [](JobAdTexts a, const char* deadline) {
    a.application_deadline = deadline;
    return a;
  };
  replace_ads(f.state,
              {due(ad("1", "Lärare i svenska", "Uppsala kommun", "Uppsala"), "2026-12-21"),
               due(ad("2", "Sjuksköterska", "Region Stockholm", "STOCKHOLM"), "2026-12-19"),
               due(ad("3", "Kock", "", ""), "2026-12-24")});
  f.frames(3);
  const std::string published = "Publicerad: 2025-03-01 08:15, Sista ansökningsdag ";
  EXPECT_NE(f.node(AccessRole::list_item,
                   "Sista dag i morgon, Lärare i svenska, Uppsala kommun, "
                   "Uppsala / Uppsala, " +
                       published + "2026-12-21"),
            nullptr);
  EXPECT_NE(f.node(AccessRole::list_item, "Sjuksköterska, Region Stockholm, STOCKHOLM / Uppsala, " +
                                              published +
                                              "2026-12-19, Sista ansökningsdagen har passerat"),
            nullptr);
  EXPECT_NE(f.node(AccessRole::list_item, "Kock, Uppsala, " + published + "2026-12-24"), nullptr);
  EXPECT_EQ(f.node(AccessRole::push_button, "Öppna annons: Lärare i svenska")
                ->description.find("Sista dag i morgon, "),
            0u);
}

TEST(AccessTree, EveryControlHasItsRoleNameAndState) {
  Fixture f;
  const AccessTree& t = f.tree();
  ASSERT_FALSE(t.nodes.empty());
  EXPECT_EQ(t.nodes[0].role, AccessRole::window);
  EXPECT_EQ(t.nodes[0].name, "Kvarnlo");
  for (std::size_t i = 1; i < t.nodes.size(); ++i) {  // parents and children agree
    const AccessNode& n = t.nodes[i];
    ASSERT_GE(n.parent, 0);
    const auto& siblings = t.nodes[static_cast<std::size_t>(n.parent)].children;
    EXPECT_NE(std::find(siblings.begin(), siblings.end(), static_cast<std::int32_t>(i)),
              siblings.end());
  }

  struct Case {
    AccessRole role;
    const char* name;
    std::uint16_t has, lacks;
  };
  const Case cases[] = {
      {AccessRole::heading, "Kvarnlo", 0, ACCESS_FOCUSABLE},
      {AccessRole::push_button, "Uppdatera", ACCESS_DISABLED, ACCESS_FOCUSABLE},  // none ticked
      {AccessRole::check_box, "Kontrollera nya jobb var 30:e minut",
       ACCESS_CHECKABLE | ACCESS_FOCUSABLE, ACCESS_CHECKED},
      {AccessRole::check_box, "Starta när jag loggar in", ACCESS_CHECKABLE | ACCESS_FOCUSABLE,
       ACCESS_CHECKED},
      {AccessRole::push_button, "Spara inställningar", ACCESS_FOCUSABLE, ACCESS_DISABLED},
      {AccessRole::status, "Laddar kommuner ...", 0, ACCESS_FOCUSABLE},
      {AccessRole::heading, "Kommuner", 0, 0},
      {AccessRole::text_field, "Sök bland Sveriges 290 kommuner", ACCESS_FOCUSABLE, 0},
      {AccessRole::push_button, "Rensa val", ACCESS_FOCUSABLE, 0},
      {AccessRole::push_button, "Hämta kommuner igen", ACCESS_FOCUSABLE, 0},
      {AccessRole::check_box, "Östersund", ACCESS_CHECKABLE | ACCESS_FOCUSABLE, ACCESS_CHECKED},
      {AccessRole::label, "0 kommuner valda", 0, 0},
      {AccessRole::combo_box, "Ort", ACCESS_EXPANDABLE | ACCESS_FOCUSABLE, ACCESS_EXPANDED},
      {AccessRole::check_box, "Visa bara favoriter", ACCESS_CHECKABLE, ACCESS_CHECKED},
      {AccessRole::push_button, "Dolda (0)", ACCESS_EXPANDABLE | ACCESS_FOCUSABLE, ACCESS_EXPANDED},
      {AccessRole::text_field, "Sök", ACCESS_FOCUSABLE, 0},
      {AccessRole::label, "Visar 3 av 3 hämtade annonser", 0, 0},
      {AccessRole::list_item,
       "Lärare i svenska, Uppsala kommun, Uppsala / Uppsala, Publicerad: "
       "2025-03-01 08:15",
       0, ACCESS_FOCUSABLE},
      {AccessRole::list_item, "Kock, Uppsala, Publicerad: 2025-03-01 08:15", 0, 0},
      {AccessRole::push_button, "Favorit: Sjuksköterska", ACCESS_FOCUSABLE, 0},
  };
  for (const Case& c : cases) {
    const AccessNode* n = f.node(c.role, c.name);
    ASSERT_NE(n, nullptr) << c.name;
    EXPECT_EQ(n->states & c.has, c.has) << c.name;
    EXPECT_EQ(n->states & c.lacks, 0) << c.name;
    EXPECT_GT(n->width, 0) << c.name;
    EXPECT_GT(n->height, 0) << c.name;
  }
  EXPECT_EQ(f.node(AccessRole::combo_box, "Ort")->value, "Alla orter");
  const AccessNode* rows = f.node(AccessRole::list, "Kommuner");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(f.children(*rows),
            (std::vector<std::string>{"Stockholm", "Uppsala", "Östersund", "Upplands Väsby"}));
  const AccessNode* cards = f.node(AccessRole::list, "Visar 3 av 3 hämtade annonser");
  ASSERT_NE(cards, nullptr);
  ASSERT_EQ(cards->children.size(), 3u);
  const AccessNode& card = f.tree().nodes[static_cast<std::size_t>(cards->children[1])];
  EXPECT_EQ(
      f.children(card),
      (std::vector<std::string>{
          "Sjuksköterska", "Region Stockholm  \xE2\x80\xA2  STOCKHOLM / Uppsala",
          "Publicerad: 2025-03-01 08:15", "Öppna annons: Sjuksköterska", "Favorit: Sjuksköterska",
          "Dölj arbetsgivare: Region Stockholm", "Jag har sökt: Sjuksköterska"}));

  // States follow the program: a tick, the switch, a typed search, an enabled refresh.
  f.state.settings.selected = {"m3"};
  f.state.settings.notify = true;
  f.state.logon.start_at_logon = true;
  f.state.filters.municipality_search = "öster";
  f.frames();
  EXPECT_TRUE(f.node(AccessRole::check_box, "Östersund")->states & ACCESS_CHECKED);
  EXPECT_EQ(f.children(*f.node(AccessRole::list, "Kommuner")),
            std::vector<std::string>{"Östersund"});
  EXPECT_TRUE(f.node(AccessRole::check_box, "Kontrollera nya jobb var 30:e minut")->states &
              ACCESS_CHECKED);
  EXPECT_TRUE(f.node(AccessRole::check_box, "Starta när jag loggar in")->states & ACCESS_CHECKED);
  EXPECT_EQ(f.node(AccessRole::text_field, "Sök bland Sveriges 290 kommuner")->value, "öster");
  EXPECT_FALSE(f.node(AccessRole::push_button, "Uppdatera")->states & ACCESS_DISABLED);
}

TEST(AccessTree, ActionsPressToggleAndFocusAsAClickWould) {
  Fixture f;
  f.request(AccessRole::check_box, "Uppsala", AccessActionKind::toggle);
  EXPECT_EQ(f.state.settings.selected, IdSet{"m2"});
  EXPECT_EQ(f.saves.size(), 1u);
  EXPECT_EQ(f.workers, 1);  // the ad fetch
  EXPECT_TRUE(f.node(AccessRole::check_box, "Uppsala")->states & ACCESS_FOCUSED);
  EXPECT_EQ(f.tree().nodes[static_cast<std::size_t>(f.tree().focus)].name, "Uppsala");

  f.request(AccessRole::push_button, "Favorit: Kock", AccessActionKind::press);
  EXPECT_EQ(f.state.settings.favorites, IdSet{"3"});
  EXPECT_EQ(f.saves.size(), 2u);
  EXPECT_NE(f.node(AccessRole::push_button, "Ta bort favorit: Kock"), nullptr);

  // A greyed-out button and an action a node does not offer do nothing.
  f.request(AccessRole::push_button, "Uppdatera", AccessActionKind::press);  // fetch running
  f.request(AccessRole::label, "Visar 3 av 3 hämtade annonser", AccessActionKind::press);
  EXPECT_EQ(f.workers, 1);
  EXPECT_EQ(f.saves.size(), 2u);

  // The drop-down opens, and an entry in it is chosen.
  f.request(AccessRole::combo_box, "Ort", AccessActionKind::press);
  EXPECT_TRUE(f.node(AccessRole::combo_box, "Ort")->states & ACCESS_EXPANDED);
  ASSERT_NE(f.node(AccessRole::list_item, "STOCKHOLM"), nullptr);
  EXPECT_TRUE(f.node(AccessRole::list_item, "Alla orter")->states & ACCESS_SELECTED);
  f.request(AccessRole::list_item, "STOCKHOLM", AccessActionKind::press);
  EXPECT_EQ(f.state.filters.city, "STOCKHOLM");
  EXPECT_FALSE(f.node(AccessRole::combo_box, "Ort")->states & ACCESS_EXPANDED);
  EXPECT_EQ(f.node(AccessRole::combo_box, "Ort")->value, "STOCKHOLM");

  // Focus alone moves the focus and presses nothing; into a text field it starts editing.
  f.request(AccessRole::check_box, "Visa bara favoriter", AccessActionKind::focus);
  EXPECT_FALSE(f.state.filters.favorites_only);
  EXPECT_TRUE(f.node(AccessRole::check_box, "Visa bara favoriter")->states & ACCESS_FOCUSED);
  f.request(AccessRole::text_field, "Sök", AccessActionKind::focus);
  f.ui.type(f.state, "kock");
  f.frames();
  EXPECT_EQ(f.state.filters.search_text, "kock");
  EXPECT_EQ(f.node(AccessRole::text_field, "Sök")->value, "kock");
}

// Buttons are heard as what they do: the report's mark and its undo as the caption changes, and
// the search row's watch button by its whole caption.
TEST(AccessTree, ButtonsAreNamedForWhatTheyDo) {
  using namespace std::chrono;
  Fixture f;
  f.state.env.wall_clock = [] { return sys_days{2026y / 12 / 5} + 10h; };  // November is due
  LoadedApplications loaded;
  Application e;
  e.headline = "Kock";
  e.employer = "Krog AB";
  e.applied = "2026-11-20";
  loaded.log.entries.push_back(std::make_shared<const Application>(e));
  set_applications(f.state.applied, std::move(loaded));
  f.state.applied.shown = true;
  f.frames(3);
  EXPECT_EQ(f.node(AccessRole::push_button, "Ångra rapporterad"), nullptr);
  f.request(AccessRole::push_button, "Markera som rapporterad", AccessActionKind::press);
  EXPECT_EQ(reported_on(f.state.applied.log, "2026-11"), "2026-12-05");
  EXPECT_EQ(f.node(AccessRole::push_button, "Markera som rapporterad"), nullptr);
  f.request(AccessRole::push_button, "Ångra rapporterad", AccessActionKind::press);
  EXPECT_TRUE(reported_on(f.state.applied.log, "2026-11").empty());
  EXPECT_NE(f.node(AccessRole::push_button, "Markera som rapporterad"), nullptr);

  f.state.applied.shown = false;
  f.frames(3);
  f.request(AccessRole::push_button, "Bevaka den här sökningen", AccessActionKind::press);
  ASSERT_EQ(f.state.watched.list->size(), 1u);
  EXPECT_EQ(f.state.watched.list->front().name, "Alla annonser");
}

TEST(AccessTree, RowsOutOfViewAreListedAndTickedAfterScrolling) {
  Fixture f(290);
  const AccessNode* rows = f.node(AccessRole::list, "Kommuner");
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->children.size(), 290u);
  const AccessNode* last = f.node(AccessRole::check_box, "Kommun 290");
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(last->states & ACCESS_OFFSCREEN);
  EXPECT_FALSE(f.node(AccessRole::check_box, "Stockholm")->states & ACCESS_OFFSCREEN);
  f.request(AccessRole::check_box, "Kommun 290", AccessActionKind::toggle, 5);
  EXPECT_EQ(f.state.settings.selected, IdSet{"m290"});
  EXPECT_EQ(f.workers, 1);
  last = f.node(AccessRole::check_box, "Kommun 290");
  EXPECT_EQ(last->states & (ACCESS_OFFSCREEN | ACCESS_CHECKED | ACCESS_FOCUSED),
            ACCESS_CHECKED | ACCESS_FOCUSED);
  EXPECT_TRUE(f.node(AccessRole::check_box, "Stockholm")->states & ACCESS_OFFSCREEN);
}

TEST(AccessTree, HandedOverOnlyWhenChangedAndNothingBuiltWithoutAListener) {
  {
    Fixture quiet(4, false);
    EXPECT_TRUE(quiet.tree().nodes.empty());
    EXPECT_EQ(quiet.ui.memory().access.published, 0u);
  }

  Fixture f;
  const std::uint64_t first = f.ui.memory().access.published;
  EXPECT_GE(first, 1u);
  f.frames(5);
  EXPECT_EQ(f.ui.memory().access.published, first);
  f.state.filters.search_text = "kock";
  f.frames();
  EXPECT_EQ(f.ui.memory().access.published, first + 1);
  EXPECT_EQ(f.node(AccessRole::list, "Visar 1 av 3 hämtade annonser")->children.size(), 1u);
}

TEST(AccessTree, ChangedStatusIsAnnouncedOnce) {
  Fixture f;
  EXPECT_TRUE(f.ui.memory().access.announced.empty());  // the status found at first is not news
  f.state.settings.selected = {"m1"};
  f.frames();
  f.request(AccessRole::push_button, "Uppdatera", AccessActionKind::press);
  f.frames(3);
  EXPECT_EQ(f.ui.memory().access.announced, std::vector<std::string>{"Hämtar annonser ..."});
  EXPECT_NE(f.node(AccessRole::status, "Hämtar annonser ..."), nullptr);
}

TEST(AccessTree, FetchStepsAreShownButOnlyStartAndEndAnnounced) {
  Fixture f;
  f.state.settings.selected = {"m1", "m2", "m3"};
  start_ad_fetch(f.state, false);
  f.frames();
  for (std::size_t done = 1; done <= 3; ++done) {
    f.state.sender.send(AdProgress{done, 3});
    f.frames();
    const std::string step = "Hämtar annonser ... " + std::to_string(done) + " av 3 kommuner";
    EXPECT_NE(f.node(AccessRole::status, step), nullptr) << step;
  }
  // Two municipalities failed: the count in the status, names and errors in its description
  // and in the hover text.
  f.state.sender.send(
      make_ads_message(AdSearch{AdList{ad("9", "Kock", "Krogen", "Uppsala")},
                                {{"m2", "Could not connect"}, {"m3", "ogiltigt API-svar"}}},
                       false, {}, {}, {"m1", "m2", "m3"}));
  f.frames();
  const std::string end =
      "1 annonser hämtade. Senast uppdaterad 09:00. 2 av 3 kommuner kunde inte hämtas.";
  EXPECT_EQ(f.ui.memory().access.announced, (std::vector<std::string>{"Hämtar annonser ...", end}));
  const AccessNode* status = f.node(AccessRole::status, end);
  ASSERT_NE(status, nullptr);
  const std::string detail = "Uppsala: Could not connect\nÖstersund: ogiltigt API-svar";
  EXPECT_EQ(status->description, detail);

  const ImVec4 at = f.ui.probe().items.at("header/status");
  f.ui.scroll_wheel(f.state, (at.x + at.z) / 2, (at.y + at.w) / 2, 0);
  const auto& texts = f.ui.probe().texts;
  EXPECT_NE(std::find(texts.begin(), texts.end(), detail), texts.end());
  // A later status has no detail.
  f.state.status.text = "Välj minst en kommun";
  f.frames();
  EXPECT_EQ(f.node(AccessRole::status, "Välj minst en kommun")->description, "");
}

TEST(AccessTree, UnreadableSettingsNoticeIsAStatusAnnouncedOnce) {
  {
    Fixture f;
    EXPECT_EQ(f.node(AccessRole::status, NOTICE_SETTINGS_UNREADABLE), nullptr);
    f.state.settings_unreadable = true;
    f.frames(5);
    const AccessNode* notice = f.node(AccessRole::status, NOTICE_SETTINGS_UNREADABLE);
    ASSERT_NE(notice, nullptr);
    EXPECT_GT(notice->height, 0);
    EXPECT_EQ(f.ui.memory().access.announced, std::vector<std::string>{NOTICE_SETTINGS_UNREADABLE});
  }
  // A screen reader that starts listening later hears it in its first tree, status and all.
  Fixture late(4, false);
  late.state.settings_unreadable = true;
  late.frames();
  late.ui.memory().access.always = true;
  late.frames(5);
  EXPECT_NE(late.node(AccessRole::status, NOTICE_SETTINGS_UNREADABLE), nullptr);
  EXPECT_NE(late.node(AccessRole::status, "Laddar kommuner ..."), nullptr);
  EXPECT_EQ(late.ui.memory().access.announced,
            std::vector<std::string>{NOTICE_SETTINGS_UNREADABLE});
}

}  // namespace
}  // namespace kvarnlo
