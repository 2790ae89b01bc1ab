// The HTTP client every network operation builds: identity, time limit and the shared request
// sequence.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/http_transport.hpp"
#include "result.hpp"

namespace kvarnlo {

constexpr const char* USER_AGENT = "Kvarnlo/1.0";
constexpr std::chrono::milliseconds HTTP_TIME_LIMIT{25000};

using QueryParams = std::vector<std::pair<std::string, std::string>>;

struct HttpClient {
  HttpTransportPtr transport;
};

/// A ready client with the program's User-Agent and time limit (tests shorten the limit), or
/// the HTTP library's error text.
Result<HttpClient> build_http_client(std::chrono::milliseconds time_limit = HTTP_TIME_LIMIT);

/// application/x-www-form-urlencoded: A–Z a–z 0–9 * - . _ stay, space is +, all else %XX.
std::string form_encode(std::string_view text);

/// base + path + "?" + the encoded pairs in the order given.
std::string build_url(std::string_view base, std::string_view path, const QueryParams& params);

/// Steps 1–4 of the shared request sequence: GET, status check, whole body. `head`, when given,
/// gets the answer's status and Retry-After.
Result<std::string> http_get_body(HttpClient& client, std::string_view base, std::string_view path,
                                  const QueryParams& params, HttpAnswerHead* head = nullptr);

}  // namespace kvarnlo
