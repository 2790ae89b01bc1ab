// Benchmark of the applications log: what marking an ad costs the GUI thread (the save goes to
// the writer thread), a card's look-up of its entry, a frame of the log with 5,000 entries, and
// reading a file of 5,000 entries.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ad_generator.hpp"
#include "app/applied_jobs.hpp"
#include "bench_common.hpp"
#include "headless_ui.hpp"

using namespace kvarnlo;

namespace {

constexpr std::size_t ENTRIES = 5000;

/// This thread's processor time: on a busy machine the wall clock also counts waiting for a core.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/// An entry as marking one of the generated ads would make it, spread over twelve months.
ApplicationRef entry_of(const testing::GeneratedAd& g, std::size_t i) {
  Application e;
  e.ad_id = g.id;
  e.headline = g.headline;
  e.employer = g.employer;
  e.place = g.city.empty() ? g.municipality : g.city;
  e.occupation = g.occupation;
  e.url = g.webpage_url;
  e.deadline = g.application_deadline.substr(0, 10);
  char date[16];
  std::snprintf(date, sizeof date, "2026-%02zu-%02zu", 1 + i % 12, 1 + i % 28);
  e.applied = date;
  e.note = i % 3 ? "" : "Ringde rekryteraren, intervju kanske i nästa vecka.";
  return std::make_shared<const Application>(std::move(e));
}

}  // namespace

int main() {
  char folder[] = "/tmp/kvarnlo-bench-applications-XXXXXX";
  const std::string config = ::mkdtemp(folder);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  std::vector<JobAdTexts> texts;
  LoadedApplications loaded;
  for (std::size_t i = 0; i < ENTRIES + 200; ++i) {
    const auto g = testing::generated_ad("M" + std::to_string(i % 290), i);
    if (i < ENTRIES)
      loaded.log.entries.push_back(entry_of(g, i));
    else
      texts.push_back(JobAdTexts{g.id + "x", g.headline, g.employer, g.municipality, g.city,
                                 g.publication_date, g.webpage_url});
  }
  const AdList to_mark(texts);

  // (a) Marking 200 ads one by one beside 5,000 entries, with the real writer thread.
  AppEnv env = default_env({"http://127.0.0.1:1", "http://127.0.0.1:1", "https://pb"});
  env.spawn = [](std::function<void()>) { return true; };
  AppState state = make_app_state(env, Settings{});
  set_applications(state.applied, loaded);
  std::vector<double> marking;
  for (std::size_t i = 0; i < to_mark.size(); ++i) {
    const auto t = std::chrono::steady_clock::now();
    mark_applied(state.applied, state.env, to_mark[i]);
    marking.push_back(bench::ms_since(t));
  }
  state.env.wait_for_saves(std::chrono::seconds(30));
  const std::size_t saved_entries = load_applications(applications_path()).log.entries.size();

  // A card's look-up of its entry.
  const std::size_t LOOKUPS = 1000000;
  std::size_t found = 0;
  const auto lookups = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < LOOKUPS; ++i)
    found += application_for(state.applied, to_mark[i % to_mark.size()].id()) != nullptr;
  const double lookup_ns = bench::ms_since(lookups) * 1e6 / LOOKUPS;

  // (b) Frames of the log, shown in place of the (empty) ad list, beside frames of the empty list.
  testing::HeadlessUi ui;
  for (int i = 0; i < 3; ++i) ui.frame(state);
  std::vector<double> cpu;
  auto frames = [&](int n) {
    std::vector<double> times;
    cpu.clear();
    for (int i = 0; i < n; ++i) {
      const double c = thread_cpu_ms();
      const auto t = std::chrono::steady_clock::now();
      ui.frame(state);
      times.push_back(bench::ms_since(t));
      cpu.push_back(thread_cpu_ms() - c);
    }
    return times;
  };
  const auto list_frames = frames(100);
  state.applied.shown = true;
  for (int i = 0; i < 3; ++i) ui.frame(state);
  const auto log_frames = frames(100);
  const std::vector<double> log_cpu = cpu;
  // Scrolled to the middle: the clipper skips the rows above too.
  ImGui::GetIO().MouseWheel = 0;
  state.applied.focus = static_cast<std::int64_t>(ENTRIES / 2);
  for (int i = 0; i < 3; ++i) ui.frame(state);
  const auto middle_frames = frames(100);

  // (c) Reading the file of 5,000 entries (as the start-up worker does).
  const std::filesystem::path file = std::filesystem::path(config) / "applications.json";
  LoadedApplications five;
  five.log.entries.assign(loaded.log.entries.begin(), loaded.log.entries.end());
  save_applications(file, five.log);
  const auto size = std::filesystem::file_size(file);
  std::vector<double> reading, reading_cpu;
  std::size_t read_entries = 0;
  for (int i = 0; i < 9; ++i) {
    const double c = thread_cpu_ms();
    const auto t = std::chrono::steady_clock::now();
    read_entries = load_applications(file).log.entries.size();
    reading.push_back(bench::ms_since(t));
    reading_cpu.push_back(thread_cpu_ms() - c);
  }

  std::printf(
      "(a) marking an ad beside %zu entries, on the GUI thread: median %.4f ms, worst %.4f "
      "ms (goal <= 0.1 ms; the save is on the writer thread, and the file holds %zu entries)\n",
      ENTRIES, bench::median(marking), bench::worst(marking), saved_entries);
  std::printf("    a card's look-up of its entry: %.0f ns (%zu of %zu found), O(1) by ad id\n",
              lookup_ns, found, LOOKUPS);
  std::printf(
      "(b) a frame with the log of %zu entries: median %.3f ms (processor %.3f ms), worst "
      "%.3f ms; scrolled to the middle: median %.3f ms (goal <= 1 ms); the same window "
      "with the empty ad list: median %.3f ms\n",
      state.applied.log.entries.size(), bench::median(log_frames), bench::median(log_cpu),
      bench::worst(log_frames), bench::median(middle_frames), bench::median(list_frames));
  std::printf(
      "(c) reading %zu entries (%.1f MB): median %.2f ms (processor %.2f ms), worst %.2f "
      "ms (goal <= 20 ms, on a worker)\n",
      read_entries, size / 1e6, bench::median(reading), bench::median(reading_cpu),
      bench::worst(reading));
  std::filesystem::remove_all(config);
  return 0;
}
