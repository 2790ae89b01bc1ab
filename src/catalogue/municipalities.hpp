// The municipality catalogue: fetched from the Taxonomy API, flattened, in Swedish order.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "result.hpp"
#include "search/http_client.hpp"
#include "search/service_wait.hpp"

namespace kvarnlo {

struct Municipality {
  std::string id;    // Taxonomy concept id: what the settings store and the search sends
  std::string name;  // display name, as received

  bool operator==(const Municipality&) const = default;
};

constexpr std::size_t MIN_MUNICIPALITIES = 280;

/// The fixed GraphQL text sent as the "query" parameter.
constexpr const char* MUNICIPALITY_QUERY =
    "query { concepts(id: \"i46j_HmG_v64\") { narrower(type: \"region\") { narrower(type: "
    "\"municipality\") { id preferred_label } } } }";

/// Fetches the catalogue from `taxonomy_url`. Fails with the client's text, with
/// "Taxonomy API: {errors}" or with the incomplete-list text; when the service asked for a pause
/// (429, 503), `refused` (when given) also says how.
Result<std::vector<Municipality>> fetch_municipalities(
    const std::string& taxonomy_url, std::chrono::milliseconds time_limit = HTTP_TIME_LIMIT,
    std::optional<ServiceRefusal>* refused = nullptr);

/// The checks and the flattening of one answer body (everything after the request).
Result<std::vector<Municipality>> municipalities_from_answer(const std::string& body);

}  // namespace kvarnlo
