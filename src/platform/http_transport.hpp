// Blocking HTTPS GET: the one network primitive, behind which a platform's HTTP stack sits.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "result.hpp"

namespace kvarnlo {

struct HttpTransportOptions {
  std::string user_agent;
  std::chrono::milliseconds time_limit{25000};
  std::size_t max_body_bytes = 64u << 20;
  std::string accept = {};  // the Accept header's value; empty: the HTTP library's own
};

struct HttpTransport;
struct HttpTransportDeleter {
  void operator()(HttpTransport* transport) const;
};
using HttpTransportPtr = std::unique_ptr<HttpTransport, HttpTransportDeleter>;

/// Builds a transport that keeps its connections alive between requests. Fails with the HTTP
/// library's own text.
Result<HttpTransportPtr> open_http_transport(const HttpTransportOptions& options);

/// The status of the last answer and its Retry-After header as sent (empty: none), so that a
/// service asking for a pause can be obeyed.
struct HttpAnswerHead {
  long status = 0;  // 0: no answer came
  std::string retry_after;
  bool too_large = false;  // the body was longer than max_body_bytes, and was not read whole
};

/// GETs an absolute http(s) address and returns the whole body. Status 400–599 fails without
/// reading the body; every failure is the HTTP library's own wording. `head`, when given, gets the
/// status and Retry-After of the last answer (also of a failed one).
Result<std::string> http_transport_get(HttpTransport& transport, const std::string& url,
                                       HttpAnswerHead* head = nullptr);

}  // namespace kvarnlo
