// Frame cost with 87,000 ads, headless: empty query, a query, a side-panel drag, and the frame
// that applies a new ad list; beside the time to read the same texts once.
#include <cstdio>

#include "ad_generator.hpp"
#include "bench_common.hpp"
#include "headless_ui.hpp"
#include "search/search_ads.hpp"

using namespace kvarnlo;

std::vector<JobAd> make_ads(std::size_t count) {
  auto parser = make_page_parser();
  std::unordered_map<std::string, JobAd> merged;
  for (std::size_t m = 0; merged.size() < count; ++m) {
    const std::string id = "M" + std::to_string(m);
    for (int p = 0; p < 3; ++p) (void)merge_search_page(*parser, testing::generate_hits_page(id, p * 100, 100), "https://pb", merged);
  }
  auto ads = sorted_ads(std::move(merged));
  ads.resize(count);
  return ads;
}

int main() {
  const std::vector<JobAd> ads = make_ads(87000);
  AppEnv env = default_env({"http://127.0.0.1:1", "http://127.0.0.1:1", "https://pb"});
  env.save_settings = [](const Settings&) {};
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

  // (d) the frame that applies a new list (the message handling's replace, then drawing).
  std::vector<double> apply;
  for (int i = 0; i < 3; ++i) {
    state.sender.send(Ads{ads, false});
    state.settings.initialized = false;
    const auto t0 = std::chrono::steady_clock::now();
    ui.frame(state);
    apply.push_back(bench::ms_since(t0));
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

  std::size_t sum = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (const auto& ad : ads) sum += ad.headline.size() + ad.employer.size() + ad.city.size() + ad.municipality.size();
  const double read_ms = bench::ms_since(t0);

  std::printf("87000 ads, headless frames (CPU ms):\n");
  std::printf("(a) empty query:   median %.2f, worst %.2f (goal median <= 3)\n", bench::median(empty), bench::worst(empty));
  std::printf("(b) query lärare:  median %.2f, worst %.2f (goal median <= 3)\n", bench::median(query), bench::worst(query));
  std::printf("(c) panel drag:    median %.2f, worst %.2f (goal <= 8)\n", bench::median(drag), bench::worst(drag));
  std::printf("(d) new ads frame: median %.2f, worst %.2f (goal <= 50; includes track_seen_ads)\n", bench::median(apply), bench::worst(apply));
  std::printf("reading the ad texts once: %.2f ms (%zu bytes)\n", read_ms, sum);
  return 0;
}
