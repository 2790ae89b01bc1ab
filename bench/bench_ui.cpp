// Frame cost with 87,000 ads, headless: empty query, a query, every filter, a side-panel drag, the
// frame that applies a new ad list, a query with a long hidden list, 20 watched searches and the
// list's order, the newcomer's boxes; beside the time to read the same texts once.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "ad_generator.hpp"
#include "app/ad_view.hpp"
#include "app/preferences_part.hpp"
#include "app/watched.hpp"
#include "bench_common.hpp"
#include "catalogue/text_keys.hpp"
#include "headless_ui.hpp"
#include "platform/memory.hpp"
#include "search/search_ads.hpp"
#include "watch/watch.hpp"

using namespace kvarnlo;

/// 290 municipalities' worth of generated ads, merged and ordered as the search delivers them.
AdList make_ads(std::size_t count) {
  AdMerge merged = make_ad_merge(290);
  for (std::size_t m = 0; merged.ads.size() < count; ++m) {
    std::string municipality = "M";
    municipality += std::to_string(m);  // not "M" + ..., which trips a GCC 12 false warning
    for (std::size_t i = 0; i < 300; ++i) {
      auto g = testing::generated_ad(municipality, i);
      // The facts as the page's reader finds them in the generated hit.
      const std::uint8_t facts =
          pack_facts(!g.requirements_missing && !g.experience_required,
                     !g.requirements_missing && !g.driving_license_required,
                     g.in_english ? AdLanguage::english : AdLanguage::swedish);
      merge_ad(merged,
               JobAdTexts{g.id, g.headline, g.employer, g.municipality, g.city, g.publication_date,
                          g.webpage_url, g.occupation, g.occupation_field, g.working_hours_type,
                          g.employment_type, g.application_deadline.substr(0, 10), facts});
    }
  }
  auto ads = sorted_ads(std::move(merged));
  ads.records().resize(count);
  return ads;
}

