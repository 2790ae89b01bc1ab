// Resident memory per ad: the state with 87,000 ads fetched, indexed, merged into the seen set and
// drawn, against the same program with none; and where the bytes go.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "ad_generator.hpp"
#include "bench_common.hpp"
#include "headless_ui.hpp"
#include "nlohmann/json.hpp"
#include "platform/memory.hpp"
#include "search/search_ads.hpp"

using namespace kvarnlo;

namespace {

double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  double size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

/// Bytes a heap block of `n` bytes takes in glibc's allocator (header included).
std::size_t block(std::size_t n) {
  return n == 0 ? 0 : std::max<std::size_t>(32, (n + 8 + 15) & ~std::size_t{15});
}

std::size_t heap_of(const std::string& s) {
  return s.capacity() > 15 ? block(s.capacity() + 1) : 0;
}

template <typename T>
std::size_t heap_of(const std::vector<T>& v) {
  return block(v.capacity() * sizeof(T));
}

/// Search answers for 290 municipalities, three pages of 100 hits each, with only the members an
/// ad record reads (made before measuring, so they count on both sides).
std::vector<std::string> make_pages() {
  std::vector<std::string> pages;
  std::set<std::string> first_ids;  // generated names can share their ids: skip those
  for (std::size_t m = 0; pages.size() < 290 * PAGES_PER_MUNICIPALITY; ++m) {
    const std::string municipality = std::string("M").append(std::to_string(m));
    if (!first_ids.insert(testing::generated_ad(municipality, 0).id).second) continue;
    for (std::size_t p = 0; p < PAGES_PER_MUNICIPALITY; ++p) {
      nlohmann::json hits = nlohmann::json::array();
      for (std::size_t i = p * PAGE_SIZE; i < (p + 1) * PAGE_SIZE; ++i) {
        const auto g = testing::generated_ad(municipality, i);
        hits.push_back({{"id", g.id},
                        {"headline", g.headline},
                        {"employer", {{"name", g.employer}}},
                        {"workplace_address", {{"municipality", g.municipality}, {"city", g.city}}},
                        {"publication_date", g.publication_date},
                        {"webpage_url", g.webpage_url},
                        {"occupation", {{"label", g.occupation}}},
                        {"occupation_field", {{"label", g.occupation_field}}},
                        {"working_hours_type", {{"label", g.working_hours_type}}},
                        {"employment_type", {{"label", g.employment_type}}},
                        {"application_deadline", g.application_deadline}});
      }
      pages.push_back(nlohmann::json{{"hits", hits}}.dump());
    }
  }
  return pages;
}

/// The search without the network: the same parsing, merging and ordering of the same answers.
Result<AdList> search_pages(const std::vector<std::string>& pages, std::size_t municipalities) {
  auto parser = make_page_parser();
  AdMerge merged = make_ad_merge(municipalities);
  for (const std::string& page : pages) {
    std::string body = page;  // the transport hands over a fresh body per page
    (void)merge_search_page(*parser, body, "https://pb", merged);
  }
  return sorted_ads(std::move(merged));
}

}  // namespace

int main() {
  return_large_blocks_to_system();  // as the program does first thing
  char folder[] = "/tmp/kvarnlo-bench-memory-XXXXXX";
  const std::string config = ::mkdtemp(folder);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", config.c_str(), 1);

  const std::vector<std::string> pages = make_pages();
  AppEnv env = default_env({"http://127.0.0.1:1", "http://127.0.0.1:1", "https://pb"});
  env.search_ads = [&pages](const std::vector<std::string>& ids,
                            const SearchProgress&) -> Result<AdSearch> {
    return search_pages(pages, ids.size());
  };
  AppState state = make_app_state(env, Settings{});
  testing::HeadlessUi ui;
  for (int i = 0; i < 5; ++i) ui.frame(state);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double before = resident_bytes();

  for (int m = 0; m < 290; ++m)
    state.settings.selected.insert(std::string("M").append(std::to_string(m)));
  start_ad_fetch(state, false);
  while (state.ads.list.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ui.frame(state);
  }
  // Draw and scroll through a few screens, as a user would, so card heights are measured.
  const auto browse = [&] {
    for (int i = 0; i < 40; ++i) ui.scroll_wheel(state, 700, 400, -5.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // let freeing threads finish
    ui.frame(state);
  };
  browse();
  if (std::getenv("KVARNLO_MALLOC_STATS")) malloc_stats();
  const double after = resident_bytes();
  // Two refreshes later, as after an hour of periodic checks: the replaced lists must not stay.
  for (int refresh = 0; refresh < 2; ++refresh) {
    const std::uint64_t version = state.ads.version;
    start_ad_fetch(state, false);
    while (state.ads.version == version) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ui.frame(state);
    }
    browse();
  }
  const double after_refreshes = resident_bytes();
  const std::size_t n = state.ads.list.size();

  // Pages of a vector beyond its size are never touched, so never resident.
  std::size_t records = block(state.ads.list.size() * sizeof(JobAd));
  if (state.ads.list.store()) records += state.ads.list.store()->bytes();
  const AdIndex& index = state.ads.view.index;
  std::size_t index_bytes = heap_of(index.city_of) + heap_of(index.texts) +
                            heap_of(index.text_end) + heap_of(index.cities) +
                            heap_of(index.normal_cities);
  for (const std::string& s : index.normal_cities) index_bytes += heap_of(s);
  for (const std::string& s : index.cities) index_bytes += heap_of(s);
  const std::size_t order_bytes = heap_of(index.deadline_order);
  const IdSet& seen = state.settings.seen.get();
  std::size_t seen_bytes = block(seen.capacity() * (sizeof(std::string) + 1) + 16);
  for (const std::string& s : seen) seen_bytes += heap_of(s);
  const AdListView& view = state.ads.view;
  const std::size_t heights = heap_of(view.heights);
  const std::size_t lists = heap_of(view.shown) + heap_of(view.tops) + heap_of(view.matches);

  const double per_ad = (after - before) / static_cast<double>(n);
  std::printf("%zu ads: resident %.1f MB with none, %.1f MB loaded\n", n, before / 1e6,
              after / 1e6);
  std::printf("resident memory per ad: %.0f bytes, after two refreshes %.0f (goal <= 400 both)\n",
              per_ad, (after_refreshes - before) / static_cast<double>(n));
  const auto share = [&](const char* what, std::size_t bytes) {
    std::printf("  %-34s %6.1f bytes per ad\n", what, static_cast<double>(bytes) / n);
  };
  share("records (JobAd and its texts)", records);
  share("index (normal texts, cities)", index_bytes);
  share("index (deadline order)", order_bytes);
  share("seen set", seen_bytes);
  share("card heights", heights);
  share("shown list, card tops, matches", lists);
  std::printf("  %-34s %6.1f bytes per ad\n", "allocator slack and the rest",
              per_ad - static_cast<double>(records + index_bytes + order_bytes + seen_bytes +
                                           heights + lists) /
                           n);
  std::filesystem::remove_all(config);
  return 0;
}
