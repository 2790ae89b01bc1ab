// A loopback HTTP server standing in for the JobSearch and Taxonomy services in tests and the demo.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ad_generator.hpp"

namespace kvarnlo::testing {

struct RecordedRequest {
  std::string path;
  std::string query;  // raw, as sent
  std::multimap<std::string, std::string> headers;
  std::string param(const std::string& name) const;                // decoded query parameter
  std::vector<std::string> params(const std::string& name) const;  // every value, in order
};

struct FakeResponse {
  FakeResponse(int status_ = 200, std::string body_ = {},
               std::string content_type_ = "application/json", int stall_ms_ = 0,
               bool close_mid_body_ = false)
      : status(status_),
        body(std::move(body_)),
        content_type(std::move(content_type_)),
        stall_ms(stall_ms_),
        close_mid_body(close_mid_body_) {}

  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  int stall_ms = 0;  // wait this long before answering (ends early when the server stops)
  bool close_mid_body = false;       // announce the whole body, send half, then drop the connection
  std::size_t bytes_per_second = 0;  // 0: as fast as possible
  std::string location;              // sent as the Location header when not empty
  std::string retry_after;           // sent as the Retry-After header when not empty
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest&)>;

/// Serves "/search" and "/ad/{id}" from generated ads and "/v1/taxonomy/graphql" from the
/// municipality fixture.
/// Like the real service, "/search" takes a repeated `municipality` (an ad of any of them matches)
/// and `published-after` (only ads published later), sorts newest first and pages with `offset`
/// and `limit`.
FakeResponse realistic_response(const RecordedRequest& request);

/// An "/ad/{id}" answer: the generated ad the id names (find_generated_ad), as the service
/// answers it, or 404 with the service's message.
FakeResponse ad_response(const RecordedRequest& request);

/// The ads a municipality holds: its generated ads from index 0 on, with a publication date in
/// place of the generated one where not empty.
using HeldAds = std::function<std::vector<HitPick>(const std::string& municipality)>;

/// A "/search" answer over the ads `held` gives, as the real service would give it.
FakeResponse search_response(const RecordedRequest& request, const HeldAds& held);

/// Answers every search that names `municipality` with `status` (429 or 503: "come back later")
/// and, when not empty, that Retry-After; everything else as `inner` does.
FakeHandler refusing(std::string municipality, int status, std::string retry_after = {},
                     FakeHandler inner = realistic_response);

class FakeService {
 public:
  explicit FakeService(FakeHandler handler = realistic_response, int port = 0);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  /// "http://127.0.0.1:<port>".
  std::string url() const;
  int port() const;
  void set_handler(FakeHandler handler);
  std::vector<RecordedRequest> requests() const;
  void clear_requests();
  /// Blocks until the server is stopped from another thread (for the standalone demo service).
  void wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kvarnlo::testing
