// Frame cost with 87,000 ads, headless: empty query, a query, a side-panel drag, and the frame
// that applies a new ad list; beside the time to read the same texts once.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "ad_generator.hpp"
#include "bench_common.hpp"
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
      merge_ad(merged, JobAdTexts{g.id, g.headline, g.employer, g.municipality, g.city,
                                  g.publication_date, g.webpage_url});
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
    state.sender.send(make_ads_message(list, i % 3 == 0, state.settings.seen.share()));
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
  state.search_text = "lärare";
  const auto query = frames(60, [](int) {});
  state.search_text.clear();
  ImGuiIO& io = ImGui::GetIO();
  const auto edge = ui.probe().items.at("side/edge");
  io.MousePos = ImVec2((edge.x + edge.z) / 2, 400);
  ui.frame(state);
  io.MouseDown[0] = true;
  const auto drag = frames(60, [&](int i) { io.MousePos.x += (i % 20 < 10) ? 3.0f : -3.0f; });
  io.MouseDown[0] = false;

  // The parts of (d): deriving the list's data, and the seen-set merge.
  std::vector<double> derive, seen;
  for (int i = 0; i < 3; ++i) {
    auto t = std::chrono::steady_clock::now();
    const AdIndex index = build_ad_index(ads);  // on the ad worker in the program
    derive.push_back(bench::ms_since(t));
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
  std::printf("(c) panel drag:    median %.2f, worst %.2f (goal <= 8)\n", bench::median(drag),
              bench::worst(drag));
  std::printf(
      "(d) new ads frame: median %.2f, worst %.2f (goal <= 16.7 both) over %zu lists; message "
      "handling (track_seen_ads, save point, replacing the list) median %.2f, worst %.2f; drawing "
      "median %.2f, worst %.2f\n",
      bench::median(apply), bench::worst(apply), apply.size(), bench::median(handling),
      bench::worst(handling), bench::median(drawing), bench::worst(drawing));
  std::printf(
      "    on the ad worker: building the index median %.2f; merging into the seen set median "
      "%.2f\n",
      bench::median(derive), bench::median(seen));
  std::printf("reading the ad texts once: %.2f ms (%zu bytes)\n", read_ms, sum);
  state.env.wait_for_saves(std::chrono::seconds(10));
  std::filesystem::remove_all(config);
  return 0;
}
