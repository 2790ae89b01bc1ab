// Fuzz target: the applications log's reader. An accepted text must be JSON that a general parser
// reads the same way and within the limits, and writing the log and reading it again must give
// the same log.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "applications/applications.hpp"
#include "search/json_text.hpp"

namespace {

using json = nlohmann::json;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto read = kvarnlo::applications_from_json(text);
  if (!read) return 0;
  check(read->entries.size() <= kvarnlo::APPLICATION_ENTRY_LIMIT);
  for (const auto& entry : read->entries)
    check(kvarnlo::entry_limit_problem(*entry).empty() &&
          kvarnlo::is_calendar_date(entry->applied));
  std::string tamed = text;
  kvarnlo::null_out_unholdable_numbers(tamed, false);  // the general parser cannot hold 1e400
  const json document = json::parse(tamed, nullptr, false);
  check(!document.is_discarded() && document.is_object());
  const json& entries = document.contains("entries") ? document["entries"] : json::array();
  check(entries.size() == read->entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    check(entries[i]["headline"].get<std::string>() == read->entries[i]->headline);
    check(entries[i]["note"].get<std::string>() == read->entries[i]->note);
  }
  const std::string written = kvarnlo::applications_to_json(*read);
  const auto again = kvarnlo::applications_from_json(written);
  check(again.has_value());
  check(kvarnlo::same_log(*again, *read));
  check(kvarnlo::applications_to_json(*again) == written);
  return 0;
}
