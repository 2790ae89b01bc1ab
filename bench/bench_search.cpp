// Search throughput: page handling alone in MB/s, and search_ads against a 100 Mbit/s fake
// service beside the bare transfer of the same addresses with the curl command line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ad_generator.hpp"
#include "bench_common.hpp"
#include "fake_service.hpp"
#include "search/search_ads.hpp"

// Generates three pages of 100 hits for each of ten ids and times parsing, merging and sorting
// them in memory, with no network involved. The same ids then go through search_ads and through
// one curl command, both against a local service that builds its pages with the same generator.
// Results are only printed: a missed goal still exits with 0.
int main() {
  using namespace kvarnlo;
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i)
    ids.push_back(std::string("Mun").append(std::to_string(i)).append("_xyz"));
  std::vector<std::string> pages;
  std::size_t bytes = 0;
  for (const auto& id : ids)
    for (int p = 0; p < 3; ++p) {
      pages.push_back(testing::generate_hits_page(id, p * 100, 100));
      bytes += pages.back().size();
    }

  std::vector<double> runs;
  std::size_t ads = 0;
  for (int run = 0; run < 10; ++run) {
    std::vector<std::string> copies = pages;  // the transport hands each body over once
    // The clock starts after the copying, so only parsing, merging and sorting count.
    const auto t0 = std::chrono::steady_clock::now();
    auto parser = make_page_parser();
    AdMerge merged = make_ad_merge(ids.size());
    for (auto& body : copies) (void)merge_search_page(*parser, body, "https://pb", merged);
    ads = sorted_ads(std::move(merged)).size();
    runs.push_back(bench::ms_since(t0));
  }
  const double ms = bench::median(runs);
  // Bytes become megabytes and milliseconds seconds: 15 MB in a 50 ms median gives 300 MB/s.
  std::printf(
      "page handling: %zu pages, %.1f MB, %zu ads: median %.1f ms = %.0f MB/s (goal >= 300)\n",
      pages.size(), bytes / 1e6, ads, ms, bytes / 1e6 / (ms / 1000));

  // Realistic transfer: every page at 100 Mbit/s.
  testing::FakeService service([&](const testing::RecordedRequest& r) {
    testing::FakeResponse response{
        200,
        testing::generate_hits_page(r.param("municipality"), std::stoul(r.param("offset")), 100)};
    // Bits to bytes: 12,500,000 bytes per second for a response.
    response.bytes_per_second = 100'000'000 / 8;
    return response;
  });
  const SearchConfig config{service.url(), "https://pb"};
  auto t0 = std::chrono::steady_clock::now();
  auto result = search_ads(config, ids);
  const double search_ms = bench::ms_since(t0);
  // One process fetches all 30 addresses. Each needs its own -o, since curl pairs one with one
  // address, and the quotes keep the shell from splitting at &.
  std::string command = "curl -s";
  for (const auto& id : ids)
    for (int p = 0; p < 3; ++p)
      command += " -o /dev/null '" +
                 build_url(service.url(), "/search",
                           {{"municipality", id},
                            {"limit", "100"},
                            {"offset", std::to_string(p * 100)},
                            {"sort", "pubdate-desc"}}) +
                 "'";
  t0 = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const double curl_ms = bench::ms_since(t0);
  // A failed search shows as 0 ads, and its ratio then means nothing.
  std::printf(
      "search_ads at 100 Mbit/s: %.0f ms (%zu ads); curl alone: %.0f ms (rc %d); ratio %.3f (goal "
      "<= 1.1)\n",
      search_ms, result ? result->ads.size() : 0, curl_ms, rc, search_ms / curl_ms);
  return 0;
}
