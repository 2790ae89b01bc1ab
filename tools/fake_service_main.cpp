// Standalone fake service for trying the program offline: the real municipality list and
// generated ads on 127.0.0.1.
#include <cstdio>
#include <cstdlib>

#include "fake_service.hpp"

int main(int argc, char** argv) {
  const int port = argc > 1 ? std::atoi(argv[1]) : 8765;
  kvarnlo::testing::FakeService service(kvarnlo::testing::realistic_response, port);
  if (service.port() <= 0) {
    std::fprintf(stderr, "kvarnlo_fake_service: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("%s\n", service.url().c_str());
  std::fflush(stdout);
  service.wait();
  return 0;
}