int main() {
  return_large_blocks_to_system();  // as the program does first thing
  char folder[] = "/tmp/kvarnlo-bench-ui-XXXXXX";
  const std::string config = ::mkdtemp(folder);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const AdList ads = make_ads(87000);
  // A second list with other ids, so that every new list changes the seen set.
  std::vector<JobAdTexts> reversed;
  for (auto ad = ads.records().rbegin(); ad != ads.records().rend(); ++ad) {
    reversed.push_back(texts_of(*ad));
    reversed.back().id += "9";
  }
  const AdList other(reversed);
  reversed = {};
  AppEnv env = default_env({"http://127.0.0.1:1", "http://127.0.0.1:1", "https://pb"});
  env.keep_ads = nullptr;  // the user's own cache stays out of it
  env.spawn = [](std::function<void()>) { return true; };
  AppState state = make_app_state(env, Settings{});
  testing::HeadlessUi ui;
  auto frames = [&](int n, auto&& before) {
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
      before(i);
      const auto t0 = std::chrono::steady_clock::now();
      ui.frame(state);
      times.push_back(bench::ms_since(t0));
    }
    return times;
  };

  // (d) the frame that applies a new list: the message handling (seen tracking, the save point,
  // replacing the list) and drawing, with the real settings writer and freeing thread.
  std::vector<double> apply, handling, drawing;
  for (int i = 0; i < 15; ++i) {
    const AdList& list = i % 2 ? ads : other;
    // As the ad worker sends it: the list with its index and its merge into the seen set.
    state.sender.send(make_ads_message(
        list, i % 3 == 0, state.settings.seen.share(),
        {state.ads.marks.share(), state.settings.initialized, state.ads.marks_version}));
    if (i % 4 == 0) state.settings.initialized = false;
    auto t0 = std::chrono::steady_clock::now();
    apply_worker_results(state);
    handling.push_back(bench::ms_since(t0));
    const auto t1 = std::chrono::steady_clock::now();
    ui.frame(state);
    drawing.push_back(bench::ms_since(t1));
    apply.push_back(bench::ms_since(t0));
    for (int f = 0; f < 10; ++f) {  // ordinary frames while the old list is freed elsewhere
      ui.frame(state);
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
  }
  const auto empty = frames(60, [](int) {});
  state.filters.search_text = "lärare";
  const auto query = frames(60, [](int) {});
  // (f) every filter set, with a query: the shown list is small, every test runs on every ad.
  state.filters.search_text = "lärare";
  state.filters.city = state.ads.view.index.cities.front();
  state.filters.occupation_field = "Pedagogik";
  state.filters.working_hours = "Heltid";
  state.filters.employment = "Vanlig anställning";
  state.filters.published = Published::week;
  state.filters.favorites_only = false;
  const auto all_filters = frames(60, [](int) {});
  // The same filters but the city, which would leave almost nothing to draw.
  state.filters.city.clear();
  const auto all_but_city = frames(60, [](int) {});
  state.filters.occupation_field.clear();
  state.filters.working_hours.clear();
  state.filters.employment.clear();
  state.filters.published = Published::any;
  state.filters.search_text.clear();
  // (k) The newcomer's boxes: all three ticked; one ticked and unticked in turn, each frame the
  // one that follows a click; and the filter alone with all three.
  state.preferences.record.newcomer = {true, true, true};
  const auto newcomer_all = frames(60, [](int) {});
  const std::size_t newcomer_shown = state.ads.view.shown.size();
  std::vector<double> newcomer_filter;
  {
    AdFilter filter;
    filter.no_experience = filter.no_driving_licence = filter.in_english = true;
    for (int i = 0; i < 60; ++i) {
      const auto t = std::chrono::steady_clock::now();
      filter_ads(state.ads.view, state.ads.list, filter, state.settings.favorites);
      newcomer_filter.push_back(bench::ms_since(t));
    }
  }
  state.preferences.record.newcomer = {};
  ui.frame(state);
  const auto newcomer_ticking =
      frames(60, [&](int i) { state.preferences.record.newcomer.no_experience = i % 2 == 0; });
  state.preferences.record.newcomer = {};
  ImGuiIO& io = ImGui::GetIO();
  const auto edge = ui.probe().items.at("side/edge");
  io.MousePos = ImVec2((edge.x + edge.z) / 2, 400);
  ui.frame(state);
  io.MouseDown[0] = true;
  const auto drag = frames(60, [&](int i) { io.MousePos.x += (i % 20 < 10) ? 3.0f : -3.0f; });
  io.MouseDown[0] = false;

  // (g) 100 hidden employers and 20 hidden words, with a query: hiding is worked out when the
  // list changes, so frames pay only a look at each ad's mark. Beside it, that working out.
  HiddenList hidden;
  hidden.employers = {"Bemanningsbolaget Öst", "Café Ström HB"};
  for (int i = 0; hidden.employers.size() < 100; ++i)
    hidden.employers.push_back("Bemanning " + std::to_string(i) + " AB");
  hidden.words = {"Säljare", "telefonförsäljning", "truckförare"};
  for (int i = 0; hidden.words.size() < 20; ++i) hidden.words.push_back("ord" + std::to_string(i));
  set_hidden_list(state.hidden, hidden);
  std::vector<double> working_out;
  for (int i = 0; i < 3; ++i) {
    const auto t = std::chrono::steady_clock::now();
    const HiddenMask mask = hidden_mask(state.ads.list, *state.hidden.keys);
    working_out.push_back(bench::ms_since(t));
  }
  state.filters.search_text = "lärare";
  ui.frame(state);
  const auto hiding_query = frames(60, [](int) {});
  const std::size_t hiding_shown = state.ads.view.shown.size();
  state.filters.search_text.clear();
  ui.frame(state);
  const auto hiding_empty = frames(60, [](int) {});
  set_hidden_list(state.hidden, {});

  // (h) 20 watched searches with "Bevakningar" open: the counts cost a frame only a look at their
  // versions; after a change (an ad opened, a search added) they are counted once, and matching
  // all 20 runs on the ad worker with each new list.
  SavedSearchList watched;
  const char* words[] = {"lärare",     "sjuksköterska",  "kock",     "säljare",
                         "utvecklare", "undersköterska", "chaufför", "ekonom",
                         "elektriker", "förskollärare"};
  for (const char* word : words) {
    SavedSearch s{"", word, "", "", "", ""};
    s.name = search_name(s);
    watched.push_back(s);
    s.working_hours_type = "Heltid";
    s.employment_type = "Vanlig anställning";
    s.name = search_name(s);
    watched.push_back(s);
  }
  set_watched_searches(state.watched, watched);
  state.watched.reveal = true;
  ui.frame(state);
  std::vector<double> counts_steady, recount, matching;
  const auto watched_open = frames(60, [&](int) {
    const auto t = std::chrono::steady_clock::now();
    refresh_watch(state.watched, state.ads);
    counts_steady.push_back(bench::ms_since(t));
  });
  // 300 new ads, opened one after another.
  IdSet marks;
  for (std::size_t i = 0; i < 300; ++i) marks.emplace(state.ads.list[i * 250].id());
  state.ads.marks = SharedIdSet(std::make_shared<IdSet>(std::move(marks)));
  ++state.ads.marks_version;
  ui.frame(state);
  std::vector<double> opened;
  for (std::size_t i = 0; i < 30; ++i) {
    clear_new_mark(state.ads, i * 250);
    const auto t = std::chrono::steady_clock::now();
    refresh_watch(state.watched, state.ads);
    opened.push_back(bench::ms_since(t));
  }
  // A search added: its ads matched once on this thread, then every search counted again.
  for (std::size_t i = 0; i < 5; ++i) {
    state.filters.search_text = "ord" + std::to_string(i);
    remove_watched_search(state, 0);
    auto t = std::chrono::steady_clock::now();
    watch_current_search(state);
    refresh_watch(state.watched, state.ads);
    recount.push_back(bench::ms_since(t));
  }
  state.filters.search_text.clear();
  for (int i = 0; i < 3; ++i) {
    const auto t = std::chrono::steady_clock::now();
    const WatchMatches m = match_watched(state.ads.view.index, watched);
    matching.push_back(bench::ms_since(t));
  }
  set_watched_searches(state.watched, {});
  ui.frame(state);
  const auto watched_none = frames(60, [](int) {});

  // (e) With a screen reader listening: the same frames, building the accessibility tree and
  // comparing it with the last; the tree holds every municipality but only the cards in view.
  // Beside it, what holding every shown ad would take instead: its card node and the card's five
  // children (headline, place, publication, two buttons), built once.
  state.catalogue.list.clear();
  for (int m = 0; m < 290; ++m)
    state.catalogue.list.push_back({"id" + std::to_string(m), "Kommun " + std::to_string(m)});
  ui.frame(state);
  const auto quiet = frames(60, [](int) {});
  ui.memory().access.always = true;
  ui.frame(state);
  const auto listening = frames(60, [](int) {});
  state.filters.search_text = "lärare";
  const auto listening_query = frames(60, [](int) {});
  state.filters.search_text.clear();
  ui.frame(state);
  const std::size_t tree_nodes = ui.memory().access.last.nodes.size();
  ui.memory().access.always = false;
  std::vector<double> every_ad;
  std::size_t every_ad_nodes = 0;
  for (int round = 0; round < 3; ++round) {
    const auto t = std::chrono::steady_clock::now();
    AccessTree all;
    all.nodes.reserve(state.ads.view.shown.size() * 6);
    for (const std::uint32_t i : state.ads.view.shown) {
      const JobAd& a = state.ads.list[i];
      const std::string published = publication_text(a.publication_date());
      const std::string headline(a.headline());
      AccessNode card;
      card.role = AccessRole::list_item;
      card.name = headline + ", " + std::string(a.employer()) + ", " + std::string(a.city()) +
                  " / " + std::string(a.municipality()) + ", Publicerad: " + published;
      const auto at = static_cast<std::int32_t>(all.nodes.size());
      all.nodes.push_back(std::move(card));
      for (std::string text : {headline, place_line(a), "Publicerad: " + published,
                               "Öppna annons: " + headline, "Favorit: " + headline}) {
        AccessNode child;
        child.name = std::move(text);
        child.parent = at;
        all.nodes[static_cast<std::size_t>(at)].children.push_back(
            static_cast<std::int32_t>(all.nodes.size()));
        all.nodes.push_back(std::move(child));
      }
    }
    every_ad_nodes = all.nodes.size();
    every_ad.push_back(bench::ms_since(t));
  }

  // (j) Each language in turn, with 290 municipalities: the same frames, quiet and with a screen
  // reader listening, and the frame right after a switch, which looks every text up once.
  struct LanguageFrames {
    std::vector<double> empty, query, listening, switched;
  };
  std::array<LanguageFrames, 2> by_language;
  // One frame first, so that the switch's frame carries nothing left from the tree built above
  // (its hundreds of megabytes just freed cost the next frame some 27 ms in any language).
  ui.frame(state);
  for (int round = 0; round < 6; ++round)
    for (const Language language : {Language::en, Language::sv}) {
      choose_language(state, language);
      const auto t = std::chrono::steady_clock::now();
      ui.frame(state);
      by_language[language == Language::en].switched.push_back(bench::ms_since(t));
    }
  for (const Language language : {Language::sv, Language::en}) {
    LanguageFrames& f = by_language[language == Language::en];
    choose_language(state, language);
    ui.frame(state);
    f.empty = frames(60, [](int) {});
    state.filters.search_text = "lärare";
    f.query = frames(60, [](int) {});
    state.filters.search_text.clear();
    ui.memory().access.always = true;
    ui.frame(state);
    f.listening = frames(60, [](int) {});
    ui.memory().access.always = false;
  }
  choose_language(state, Language::sv);
  ui.frame(state);

  // (i) The list's order: choosing "Sista ansökningsdag" makes the frame's filter walk the index's
  // deadline order instead of the list; nothing is sorted on this thread. Timed here as that
  // filter call, beside the same call newest first, with no query, a query and every filter.
  struct OrderCase {
    const char* what;
    const char* query;
    bool all_filters;
  };
  const OrderCase order_cases[] = {
      {"no query", "", false}, {"query lärare", "lärare", false}, {"every filter", "lärare", true}};
  std::vector<std::array<double, 2>> order_medians;
  std::vector<std::size_t> order_shown;
  for (const OrderCase& c : order_cases) {
    const std::string normal = normalize_text(c.query);
    AdFilter filter;
    filter.normalized_query = normal;
    if (c.all_filters) {
      filter.occupation_field = "Pedagogik";
      filter.working_hours_type = "Heltid";
    }
    std::array<double, 2> medians{};
    for (const SortOrder order : {SortOrder::newest, SortOrder::deadline}) {
      std::vector<double> times;
      for (int i = 0; i < 60; ++i) {
        const auto t = std::chrono::steady_clock::now();
        filter_ads(state.ads.view, state.ads.list, filter, state.settings.favorites, order);
        times.push_back(bench::ms_since(t));
      }
      medians[order == SortOrder::deadline] = bench::median(times);
    }
    order_medians.push_back(medians);
    order_shown.push_back(state.ads.view.shown.size());
  }

  // The parts of (d): deriving the list's data, and the seen-set merge.
  std::vector<double> derive, seen, ordering;
  for (int i = 0; i < 3; ++i) {
    auto t = std::chrono::steady_clock::now();
    const AdIndex index = build_ad_index(ads);  // on the ad worker in the program
    derive.push_back(bench::ms_since(t));
    t = std::chrono::steady_clock::now();
    const std::vector<std::uint32_t> order = deadline_order(ads);  // a part of the index
    ordering.push_back(bench::ms_since(t));
    state.settings.seen.clear();
    state.settings.initialized = true;
    t = std::chrono::steady_clock::now();
    const SeenMerge merge = merge_seen(state.settings.seen.share(), ads);  // on the ad worker
    seen.push_back(bench::ms_since(t));
  }

  std::size_t sum = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (const auto& ad : ads)
    sum +=
        ad.headline().size() + ad.employer().size() + ad.city().size() + ad.municipality().size();
  const double read_ms = bench::ms_since(t0);

  std::printf("87000 ads, headless frames (CPU ms):\n");
  std::printf("(a) empty query:   median %.2f, worst %.2f (goal median <= 3)\n",
              bench::median(empty), bench::worst(empty));
  std::printf("(b) query lärare:  median %.2f, worst %.2f (goal median <= 3)\n",
              bench::median(query), bench::worst(query));
  std::printf(
      "(f) all filters and a query: median %.2f, worst %.2f; all but the city: median %.2f, "
      "worst %.2f (goal median <= 3)\n",
      bench::median(all_filters), bench::worst(all_filters), bench::median(all_but_city),
      bench::worst(all_but_city));
  std::printf("(c) panel drag:    median %.2f, worst %.2f (goal <= 8)\n", bench::median(drag),
              bench::worst(drag));
  std::printf(
      "(d) new ads frame: median %.2f, worst %.2f (goal <= 16.7 both) over %zu lists; message "
      "handling (track_seen_ads, save point, replacing the list) median %.2f, worst %.2f; drawing "
      "median %.2f, worst %.2f\n",
      bench::median(apply), bench::worst(apply), apply.size(), bench::median(handling),
      bench::worst(handling), bench::median(drawing), bench::worst(drawing));
  std::printf(
      "    on the ad worker: building the index median %.2f (of which the deadline order %.2f); "
      "merging into the seen set median %.2f\n",
      bench::median(derive), bench::median(ordering), bench::median(seen));
  std::printf(
      "(e) screen reader listening (290 municipalities): empty query median %.2f, worst %.2f; "
      "query lärare median %.2f, worst %.2f; without one median %.2f, worst %.2f; %zu nodes "
      "(every municipality, the cards in view)\n",
      bench::median(listening), bench::worst(listening), bench::median(listening_query),
      bench::worst(listening_query), bench::median(quiet), bench::worst(quiet), tree_nodes);
  std::printf("    every shown ad in the tree instead: %zu nodes, built once in median %.2f ms\n",
              every_ad_nodes, bench::median(every_ad));
  std::printf(
      "(g) 100 hidden employers, 20 hidden words: query lärare median %.2f, worst %.2f (goal "
      "median <= 3), %zu shown; empty query median %.2f, worst %.2f; working out the hidden ads "
      "once per list or change median %.2f\n",
      bench::median(hiding_query), bench::worst(hiding_query), hiding_shown,
      bench::median(hiding_empty), bench::worst(hiding_empty), bench::median(working_out));
  std::printf(
      "(h) 20 watched searches, \"Bevakningar\" open: the counts per frame median %.4f, worst "
      "%.4f (goal <= 0.2); in the frame an ad is opened median %.3f, worst %.3f (goal <= 0.2); in "
      "the frame a search is added (matched here once) median %.2f, worst %.2f; frame median "
      "%.2f, worst %.2f (without searches %.2f); matching all 20 on the ad worker median %.1f\n",
      bench::median(counts_steady), bench::worst(counts_steady), bench::median(opened),
      bench::worst(opened), bench::median(recount), bench::worst(recount),
      bench::median(watched_open), bench::worst(watched_open), bench::median(watched_none),
      bench::median(matching));
  std::printf(
      "(i) the list's order at %zu ads, the frame's filter newest first and by the last day to "
      "apply (goal: choosing it <= 1 ms on the GUI thread):\n",
      state.ads.list.size());
  for (std::size_t i = 0; i < order_medians.size(); ++i)
    std::printf(
        "    %-13s median %.3f newest first, %.3f by last day (%+.3f to switch), %zu shown\n",
        order_cases[i].what, order_medians[i][0], order_medians[i][1],
        order_medians[i][1] - order_medians[i][0], order_shown[i]);
  std::printf(
      "(j) by language (290 municipalities; goal: English no worse, a switch <= 1 frame of 16.7):\n");
  for (const Language language : {Language::sv, Language::en}) {
    const LanguageFrames& f = by_language[language == Language::en];
    std::printf(
        "    %-8s empty query median %.2f, worst %.2f; query lärare median %.2f, worst %.2f; "
        "screen reader listening median %.2f, worst %.2f; the frame after switching to it "
        "median %.2f, worst %.2f\n",
        language == Language::en ? "English" : "Swedish", bench::median(f.empty),
        bench::worst(f.empty), bench::median(f.query), bench::worst(f.query),
        bench::median(f.listening), bench::worst(f.listening), bench::median(f.switched),
        bench::worst(f.switched));
  }
  std::printf(
      "(k) the newcomer's boxes: all three ticked (%zu ads shown) frame median %.2f, worst %.2f "
      "(goal <= 1.5), the filter alone median %.3f; a frame that ticks or unticks one median "
      "%.2f, worst %.2f (goal <= 1 frame of 16.7)\n",
      newcomer_shown, bench::median(newcomer_all), bench::worst(newcomer_all),
      bench::median(newcomer_filter), bench::median(newcomer_ticking),
      bench::worst(newcomer_ticking));
  std::printf("reading the ad texts once: %.2f ms (%zu bytes)\n", read_ms, sum);
  state.env.wait_for_saves(std::chrono::seconds(10));
  std::filesystem::remove_all(config);
  return 0;
}
