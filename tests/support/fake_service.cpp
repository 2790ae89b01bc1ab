// Fake service on cpp-httplib: records every request and answers through a replaceable handler.
#include "fake_service.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "ad_generator.hpp"

namespace kvarnlo::testing {

// Walks the raw query one '&' piece at a time and returns the first match decoded, or an empty
// text when the name is absent, so a caller cannot tell a missing parameter from an empty one. The
// last piece has no '&': find gives npos, min cuts it to the query's size, and the next start lies
// past the end, which ends the loop.
std::string RecordedRequest::param(const std::string& name) const {
  std::string key = name + "=";
  std::size_t at = 0;
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string_view pair(query.data() + at, end - at);
    if (pair.starts_with(key)) {
      std::string raw(pair.substr(key.size()));
      // A plus sign means a space in a query, and it must be replaced before decoding: afterwards
      // a real plus, sent as %2B, would look the same and be lost.
      for (char& c : raw)
        if (c == '+') c = ' ';
      return httplib::detail::decode_url(raw, false);
    }
    at = end + 1;
  }
  return {};
}

// Same walk as param(), but keeps every match in query order, because a search may repeat
// "municipality". The list is empty when the name does not occur.
std::vector<std::string> RecordedRequest::params(const std::string& name) const {
  std::vector<std::string> values;
  const std::string key = name + "=";
  std::size_t at = 0;
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string_view pair(query.data() + at, end - at);
    if (pair.starts_with(key)) {
      std::string raw(pair.substr(key.size()));
      for (char& c : raw)
        if (c == '+') c = ' ';
      values.push_back(httplib::detail::decode_url(raw, false));
    }
    at = end + 1;
  }
  return values;
}

namespace {

/// The service's date-time form "YYYY-MM-DDTHH:MM:SS" with a shorter form filled up, so that
/// texts compare as times; empty when it is not a date-time.
std::string full_date_time(const std::string& text) {
  // The tail of this text supplies what is missing: "2024-05-01" has 10 characters and gains
  // "T00:00:00", "2024-05-01T08:30" has 16 and gains ":00". A text of the full 19 characters gains
  // nothing. Only the length and the two dashes are checked, not the digits.
  static const std::string ZERO = "0000-01-01T00:00:00";
  if (text.size() < 10 || text.size() > ZERO.size() || text[4] != '-' || text[7] != '-') return {};
  return text + ZERO.substr(text.size());
}

}  // namespace

// Answers a search over whatever ads `held` names for each requested municipality: filter by date,
// sort, then cut out the page. A request that names no municipality finds nothing and gets an
// empty page with a total of 0.
FakeResponse search_response(const RecordedRequest& request, const HeldAds& held) {
  const std::string offset_text = request.param("offset");
  const std::string limit_text = request.param("limit");
  const std::size_t offset = offset_text.empty() ? 0 : std::stoul(offset_text);
  const std::size_t limit = limit_text.empty() ? 10 : std::stoul(limit_text);
  if (limit > 100 || offset > 2000)
    return {400, "{\"message\": \"limit at most 100, offset at most 2000\"}"};
  std::string after;
  if (const std::string raw = request.param("published-after"); !raw.empty()) {
    after = full_date_time(raw);
    if (after.empty()) return {400, "{\"message\": \"published-after: not a date-time\"}"};
  }
  struct Found {
    HitPick pick;
    std::string date, id;
  };
  std::vector<Found> found;
  for (const std::string& municipality : request.params("municipality")) {
    for (HitPick& pick : held(municipality)) {
      const GeneratedAd ad = generated_ad(pick.municipality, pick.index);
      // The pick's own date wins over the generated one, for the filter and the sort alike. It is
      // copied here because the pick itself is moved away below.
      std::string date =
          pick.publication_date.empty() ? ad.publication_date : pick.publication_date;
      // Strictly later: an ad published at exactly the given second is left out. Comparing texts
      // works as both sides have the year first and fixed widths.
      if (!after.empty() && !(date > after)) continue;
      found.push_back({std::move(pick), std::move(date), ad.id});
    }
  }
  // Newest first. std::sort does not keep equal elements in their order, so ads of the same date
  // go by id, which keeps successive pages consistent.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.date != b.date ? a.date > b.date : a.id < b.id;
  });
  std::vector<HitPick> page;
  // With 130 ads found, offset 100 and limit 100 give the last 30 hits while the total still says
  // 130. An offset past the end gives no hits.
  for (std::size_t i = offset; i < found.size() && page.size() < limit; ++i)
    page.push_back(found[i].pick);
  return {200, generate_picked_page(page, found.size())};
}

FakeResponse ad_response(const RecordedRequest& request) {
  constexpr std::string_view PREFIX = "/ad/";
  if (request.path.starts_with(PREFIX))
    if (const auto pick = find_generated_ad(std::string_view(request.path).substr(PREFIX.size())))
      return {200, generate_ad_answer(pick->municipality, pick->index)};
  return {404, "{\"message\": \"Ad not found\"}"};
}

