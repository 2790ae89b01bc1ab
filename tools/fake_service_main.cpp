// Standalone fake service for trying the program offline: the real municipality list and
// generated ads on 127.0.0.1. With --growing, each municipality starts with three ads and every
// later first-page request brings one more, as if an ad were published between two checks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "ad_generator.hpp"
#include "fake_service.hpp"

namespace {

kvarnlo::testing::FakeResponse growing_response(const kvarnlo::testing::RecordedRequest& request) {
  static std::mutex mutex;
  static std::map<std::string, std::size_t> rounds;
  if (request.path != "/search") return kvarnlo::testing::realistic_response(request);
  const std::string municipality = request.param("municipality");
  const std::string offset = request.param("offset");
  // Only first pages count as a fetch; a later page (never asked for at these sizes) is empty.
  if (!offset.empty() && offset != "0")
    return {200, kvarnlo::testing::generate_hits_page(municipality, 0, 0)};
  std::size_t round = 0;
  {
    std::lock_guard lock(mutex);
    round = rounds[municipality]++;
  }
  return {200, kvarnlo::testing::generate_hits_page(municipality, 0, 3 + round)};
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8765;
  bool growing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--growing") == 0)
      growing = true;
    else
      port = std::atoi(argv[i]);
  }
  kvarnlo::testing::FakeService service(
      growing ? growing_response : kvarnlo::testing::realistic_response, port);
  if (service.port() <= 0) {
    std::fprintf(stderr, "kvarnlo_fake_service: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("%s\n", service.url().c_str());
  std::fflush(stdout);
  service.wait();
  return 0;
}
