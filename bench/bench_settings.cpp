// Cost of a save point with 100,000 seen ids: on the GUI thread (the snapshot handed to the
// writer), and on the writer thread (building the text, writing it with the flush).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "bench_common.hpp"
#include "platform/atomic_file.hpp"
#include "settings/settings.hpp"
#include "settings/store.hpp"

int main() {
  using namespace kvarnlo;
  Settings settings;
  for (int i = 0; i < 100000; ++i) settings.seen.insert(std::to_string(29000000 + i * 7));
  settings.selected = {"HGwg_unG_TsG", "AvNB_uwa_6n6"};
  for (int i = 0; i < 200; ++i) settings.favorites.insert(std::to_string(29000000 + i * 70));
  std::vector<double> build, write;
  std::string text;
  const auto file = std::filesystem::temp_directory_path() / "kvarnlo-bench-settings.json";
  for (int run = 0; run < 15; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    settings_to_json(settings, text);
    build.push_back(bench::ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    replace_file_atomically(file, text);
    write.push_back(bench::ms_since(t0));
  }
  std::filesystem::remove(file);

  // Save points as the GUI thread makes them: favourite presses in quick succession and apart,
  // and now and then a new seen set, as a fetched list brings.
  char folder[] = "/tmp/kvarnlo-bench-settings-XXXXXX";
  const std::string config = ::mkdtemp(folder);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  auto writer = make_file_writer();
  std::vector<double> save_point;
  for (int run = 0; run < 60; ++run) {
    const std::string id = std::to_string(30000000 + run);
    if (run % 2) settings.favorites.insert(id);
    if (run % 10 == 5) {
      auto changed = std::make_shared<IdSet>(settings.seen.get());  // the ad worker's merge
      changed->insert(id);
      settings.seen = SharedIdSet(std::move(changed));
    }
    const auto t0 = std::chrono::steady_clock::now();
    queue_settings_save(*writer, settings);
    save_point.push_back(bench::ms_since(t0));
    std::this_thread::sleep_for(std::chrono::milliseconds(run % 3 == 0 ? 0 : 2 + run % 20));
  }
  const auto t0 = std::chrono::steady_clock::now();
  const bool done = wait_for_file_writes(*writer, std::chrono::seconds(10));
  const double drain = bench::ms_since(t0);
  const bool newest = load_settings() == settings;
  std::filesystem::remove_all(config);

  std::printf("settings text: %.2f MB for 100000 seen ids\n", text.size() / 1e6);
  std::printf(
      "save point on the GUI thread: median %.3f ms, worst %.3f ms over %zu (goal <= 1 ms)\n",
      bench::median(save_point), bench::worst(save_point), save_point.size());
  std::printf(
      "on the writer thread, not the GUI's: build text median %.2f ms, worst %.2f ms; "
      "write + fsync median %.2f ms, worst %.2f ms\n",
      bench::median(build), bench::worst(build), bench::median(write), bench::worst(write));
  std::printf(
      "last write done %.1f ms after the last save point; file holds the newest record: %s\n",
      drain, done && newest ? "yes" : "NO");
  return 0;
}
