// One ad request and the sorting of its outcome.
#include "search/fetch_ad.hpp"

namespace kvarnlo {

namespace {

// Wraps a reason in the shared sentence, for failures before a request is made as well as for the
// client's own errors.
AdFetch failed(std::string_view reason) {
  AdFetch fetch;
  fetch.status = AdFetchStatus::failed;
  fetch.error = fill(tr("Kunde inte hämta annonsen: {error}"), {{"error", reason}});
  return fetch;
}

}  // namespace

Result<HttpClient> build_ad_client(std::chrono::milliseconds time_limit) {
  HttpTransportOptions options;
  options.user_agent = USER_AGENT;
  options.time_limit = time_limit;
  // fetch_ad reports an answer marked too large as not being an ad, rather than as a failed fetch.
  options.max_body_bytes = AD_ANSWER_LIMIT;
  options.accept = "application/json";
  auto transport = open_http_transport(options);
  if (!transport) return fail(transport.error());
  return HttpClient{std::move(*transport)};
}

AdFetch fetch_ad(HttpClient& client, std::string_view jobsearch_url, std::string_view id) {
  // A plain id needs no encoding and cannot step out of its path segment.
  if (!is_plain_ad_id(id)) return failed(tr("ogiltigt annons-id"));
  std::string path = "/ad/";
  path.append(id);
  // Read below even though the call failed: the error text alone does not tell a wait, a missing
  // ad and an oversized answer apart.
  HttpAnswerHead head;
  auto body = http_get_body(client, jobsearch_url, path, {}, &head);
  AdFetch fetch;
  if (!body) {
    if (asks_to_wait(head.status)) {
      fetch.status = AdFetchStatus::refused;
      fetch.refusal = ServiceRefusal{head.status, std::move(head.retry_after)};
    } else if (head.status == 404) {
      fetch.status = AdFetchStatus::gone;
      fetch.error = tr(AD_GONE_TEXT);
    } else if (head.too_large) {
      fetch.status = AdFetchStatus::not_an_ad;
      fetch.error = tr(NOT_AN_AD_TEXT);
    } else {
      // Replaces the whole result, status included; the other branches fill in the one made above.
      fetch = failed(body.error());
    }
    return fetch;
  }
  // The body is only read here and must stay intact, since it is moved into the result below as
  // the kept answer. The record owns its strings, so that move does not disturb it.
  auto record = read_ad(*body, id);
  if (!record) {
    fetch.status = AdFetchStatus::not_an_ad;
    fetch.error = std::move(record.error());
    return fetch;
  }
  fetch.status = AdFetchStatus::fetched;
  fetch.ad = FetchedAd{std::move(*record), std::move(*body)};
  return fetch;
}

// Builds a client for this single request; for several ads, share one through the other overload.
// If the client cannot be built, nothing is sent.
AdFetch fetch_ad(const SearchConfig& config, std::string_view id) {
  auto client = build_ad_client(config.time_limit);
  if (!client) return failed(client.error());
  return fetch_ad(*client, config.jobsearch_url, id);
}

}  // namespace kvarnlo
