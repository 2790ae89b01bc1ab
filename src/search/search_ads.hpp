// Ad search over municipalities: up to three pages of 100 per municipality, merged by id, newest
// first.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "result.hpp"
#include "search/http_client.hpp"
#include "search/job_ad.hpp"
#include "search/service_wait.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {

constexpr std::size_t PAGE_SIZE = 100;
constexpr std::size_t PAGES_PER_MUNICIPALITY = 3;
/// The service pages no further than this offset.
constexpr std::size_t MAX_OFFSET = 2000;
/// How far before the last fetch the check for new ads looks: ads reach the index late.
constexpr std::chrono::hours CHECK_OVERLAP{1};

struct SearchConfig {
  std::string jobsearch_url;
  std::string platsbanken_url;
  std::chrono::milliseconds time_limit = HTTP_TIME_LIMIT;
};

/// One municipality whose ads could not be fetched (or not all of them).
struct SearchFailure {
  std::string municipality;  // its id
  std::string error;         // the client's text, or INVALID_ANSWER_ERROR

  bool operator==(const SearchFailure&) const = default;
};

/// The failure of a municipality that was never asked because the service asked for a pause.
/// Kept in Swedish in a SearchFailure, the catalogue's message id, so that it is shown in the
/// language of the moment.
constexpr const char* NOT_ASKED_ERROR = N_("inte hämtad: Platsbanken ber Kvarnlo vänta");
/// The failure of a municipality whose answer was not the service's JSON, kept in Swedish as
/// NOT_ASKED_ERROR is.
constexpr const char* INVALID_ANSWER_ERROR = N_("ogiltigt API-svar");

/// A search that found ads, or where nothing failed: the list, and the municipalities that failed
/// beside it, in the order asked for. When the service asked for a pause (429, 503), `refused`
/// says how and nothing more was asked of it: `ads` holds what it answered before (possibly
/// nothing), and `failures` every municipality not wholly fetched, the refused one with the
/// client's text, then those never asked with NOT_ASKED_ERROR.
struct AdSearch {
  AdList ads;
  std::vector<SearchFailure> failures;
  std::optional<ServiceRefusal> refused = {};
  /// When `refused`: the refused municipality, then those never asked, in the order asked for;
  /// every other one was answered (or failed as any request can).
  std::vector<std::string> unanswered = {};
  /// A check for new ads that stopped after some of its pages: the client's text for the page
  /// that failed or was refused. `ads` then holds the newest ads only. Empty: every page it
  /// wanted was read.
  std::string cut_short = {};

  AdSearch() = default;
  AdSearch(AdList list, std::vector<SearchFailure> failed = {})  // NOLINT: a list is a search
      : ads(std::move(list)), failures(std::move(failed)) {}
};

/// Told after each municipality is done: how many are done, of how many.
using SearchProgress = std::function<void(std::size_t done, std::size_t total)>;

/// Fetches and merges the ads of the given municipality ids. A 429 or 503 ends the search at
/// once with what was answered before it (`refused`, and `unanswered` what is left to ask). Otherwise fails only when no ad was found
/// and at least one municipality failed: the texts "{id}: {error}" joined by "; ".
Result<AdSearch> search_ads(const SearchConfig& config,
                            const std::vector<std::string>& municipality_ids,
                            const SearchProgress& progress = {});

/// The search's failure text: "{id}: {error}" joined by "; ", the search's own errors in the
/// current language.
std::string failures_text(const std::vector<SearchFailure>& failures);

/// The failures a failure text of a search over `ids` names, each with its text: the inverse of
/// `failures_text` for the ids it finds. A text that names none of them (a client that could not
/// be built) is every id's failure.
std::vector<SearchFailure> failures_from_text(std::string_view text,
                                              const std::vector<std::string>& ids);

/// The `published-after` value for a check after a fetch that started at `last_fetch`:
/// CHECK_OVERLAP earlier, as "YYYY-MM-DDTHH:MM:SS" in UTC. The service's own times carry no zone
/// and are Swedish; UTC is never later than Swedish time, so a service reading the value as
/// Swedish time only looks further back.
std::string published_after_text(std::chrono::system_clock::time_point last_fetch);

/// A time as the service writes its date-times, in UTC: "YYYY-MM-DDTHH:MM:SS".
std::string service_time_text(std::chrono::system_clock::time_point time);

/// The ads of all the given municipalities published after `published_after`, in one request
/// (the `municipality` parameter repeated), newest first, 100 a page; a further page only while
/// a full one came back, never more than a fetch of the municipalities would take and never past
/// MAX_OFFSET. Fails with the client's text or "ogiltigt API-svar" when the first page does; a
/// later page that fails or is refused ends the check with the pages read (`cut_short`).
Result<AdSearch> search_new_ads(const SearchConfig& config,
                                const std::vector<std::string>& municipality_ids,
                                std::string_view published_after);

/// `listed` (newest first) with `fresh` (newest first) merged in at their places; a fresh copy
/// replaces a listed ad with its id. The texts stay in both lists' stores, which the result
/// keeps.
AdList merge_new_ads(const AdList& listed, const AdList& fresh);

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

/// Ads merged by id as they arrive, a later copy replacing an earlier one. The texts go into
/// the list's own store as they are read, so merging leaves no freed block per ad behind in the
/// worker's heap; a replaced copy's texts stay in the store unused.
struct AdMerge {
  std::shared_ptr<AdTextStore> store = std::make_shared<AdTextStore>();
  std::vector<JobAd> ads;
  absl::flat_hash_map<std::string_view, std::uint32_t> at;  // id (in `store`) -> index in `ads`
};

/// An empty merge with room for the ads of `municipalities` municipalities (at most Sweden's 290),
/// so the list is not moved while it grows.
AdMerge make_ad_merge(std::size_t municipalities);

/// Adds one ad, whose texts are in `merge.store`, to the merge.
void merge_ad(AdMerge& merge, const JobAd& ad);

/// Copies one ad's texts into the merge's store and adds it.
void merge_ad(AdMerge& merge, const JobAdTexts& ad);

/// Parses one search answer and merges its hits into `ads` (a later copy replaces an earlier
/// one). Returns the number of elements in "hits", skipped ones included.
tl::expected<std::size_t, PageFailure> merge_search_page(PageParser& parser,
                                                         const std::string& body,
                                                         std::string_view platsbanken_url,
                                                         AdMerge& ads);

/// Takes the merged ads out, newest first (publication_date descending, then id ascending,
/// bytewise).
AdList sorted_ads(AdMerge&& merge);

}  // namespace kvarnlo
