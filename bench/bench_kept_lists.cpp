// The kept ad list at 87,000 ads (290 municipalities of 300): writing it on the writer thread
// (with the flush and rename), reading it back on a worker (with the index the window needs),
// and what handing it to the writer costs the GUI thread.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "ad_generator.hpp"
#include "app/ad_view.hpp"
#include "bench_common.hpp"
#include "cache/kept_lists.hpp"

namespace {

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main() {
  using namespace kvarnlo;
  std::vector<JobAdTexts> texts;
  for (int m = 0; m < 290; ++m) {
    const std::string municipality = std::string("M").append(std::to_string(m));
    for (std::size_t i = 0; i < 300; ++i) {
      const testing::GeneratedAd g = testing::generated_ad(municipality, i);
      texts.push_back({g.id, g.headline, g.employer, g.municipality, g.city, g.publication_date,
                       g.webpage_url});
    }
  }
  KeptAds kept;
  kept.ads = AdList(texts);
  texts = {};
  kept.fetched_at = 1765900000;
  for (int m = 0; m < 290; ++m)
    kept.selection.push_back(std::string("M").append(std::to_string(m)));
  for (std::size_t i = 0; i < 500; ++i) kept.new_ads.emplace_back(kept.ads[i * 100].id());

  char folder[] = "/tmp/kvarnlo-bench-kept-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(folder);
  std::vector<double> write, read, read_index, hand_over, hand_over_cpu;
  std::size_t bytes = 0, read_count = 0;
  auto writer = make_file_writer();
  for (int run = 0; run < 9; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    write_kept_ads(dir, kept);
    write.push_back(bench::ms_since(t0));
    bytes = std::filesystem::file_size(dir / "annonser.bin");
    t0 = std::chrono::steady_clock::now();
    auto back = read_kept_ads(dir);
    read.push_back(bench::ms_since(t0));
    AdIndex index = build_ad_index(back->ads);
    read_index.push_back(bench::ms_since(t0));
    read_count = back->ads.size();
    // The GUI thread's part of a write: the list arrives with a copy of its records made by the
    // worker, so only the marks are copied here.
    KeptAds copy;
    copy.ads = kept.ads;
    copy.selection = kept.selection;
    t0 = std::chrono::steady_clock::now();
    const double cpu0 = thread_cpu_ms();
    copy.new_ads = kept.new_ads;
    queue_kept_ads(*writer, dir, std::move(copy));
    hand_over_cpu.push_back(thread_cpu_ms() - cpu0);
    hand_over.push_back(bench::ms_since(t0));
    wait_for_file_writes(*writer, std::chrono::seconds(30));
  }
  std::filesystem::remove_all(dir);
  std::printf("kept ad list, %zu ads (%zu read back), %.1f MB:\n", kept.ads.size(), read_count,
              static_cast<double>(bytes) / 1e6);
  std::printf(
      "  write (writer thread, with flush and rename): median %.0f ms, worst %.0f (goal "
      "<= 1000)\n",
      bench::median(write), bench::worst(write));
  std::printf(
      "  read (worker): median %.0f ms, worst %.0f (goal <= 150); with the list's index: "
      "median %.0f ms\n",
      bench::median(read), bench::worst(read), bench::median(read_index));
  std::printf(
      "  handing it to the writer (GUI thread): median %.2f ms, worst %.2f; processor time "
      "median %.3f ms (the rest is waiting for a core on a busy machine)\n",
      bench::median(hand_over), bench::worst(hand_over), bench::median(hand_over_cpu));
  return 0;
}
