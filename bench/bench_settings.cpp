// Cost of a save point with 100,000 seen ids: building the text, and writing it with the flush.
#include <cstdio>
#include <filesystem>

#include "bench_common.hpp"
#include "platform/atomic_file.hpp"
#include "settings/settings.hpp"

int main() {
  using namespace kvarnlo;
  Settings settings;
  for (int i = 0; i < 100000; ++i) settings.seen.insert(std::to_string(29000000 + i * 7));
  settings.selected = {"HGwg_unG_TsG", "AvNB_uwa_6n6"};
  std::vector<double> build, write;
  std::string text;
  const auto file = std::filesystem::temp_directory_path() / "kvarnlo-bench-settings.json";
  for (int run = 0; run < 15; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    settings_to_json(settings, text);  // as the store does, reusing the buffer
    build.push_back(bench::ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    replace_file_atomically(file, text);
    write.push_back(bench::ms_since(t0));
  }
  std::filesystem::remove(file);
  std::printf("settings text: %.2f MB for 100000 seen ids\n", text.size() / 1e6);
  std::printf("build text:    median %.2f ms, worst %.2f ms (goal <= 10 ms)\n",
              bench::median(build), bench::worst(build));
  std::printf("write + fsync: median %.2f ms, worst %.2f ms\n", bench::median(write),
              bench::worst(write));
  return 0;
}
