// Ad search: request sequence, page parsing with simdjson (the pages are 0.5–1 MB each) and the
// merge.
#include "search/search_ads.hpp"

#include <simdjson.h>

#include <algorithm>

namespace kvarnlo {

namespace {

// Deep enough for any real answer; bounded so that a hostile one cannot exhaust a worker's stack.
constexpr std::size_t MAX_JSON_DEPTH = 512;

std::string text_or_empty(simdjson::simdjson_result<simdjson::dom::element> value) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return {};
  return std::string(text);
}

/// Builds a record from one hit, or nothing when the hit has no usable id.
bool job_ad_from_hit(simdjson::dom::element hit, std::string_view platsbanken_url, JobAd& ad) {
  simdjson::dom::object object;
  if (hit.get_object().get(object) != simdjson::SUCCESS) return false;
  std::string_view id;
  if (object["id"].get_string().get(id) != simdjson::SUCCESS || id.empty()) return false;
  ad.id = std::string(id);
  ad.headline = text_or_empty(object["headline"]);
  ad.employer = text_or_empty(object["employer"]["name"]);
  auto place = object["workplace_address"];
  ad.municipality = text_or_empty(place["municipality"]);
  ad.city = text_or_empty(place["city"]);
  ad.publication_date = text_or_empty(object["publication_date"]);
  std::string_view page;
  if (object["webpage_url"].get_string().get(page) == simdjson::SUCCESS &&
      page.starts_with("https://"))
    ad.url = std::string(page);
  else
    ad.url = platsbanken_link(platsbanken_url, id);
  return true;
}

}  // namespace

struct PageParser {
  simdjson::dom::parser parser;
};

void PageParserDeleter::operator()(PageParser* parser) const { delete parser; }

std::unique_ptr<PageParser, PageParserDeleter> make_page_parser() {
  std::unique_ptr<PageParser, PageParserDeleter> parser(new PageParser{});
  return parser;
}

namespace {

/// Parses one search answer and hands every usable hit to `add`; returns the number of hits.
template <typename Add>
tl::expected<std::size_t, PageFailure> parse_search_page(PageParser& parser,
                                                         const std::string& body,
                                                         std::string_view platsbanken_url,
                                                         Add&& add) {
  if (parser.parser.max_depth() != MAX_JSON_DEPTH) {
    if (parser.parser.allocate(std::max<std::size_t>(body.size(), 4096), MAX_JSON_DEPTH) !=
        simdjson::SUCCESS)
      return tl::unexpected(PageFailure{true, simdjson::error_message(simdjson::MEMALLOC)});
  }
  // The transport leaves padding after the body, so the parser reads it in place.
  const bool padded = body.capacity() - body.size() >= simdjson::SIMDJSON_PADDING;
  simdjson::dom::element document;
  const auto error = parser.parser.parse(body.data(), body.size(), !padded).get(document);
  if (error != simdjson::SUCCESS)
    return tl::unexpected(PageFailure{true, simdjson::error_message(error)});

  simdjson::dom::array hits;
  if (document["hits"].get_array().get(hits) != simdjson::SUCCESS)
    return tl::unexpected(PageFailure{false, {}});
  std::size_t count = 0;
  JobAd ad;
  for (simdjson::dom::element hit : hits) {
    ++count;
    if (!job_ad_from_hit(hit, platsbanken_url, ad)) continue;
    add(std::move(ad));
    ad = JobAd{};
  }
  return count;
}

void sort_newest_first(std::vector<JobAd>& list) {
  std::sort(list.begin(), list.end(), [](const JobAd& a, const JobAd& b) {
    if (const int c = a.publication_date.compare(b.publication_date); c != 0) return c > 0;
    return a.id < b.id;
  });
}

}  // namespace

tl::expected<std::size_t, PageFailure> merge_search_page(
    PageParser& parser, const std::string& body, std::string_view platsbanken_url,
    std::unordered_map<std::string, JobAd>& ads) {
  return parse_search_page(parser, body, platsbanken_url, [&](JobAd&& ad) {
    std::string key = ad.id;
    ads.insert_or_assign(std::move(key), std::move(ad));
  });
}

tl::expected<std::size_t, PageFailure> merge_search_page(PageParser& parser,
                                                         const std::string& body,
                                                         std::string_view platsbanken_url,
                                                         AdMerge& ads) {
  return parse_search_page(parser, body, platsbanken_url,
                           [&](JobAd&& ad) { merge_ad(ads, std::move(ad)); });
}

void merge_ad(AdMerge& merge, JobAd&& ad) {
  const auto [at, added] =
      merge.at.try_emplace(ad.id, static_cast<std::uint32_t>(merge.ads.size()));
  if (added)
    merge.ads.push_back(std::move(ad));
  else
    merge.ads[at->second] = std::move(ad);
}

std::vector<JobAd> sorted_ads(std::unordered_map<std::string, JobAd>&& ads) {
  std::vector<JobAd> list;
  list.reserve(ads.size());
  for (auto& entry : ads) list.push_back(std::move(entry.second));
  ads.clear();
  sort_newest_first(list);
  return list;
}

std::vector<JobAd> sorted_ads(AdMerge&& merge) {
  merge.at = {};
  std::vector<JobAd> list = std::move(merge.ads);
  sort_newest_first(list);
  return list;
}

Result<std::vector<JobAd>> search_ads(const SearchConfig& config,
                                      const std::vector<std::string>& municipality_ids) {
  auto client = build_http_client(config.time_limit);
  if (!client) return fail(client.error());

  auto parser = make_page_parser();
  AdMerge ads;
  // Room for every ad that can come from Sweden's 290 municipalities, so the list is not moved
  // while it grows.
  const std::size_t room =
      std::min<std::size_t>(municipality_ids.size(), 290) * PAGES_PER_MUNICIPALITY * PAGE_SIZE;
  ads.ads.reserve(room);
  ads.at.reserve(room);
  std::vector<std::string> errors;
  for (const std::string& municipality : municipality_ids) {
    for (std::size_t page = 0; page < PAGES_PER_MUNICIPALITY; ++page) {
      // "sort" asks for the newest ads; without it the service returns the oldest ones first.
      const QueryParams params = {{"municipality", municipality},
                                  {"limit", std::to_string(PAGE_SIZE)},
                                  {"offset", std::to_string(page * PAGE_SIZE)},
                                  {"sort", "pubdate-desc"}};
      auto body = http_get_body(*client, config.jobsearch_url, "/search", params);
      if (!body) {
        errors.push_back(municipality + ": " + body.error());
        break;
      }
      auto merged = merge_search_page(*parser, *body, config.platsbanken_url, ads);
      if (!merged) {
        errors.push_back(municipality + ": " +
                         (merged.error().not_json ? merged.error().text : "ogiltigt API-svar"));
        break;
      }
      if (*merged < PAGE_SIZE) break;
    }
  }

  if (ads.ads.empty() && !errors.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < errors.size(); ++i) {
      if (i > 0) joined += "; ";
      joined += errors[i];
    }
    return fail(std::move(joined));
  }
  return sorted_ads(std::move(ads));
}

}  // namespace kvarnlo
