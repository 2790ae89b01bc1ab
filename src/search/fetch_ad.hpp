// Fetching one whole ad by its id, and what can come of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "result.hpp"
#include "search/ad_record.hpp"
#include "search/http_client.hpp"
#include "search/search_ads.hpp"
#include "search/service_wait.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {

/// What the service answers for an ad it does not have (any more); `error` holds it translated.
constexpr const char* AD_GONE_TEXT = N_("Annonsen finns inte längre på Platsbanken.");

enum class AdFetchStatus : std::uint8_t {
  fetched,    // `ad` holds it
  gone,       // 404: the service no longer has the ad; `error` is AD_GONE_TEXT
  refused,    // 429 or 503: `refusal` says how; nothing more should be asked for a while
  failed,     // no answer, another error status, or an id that is not plain: `error` says which
  not_an_ad,  // an answer that is not the ad asked for: `error` is NOT_AN_AD_TEXT
};

/// What one fetch came to.
struct AdFetch {
  AdFetchStatus status = AdFetchStatus::failed;
  FetchedAd ad;            // when fetched
  ServiceRefusal refusal;  // when refused
  std::string error;       // the text to show when gone, failed or not an ad

  bool operator==(const AdFetch&) const = default;
};

/// A client for ad requests: the program's User-Agent, `Accept: application/json`, answers of at
/// most AD_ANSWER_LIMIT bytes. Fails with the HTTP library's text.
Result<HttpClient> build_ad_client(std::chrono::milliseconds time_limit = HTTP_TIME_LIMIT);

/// GETs {jobsearch_url}/ad/{id} through `client` (one of build_ad_client, which may serve many
/// fetches) and reads the answer with read_ad. An id that is not plain is never sent: it fails
/// with "Kunde inte hämta annonsen: ogiltigt annons-id". No answer, or an error status other
/// than 404, 429 and 503, fails with "Kunde inte hämta annonsen: {the client's text}".
AdFetch fetch_ad(HttpClient& client, std::string_view jobsearch_url, std::string_view id);

/// The same with a client of its own, built for `config`.
AdFetch fetch_ad(const SearchConfig& config, std::string_view id);

}  // namespace kvarnlo
