// Ad search: request sequence, page parsing with simdjson (the pages are 0.5–1 MB each) and the
// merge.
#include "search/search_ads.hpp"

#include <absl/container/flat_hash_set.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

#include "search/ad_language.hpp"
#include "search/json_text.hpp"

namespace kvarnlo {

namespace {

// Deep enough for any real answer; bounded so that a hostile one cannot exhaust a worker's stack.
constexpr std::size_t MAX_JSON_DEPTH = 512;

/// The last member named `key` of an object, or nothing (also when `value` is not an object).
std::optional<simdjson::dom::element> last_member(
    const std::optional<simdjson::dom::element>& value, std::string_view key) {
  simdjson::dom::object object;
  // A value of another type, JSON null included, ends here as nothing. Lookups can therefore be
  // chained on an absent member, as in the text_or_empty(last_member(employer, "name")) call
  // further down, without a check between them.
  if (!value || value->get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  std::optional<simdjson::dom::element> found;
  // The loop has no early exit on a match: going on to the end is what makes the last of several
  // equal keys win.
  for (const simdjson::dom::key_value_pair field : object)
    if (field.key == key) found = field.value;
  return found;
}

// Missing, null and non-string values all become the empty text. The view points into the parser's
// own buffers and is good only until that parser reads another page, so a text that must last has
// to be copied first.
std::string_view text_or_empty(const std::optional<simdjson::dom::element>& value) {
  std::string_view text;
  if (!value || value->get_string().get(text) != simdjson::SUCCESS) return {};
  return text;
}

/// True only for a member that is JSON false: a missing or odd one counts as asking.
bool is_false(const std::optional<simdjson::dom::element>& value) {
  bool flag = true;
  return value && value->get_bool().get(flag) == simdjson::SUCCESS && !flag;
}

/// Builds a record from one hit, its texts copied into `store`, or nothing when the hit has no
/// usable id. One pass over the members, so a repeated key keeps its last value, as in the
/// catalogue. `link` is scratch space for a built address.
bool job_ad_from_hit(simdjson::dom::element hit, std::string_view platsbanken_url,
                     AdTextStore& store, std::string& link, JobAd& ad) {
  simdjson::dom::object object;
  if (hit.get_object().get(object) != simdjson::SUCCESS) return false;
  // These are light handles into the parsed document. The loop only notes them and the values are
  // read afterwards, so a repeated key simply overwrites its handle.
  std::optional<simdjson::dom::element> id_value, headline, employer, place, date, webpage,
      occupation, occupation_field, hours, employment, deadline, experience, licence, description;
  for (const simdjson::dom::key_value_pair field : object) {
    const std::string_view key = field.key;
    if (key == "id")
      id_value = field.value;
    else if (key == "headline")
      headline = field.value;
    else if (key == "employer")
      employer = field.value;
    else if (key == "workplace_address")
      place = field.value;
    else if (key == "publication_date")
      date = field.value;
    else if (key == "webpage_url")
      webpage = field.value;
    else if (key == "occupation")
      occupation = field.value;
    else if (key == "occupation_field")
      occupation_field = field.value;
    else if (key == "working_hours_type")
      hours = field.value;
    else if (key == "employment_type")
      employment = field.value;
    else if (key == "application_deadline")
      deadline = field.value;
    else if (key == "experience_required")
      experience = field.value;
    else if (key == "driving_license_required")
      licence = field.value;
    else if (key == "description")
      description = field.value;
  }
  std::string_view id;
  // This comes before the store is touched, so a rejected hit leaves no texts behind in it. An id
  // given as a JSON number is rejected too, since only a string passes.
  if (!id_value || id_value->get_string().get(id) != simdjson::SUCCESS || id.empty()) return false;
  std::string_view url = text_or_empty(webpage);
  if (!url.starts_with("https://")) {
    link.assign(platsbanken_url).append("/platsbanken/annonser/").append(id);
    // From here `url` views `link`, so `link` must stay unchanged until the store has taken the
    // text below.
    url = link;
  }
  // The description is read for its language only; the list never keeps it.
  const std::string_view title = text_or_empty(headline);
  const std::uint8_t facts =
      pack_facts(is_false(experience), is_false(licence),
                 ad_language(title, text_or_empty(last_member(description, "text"))));
  ad = store.add(id, title, text_or_empty(last_member(employer, "name")),
                 text_or_empty(last_member(place, "municipality")),
                 text_or_empty(last_member(place, "city")), text_or_empty(date), url,
                 text_or_empty(last_member(occupation, "label")),
                 text_or_empty(last_member(occupation_field, "label")),
                 text_or_empty(last_member(hours, "label")),
                 text_or_empty(last_member(employment, "label")), text_or_empty(deadline), facts);
  return true;
}

}  // namespace

// Defined here so that the header needs only a forward declaration and its users do not include
// simdjson.
struct PageParser {
  simdjson::dom::parser parser;
};

// The deletion has to stand where PageParser is a complete type; users of the header see only its
// declaration.
void PageParserDeleter::operator()(PageParser* parser) const { delete parser; }

std::unique_ptr<PageParser, PageParserDeleter> make_page_parser() {
  std::unique_ptr<PageParser, PageParserDeleter> parser(new PageParser());
  return parser;
}

// Every failure returns before the first hit is merged, so a failed page leaves `ads` as it was.
// `not_json` tells the callers which text to report: the one given here, or INVALID_ANSWER_ERROR
// when it is false.
tl::expected<std::size_t, PageFailure> merge_search_page(PageParser& parser,
                                                         const std::string& body,
                                                         std::string_view platsbanken_url,
                                                         AdMerge& ads) {
  // A fresh parser does not have this depth limit, so the allocation happens on its first page and
  // later pages skip it. The 4096 is a floor that gives even an empty body a usable buffer.
  if (parser.parser.max_depth() != MAX_JSON_DEPTH) {
    if (parser.parser.allocate(std::max<std::size_t>(body.size(), 4096), MAX_JSON_DEPTH) !=
        simdjson::SUCCESS)
      return tl::unexpected(PageFailure{true, simdjson::error_message(simdjson::MEMALLOC)});
  }
  if (const std::size_t nul = find_nul_byte(body); nul != std::string::npos)
    return tl::unexpected(PageFailure{true, nul_byte_error(nul)});
  // The transport leaves padding after the body, so the parser reads it in place.
  const bool padded = body.capacity() - body.size() >= simdjson::SIMDJSON_PADDING;
  simdjson::dom::element document;
  // The last argument tells simdjson whether to copy the text into a padded buffer of its own
  // first. It reads past the end in wide steps, so a body with too little spare capacity must be
  // copied.
  auto error = parser.parser.parse(body.data(), body.size(), !padded).get(document);
  std::string tamed;
  if (error == simdjson::NUMBER_ERROR) {
    // A number too large for the parser fails no page: no number is ever read.
    tamed = body;
    // For example, 1e400 becomes "null" and one blank, and the second parse decides the outcome. A
    // malformed number such as 01 is not replaced, so the first error stands and the page fails.
    if (null_out_unholdable_numbers(tamed, true)) error = parser.parser.parse(tamed).get(document);
  }
  if (error != simdjson::SUCCESS)
    return tl::unexpected(PageFailure{true, simdjson::error_message(error)});

  simdjson::dom::array hits;
  const auto hits_value = last_member(document, "hits");
  // Valid JSON of the wrong shape: a top level that is no object, no "hits" member, or one that is
  // no array.
  if (!hits_value || hits_value->get_array().get(hits) != simdjson::SUCCESS)
    return tl::unexpected(PageFailure{false, {}});
  std::size_t count = 0;
  JobAd ad;
  std::string link;
  for (simdjson::dom::element hit : hits) {
    // Counted before the hit is judged, because callers compare the count with PAGE_SIZE to decide
    // whether to go on. A page of 100 hits, two of them without an id, must still count as full.
    ++count;
    if (job_ad_from_hit(hit, platsbanken_url, *ads.store, link, ad)) merge_ad(ads, ad);
  }
  return count;
}

AdMerge make_ad_merge(std::size_t municipalities) {
  AdMerge merge;
  // Three municipalities give room for 3 * 3 * 100 = 900 ads; the cap of 290 limits the
  // reservation to 87,000 however long the list of ids is.
  const std::size_t room =
      std::min<std::size_t>(municipalities, 290) * PAGES_PER_MUNICIPALITY * PAGE_SIZE;
  merge.ads.reserve(room);
  merge.at.reserve(room);
  return merge;
}

void merge_ad(AdMerge& merge, const JobAd& ad) {
  // The index offered is the size before the push, which is where a new ad lands. For a known id
  // the map keeps its old entry, whose key still views the first copy's text, so that text must
  // outlive the replacement.
  const auto [at, added] =
      merge.at.try_emplace(ad.id(), static_cast<std::uint32_t>(merge.ads.size()));
  if (added)
    merge.ads.push_back(ad);
  else
    merge.ads[at->second] = ad;
}

void merge_ad(AdMerge& merge, const JobAdTexts& ad) { merge_ad(merge, merge.store->add(ad)); }

namespace {

/// The list's order: publication_date descending, then id ascending, bytewise.
bool listed_before(const JobAd& a, const JobAd& b) {
  // Dates are compared as text, so an ad with an empty date comes after all dated ones. The id
  // settles ties, with "10" before "9"; as ids are unique after a merge, the order is fully
  // determined.
  if (const int c = a.publication_date().compare(b.publication_date()); c != 0) return c > 0;
  return a.id() < b.id();
}

}  // namespace

std::string failures_text(const std::vector<SearchFailure>& failures) {
  std::string joined;
  for (std::size_t i = 0; i < failures.size(); ++i) {
    if (i > 0) joined += "; ";
    // One text made now: the search's own errors in the language of the moment.
    const std::string& error = failures[i].error;
    // The ": " and "; " separators are what failures_from_text searches for, so the two functions
    // must change together.
    joined += failures[i].municipality + ": ";
    joined += error == NOT_ASKED_ERROR        ? tr(NOT_ASKED_ERROR)
              : error == INVALID_ANSWER_ERROR ? tr(INVALID_ANSWER_ERROR)
                                              : error.c_str();
  }
  return joined;
}

std::vector<SearchFailure> failures_from_text(std::string_view text,
                                              const std::vector<std::string>& ids) {
  std::vector<std::pair<std::size_t, const std::string*>> starts;  // where "{id}: " begins
  for (const std::string& id : ids) {
    // The separator is part of the search, so an id is found only at the start of an entry, not
    // inside a longer id or in the middle of an error text.
    const std::string head = id + ": ";
    if (text.starts_with(head)) {
      starts.emplace_back(0, &id);
    } else if (const std::size_t at = text.find("; " + head); at != std::string_view::npos) {
      starts.emplace_back(at + 2, &id);
    }
  }
  std::vector<SearchFailure> failures;
  if (starts.empty()) {
    for (const std::string& id : ids) failures.push_back({id, std::string(text)});
    return failures;
  }
  // The ids may come in another order than the text names them, and each error is cut off where
  // the next entry begins. In "12: a; 34: b" the entries start at 0 and 7, so the first error is
  // the characters from 4 up to 5, "a".
  std::sort(starts.begin(), starts.end());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t from = starts[i].first + starts[i].second->size() + 2;
    const std::size_t to = i + 1 < starts.size() ? starts[i + 1].first - 2 : text.size();
    failures.push_back({*starts[i].second, std::string(text.substr(from, to - from))});
  }
  return failures;
}

AdList sorted_ads(AdMerge&& merge) {
  // The index goes first: sorting moves the ads, and its positions would then point at the wrong
  // ones.
  merge.at = {};
  std::vector<JobAd> list = std::move(merge.ads);
  std::sort(list.begin(), list.end(), listed_before);
  // Sealed once no more texts will be added; the store then travels with the list, whose ads view
  // it. The merge is used up after this call.
  merge.store->seal();
  return AdList(std::move(list), std::move(merge.store));
}

Result<AdSearch> search_ads(const SearchConfig& config,
                            const std::vector<std::string>& municipality_ids,
                            const SearchProgress& progress) {
  // Without a client nothing is asked, and the error names no municipality.
  auto client = build_http_client(config.time_limit);
  if (!client) return fail(client.error());

  auto parser = make_page_parser();
  AdMerge ads = make_ad_merge(municipality_ids.size());
  std::vector<SearchFailure> failures;
  std::size_t done = 0;
  for (auto municipality = municipality_ids.begin(); municipality != municipality_ids.end();
       ++municipality) {
    for (std::size_t page = 0; page < PAGES_PER_MUNICIPALITY; ++page) {
      // "sort" asks for the newest ads; without it the service returns the oldest ones first.
      const QueryParams params = {{"municipality", *municipality},
                                  {"limit", std::to_string(PAGE_SIZE)},
                                  {"offset", std::to_string(page * PAGE_SIZE)},
                                  {"sort", "pubdate-desc"}};
      HttpAnswerHead head;
      auto body = http_get_body(*client, config.jobsearch_url, "/search", params, &head);
      // A pause ends the whole search, whereas the other failures below end only the current
      // municipality.
      if (!body && asks_to_wait(head.status)) {
        // Not one request more until the pause is over: what was answered before is a partial
        // result, and the rest are failures like any other.
        failures.push_back({*municipality, std::move(body.error())});
        for (auto rest = std::next(municipality); rest != municipality_ids.end(); ++rest)
          failures.push_back({*rest, NOT_ASKED_ERROR});
        AdSearch refused{sorted_ads(std::move(ads)), std::move(failures)};
        refused.refused = ServiceRefusal{head.status, std::move(head.retry_after)};
        // The range starts at the refused municipality itself, even if some of its pages were
        // already merged, so a later search asks for it again from its first page.
        refused.unanswered.assign(municipality, municipality_ids.end());
        return refused;
      }
      if (!body) {
        // Pages merged before the failure stay in `ads`, so a municipality can have ads in the
        // list and a failure beside it.
        failures.push_back({*municipality, body.error()});
        break;
      }
      auto merged = merge_search_page(*parser, *body, config.platsbanken_url, ads);
      if (!merged) {
        failures.push_back(
            {*municipality, merged.error().not_json ? merged.error().text : INVALID_ANSWER_ERROR});
        break;
      }
      // A short page is the last one. Exactly 100 hits prove nothing about the rest, so another
      // page is asked for, up to the limit of three.
      if (*merged < PAGE_SIZE) break;
    }
    // Failed municipalities count as done too; a refusal returns earlier and is not reported here.
    if (progress) progress(++done, municipality_ids.size());
  }

  // No ads and no failures is a valid empty result, not an error.
  if (ads.ads.empty() && !failures.empty()) return fail(failures_text(failures));
  return AdSearch{sorted_ads(std::move(ads)), std::move(failures)};
}

std::string published_after_text(std::chrono::system_clock::time_point last_fetch) {
  return service_time_text(last_fetch - CHECK_OVERLAP);
}

std::string service_time_text(std::chrono::system_clock::time_point time) {
  // Rounding down, not towards zero, keeps the text from being later than the time given and keeps
  // the clock part non-negative for times before 1970 as well.
  const auto since = std::chrono::floor<std::chrono::seconds>(time);
  const auto day = std::chrono::floor<std::chrono::days>(since);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{since - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

Result<AdSearch> search_new_ads(const SearchConfig& config,
                                const std::vector<std::string>& municipality_ids,
                                std::string_view published_after) {
  auto client = build_http_client(config.time_limit);
  if (!client) return fail(client.error());
  auto parser = make_page_parser();
  AdMerge ads;
  QueryParams params;
  params.reserve(municipality_ids.size() + 4);
  for (const std::string& municipality : municipality_ids)
    params.emplace_back("municipality", municipality);
  params.emplace_back("published-after", std::string(published_after));
  params.emplace_back("sort", "pubdate-desc");
  params.emplace_back("limit", std::to_string(PAGE_SIZE));
  // The offset must stay the last parameter: the page loop rewrites it through params.back().
  params.emplace_back("offset", "0");
  // One municipality gives 3 pages and ten would give 30, cut to 2000 / 100 + 1 = 21, the last of
  // them at offset 2000. An empty id list still gives one.
  const std::size_t pages =
      std::min(std::max<std::size_t>(
                   1, std::min<std::size_t>(municipality_ids.size(), 290) * PAGES_PER_MUNICIPALITY),
               MAX_OFFSET / PAGE_SIZE + 1);
  std::string cut_short;
  for (std::size_t page = 0; page < pages; ++page) {
    params.back().second = std::to_string(page * PAGE_SIZE);
    HttpAnswerHead head;
    auto body = http_get_body(*client, config.jobsearch_url, "/search", params, &head);
    if (!body && asks_to_wait(head.status)) {
      // Even on the first page a refusal is returned as a result with `refused` set, not as a
      // failure. `cut_short` is filled only if earlier pages were read.
      AdSearch refused{sorted_ads(std::move(ads))};
      refused.refused = ServiceRefusal{head.status, std::move(head.retry_after)};
      if (page > 0) refused.cut_short = std::move(body.error());
      return refused;
    }
    std::string failure;
    if (!body) {
      failure = std::move(body.error());
    } else if (auto merged = merge_search_page(*parser, *body, config.platsbanken_url, ads);
               !merged) {
      failure = merged.error().not_json ? merged.error().text : INVALID_ANSWER_ERROR;
    } else if (*merged < PAGE_SIZE) {
      break;
    }
    // An empty text here means a full page was merged, since a short one has already left the
    // loop.
    if (failure.empty()) continue;
    // The pages already read are the newest ads: they are kept, and the caller told why the
    // rest are missing.
    if (page == 0) return fail(std::move(failure));
    cut_short = std::move(failure);
    break;
  }
  AdSearch found{sorted_ads(std::move(ads))};
  found.cut_short = std::move(cut_short);
  return found;
}

// A single pass over two lists that must both already be in listed_before order; otherwise the
// result is not sorted. With listed ads 1 (day 9) and 2 (day 5) and fresh ads 2 (day 10) and 3
// (day 7), the result is fresh 2, 1, 3.
AdList merge_new_ads(const AdList& listed, const AdList& fresh) {
  absl::flat_hash_set<std::string_view> fresh_ids;
  fresh_ids.reserve(fresh.size());
  for (const JobAd& ad : fresh) fresh_ids.insert(ad.id());
  std::vector<JobAd> merged;
  merged.reserve(listed.size() + fresh.size());
  auto next = fresh.begin();
  for (const JobAd& ad : listed) {
    // The old copy is dropped, and the fresh one enters at the place its own date gives it, which
    // may differ from the old place.
    if (fresh_ids.contains(ad.id())) continue;
    while (next != fresh.end() && listed_before(*next, ad)) merged.push_back(*next++);
    merged.push_back(ad);
  }
  // What is left sorts after every listed ad that was kept, or is the whole fresh list when none
  // was.
  merged.insert(merged.end(), next, fresh.end());
  auto store = std::make_shared<AdTextStore>();
  // The new store holds no texts of its own. The merged ads still view the old ones, so it must
  // keep both alive; a list may come without a store, hence the checks.
  if (listed.store()) store->keep(listed.store());
  if (fresh.store()) store->keep(fresh.store());
  store->seal();
  return AdList(std::move(merged), std::move(store));
}

}  // namespace kvarnlo