FakeResponse realistic_response(const RecordedRequest& request) {
  if (request.path.starts_with("/ad/")) return ad_response(request);
  if (request.path == "/v1/taxonomy/graphql")
    return {200, read_fixture("taxonomy-municipalities.json")};
  if (request.path == "/search") {
    const std::vector<std::string> municipalities = request.params("municipality");
    if (municipalities.size() == 1 && request.param("published-after").empty()) {
      // One municipality's pages straight from the generator: the common case, kept fast.
      const std::string offset = request.param("offset");
      const std::string limit = request.param("limit");
      return {200, generate_search_page(municipalities[0], offset.empty() ? 0 : std::stoul(offset),
                                        limit.empty() ? 100 : std::stoul(limit))};
    }
    // Other searches need the merged sort and the date filter, so each municipality's whole set is
    // listed. The picks carry no date, which leaves the generated one in force.
    return search_response(request, [](const std::string& municipality) {
      std::vector<HitPick> all;
      const std::size_t count = generated_ad_count(municipality);
      all.reserve(count);
      for (std::size_t i = 0; i < count; ++i) all.push_back({municipality, i});
      return all;
    });
  }
  return {404, "{\"message\": \"not found\"}"};
}

// Wraps another handler and refuses only searches that name this municipality, even as one of
// several. All other requests reach `inner` unchanged.
FakeHandler refusing(std::string municipality, int status, std::string retry_after,
                     FakeHandler inner) {
  return [municipality = std::move(municipality), status, retry_after = std::move(retry_after),
          inner = std::move(inner)](const RecordedRequest& request) {
    if (request.path != "/search") return inner(request);
    const std::vector<std::string> named = request.params("municipality");
    if (std::find(named.begin(), named.end(), municipality) == named.end()) return inner(request);
    FakeResponse refusal{status, "{\"message\": \"try again later\"}"};
    refusal.retry_after = retry_after;
    return refusal;
  };
}

// The mutex guards `stopping`, `handler` and `requests`, which the server's threads share with the
// test's thread.
struct FakeService::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  std::condition_variable stopping_cv;
  bool stopping = false;
  FakeHandler handler;
  std::vector<RecordedRequest> requests;
};

FakeService::FakeService(FakeHandler handler, int port) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  Impl* impl = impl_.get();
  impl->server.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest recorded;
    recorded.path = req.path;
    const std::size_t q = req.target.find('?');
    recorded.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) recorded.headers.emplace(k, v);
    // The handler is copied under the lock but called outside it, so a slow one does not hold up
    // other requests and may itself use this service's locking methods. The request is recorded
    // first, so it is visible even while its answer is stalled.
    FakeHandler current;
    {
      std::lock_guard lock(impl->mutex);
      impl->requests.push_back(recorded);
      current = impl->handler;
    }
    FakeResponse answer = current(recorded);
    if (answer.stall_ms > 0) {
      std::unique_lock lock(impl->mutex);
      // Waiting releases the mutex, and the destructor's signal ends a long stall early.
      impl->stopping_cv.wait_for(lock, std::chrono::milliseconds(answer.stall_ms),
                                 [impl] { return impl->stopping; });
    }
    res.status = answer.status;
    if (!answer.location.empty()) res.set_header("Location", answer.location);
    if (!answer.retry_after.empty()) res.set_header("Retry-After", answer.retry_after);
    // The content providers run after this handler has returned, so they share ownership of the
    // body.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    if (answer.close_mid_body) {
      res.set_content_provider(body->size(), answer.content_type,
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // The full length is announced but only half is sent. For 1000
                                 // bytes, the first call writes 500 and the next, at offset 500,
                                 // returns false, which breaks the connection off.
                                 if (offset >= body->size() / 2) return false;
                                 sink.write(body->data(), body->size() / 2);
                                 return true;
                               });
    } else if (answer.bytes_per_second > 0) {
      const std::size_t rate = answer.bytes_per_second;
      res.set_content_provider(
          body->size(), answer.content_type,
          [body, rate](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            const std::size_t chunk = std::min<std::size_t>(16384, body->size() - offset);
            sink.write(body->data() + offset, chunk);
            // Pausing after each chunk sets the pace: 16384 bytes at 65536 per second take 250 ms.
            std::this_thread::sleep_for(std::chrono::microseconds(chunk * 1000000 / rate));
            return true;
          });
    } else {
      res.set_content(*body, answer.content_type);
    }
  });
  // Stopping waits for idle keep-alive connections; a client that pools its connections beyond
  // its own life (WinHTTP under Wine) would otherwise hold every test up for five seconds.
  impl->server.set_keep_alive_timeout(1);
  // Port 0 takes any free port. Binding comes before the thread starts, so the port is known by
  // the time the constructor returns.
  impl->port = port == 0 ? impl->server.bind_to_any_port("127.0.0.1")
                         : (impl->server.bind_to_port("127.0.0.1", port) ? port : -1);
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  if (impl->port > 0)
    while (!impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: stalled handlers are woken first, then the server is told to stop, and only
// then can the join finish. The handlers use Impl through a plain pointer, so it must outlive the
// thread.
FakeService::~FakeService() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopping_cv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeService::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
int FakeService::port() const { return impl_->port; }

// Takes effect from the next request; one that has already copied the old handler finishes with
// it.
void FakeService::set_handler(FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

// Returns a copy, so the caller can read it while further requests arrive.
std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void FakeService::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

// Blocks until the server stops listening. The thread is then no longer joinable, and the
// destructor skips its own join.
void FakeService::wait() {
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace kvarnlo::testing
