// Ad search over municipalities: up to three pages of 100 per municipality, merged by id, newest
// first.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "result.hpp"
#include "search/http_client.hpp"
#include "search/job_ad.hpp"

namespace kvarnlo {

constexpr std::size_t PAGE_SIZE = 100;
constexpr std::size_t PAGES_PER_MUNICIPALITY = 3;

struct SearchConfig {
  std::string jobsearch_url;
  std::string platsbanken_url;
  std::chrono::milliseconds time_limit = HTTP_TIME_LIMIT;
};

/// Fetches and merges the ads of the given municipality ids. Fails only when no ad was found and
/// at least one municipality failed: the texts "{id}: {error}" joined by "; ".
Result<std::vector<JobAd>> search_ads(const SearchConfig& config,
                                      const std::vector<std::string>& municipality_ids);

/// Reusable parser state for search pages (keeps its buffers between pages).
struct PageParser;
struct PageParserDeleter {
  void operator()(PageParser* parser) const;
};
std::unique_ptr<PageParser, PageParserDeleter> make_page_parser();

struct PageFailure {
  bool not_json = false;  // false: JSON, but without a "hits" array
  std::string text;
};

/// Parses one search answer and merges its hits into `ads` (a later copy replaces an earlier
/// one). Returns the number of elements in "hits", skipped ones included.
tl::expected<std::size_t, PageFailure> merge_search_page(
    PageParser& parser, const std::string& body, std::string_view platsbanken_url,
    std::unordered_map<std::string, JobAd>& ads);

/// Takes the merged ads out of the map, newest first (publication_date descending, then id
/// ascending, bytewise).
std::vector<JobAd> sorted_ads(std::unordered_map<std::string, JobAd>&& ads);

}  // namespace kvarnlo
