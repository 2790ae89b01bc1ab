// Standalone fake service for trying the program offline: the real municipality list and
// generated ads on 127.0.0.1. With --growing, each municipality starts with three ads and every
// later request for its newest ads brings one more, published then, as if an ad were published
// between two checks. With --busy SECONDS, every search and ad request is refused with 429 and
// that Retry-After; with --refuse MUNICIPALITY_ID, every search for that municipality with 503
// and no Retry-After; with --gone AD_ID, /ad/AD_ID answers 404, as for an ad taken down.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ad_generator.hpp"
#include "fake_service.hpp"
#include "search/search_ads.hpp"

namespace {

using kvarnlo::testing::FakeResponse;
using kvarnlo::testing::HitPick;
using kvarnlo::testing::RecordedRequest;

/// Now as the service's date-time text (UTC; a client that sends UTC compares alike).
std::string now_text() { return kvarnlo::service_time_text(std::chrono::system_clock::now()); }

FakeResponse growing_response(const RecordedRequest& request) {
  static std::mutex mutex;
  static std::map<std::string, std::vector<std::string>> grown;  // publication dates of added ads
  if (request.path != "/search") return kvarnlo::testing::realistic_response(request);
  const std::string offset = request.param("offset");
  const bool first_page = offset.empty() || offset == "0";
  std::lock_guard lock(mutex);
  for (const std::string& municipality : request.params("municipality")) {
    auto [dates, added] = grown.try_emplace(municipality);
    // The first request finds the three ads; each later first page one more.
    if (!added && first_page) dates->second.push_back(now_text());
  }
  return kvarnlo::testing::search_response(request, [](const std::string& municipality) {
    std::vector<HitPick> held = {{municipality, 0}, {municipality, 1}, {municipality, 2}};
    const std::vector<std::string>& dates = grown[municipality];
    for (std::size_t i = 0; i < dates.size(); ++i) held.push_back({municipality, 3 + i, dates[i]});
    return held;
  });
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8765;
  bool growing = false;
  std::string busy;
  std::string refused;
  std::vector<std::string> gone;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--growing") == 0)
      growing = true;
    else if (std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc)
      busy = argv[++i];
    else if (std::strcmp(argv[i], "--refuse") == 0 && i + 1 < argc)
      refused = argv[++i];
    else if (std::strcmp(argv[i], "--gone") == 0 && i + 1 < argc)
      gone.push_back(argv[++i]);
    else
      port = std::atoi(argv[i]);
  }
  kvarnlo::testing::FakeHandler handler =
      growing ? growing_response : kvarnlo::testing::realistic_response;
  if (!busy.empty())
    handler = [busy, inner = handler](const RecordedRequest& request) {
      if (request.path != "/search" && !request.path.starts_with("/ad/")) return inner(request);
      FakeResponse refusal{429, "{\"message\": \"too many requests\"}"};
      refusal.retry_after = busy;
      return refusal;
    };
  if (!gone.empty())
    handler = [gone, inner = handler](const RecordedRequest& request) {
      for (const std::string& id : gone)
        if (request.path == "/ad/" + id) return FakeResponse{404, "{\"message\": \"not found\"}"};
      return inner(request);
    };
  if (!refused.empty()) handler = kvarnlo::testing::refusing(refused, 503, {}, handler);
  kvarnlo::testing::FakeService service(handler, port);
  if (service.port() <= 0) {
    std::fprintf(stderr, "kvarnlo_fake_service: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("%s\n", service.url().c_str());
  std::fflush(stdout);
  service.wait();
  return 0;
}
