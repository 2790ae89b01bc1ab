// Fuzz target: the settings reader. An accepted text must be JSON that a general parser reads
// the same way, and writing the record and reading it again must give the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "search/json_text.hpp"
#include "settings/settings.hpp"

namespace {

using json = nlohmann::json;

void check(bool condition) {
  if (!condition) std::abort();
}

std::size_t depth_of(const json& value) {
  std::size_t deepest = 0;
  if (value.is_structured())
    for (const auto& element : value) deepest = std::max(deepest, depth_of(element));
  return value.is_structured() ? deepest + 1 : 0;
}

kvarnlo::IdSet set_of(const json& value) {
  kvarnlo::IdSet set;
  for (const auto& element : value) set.insert(element.get<std::string>());
  return set;
}

/// What a general JSON parser makes of the text, for the texts it can judge alike.
void compare_with_general_parser(const std::string& text,
                                 const kvarnlo::Result<kvarnlo::Settings>& read) {
  if (text.starts_with("\xEF\xBB\xBF")) return;  // the general parser skips a byte-order mark
  std::string tamed = text;
  kvarnlo::null_out_unholdable_numbers(tamed, false);  // it cannot hold 1e400
  const json document = json::parse(tamed, nullptr, false);
  if (read) {
    // Accepted: valid JSON, and every field as the general parser sees it.
    check(!document.is_discarded());
    check(document.is_object());
    const char* sets[] = {"selected", "favorites", "seen"};
    const kvarnlo::IdSet* mine[] = {&read->selected, &read->favorites, &read->seen.get()};
    for (int i = 0; i < 3; ++i)
      check(document.contains(sets[i]) ? set_of(document[sets[i]]) == *mine[i] : mine[i]->empty());
    check(document.value("notify", false) == read->notify);
    check(document.value("initialized", false) == read->initialized);
    return;
  }
  // Rejected: the text must break a rule. Duplicate keys are invisible to the general parser,
  // so only texts without escapes and with each known key at most once are judged.
  if (document.is_discarded() || !document.is_object() ||
      depth_of(document) > kvarnlo::MAX_SETTINGS_DEPTH)
    return;
  if (text.find('\\') != std::string::npos || text.find('\0') != std::string::npos) return;
  for (const char* key :
       {"\"selected\"", "\"favorites\"", "\"seen\"", "\"notify\"", "\"initialized\""}) {
    const std::size_t first = text.find(key);
    if (first != std::string::npos && text.find(key, first + 1) != std::string::npos) return;
  }
  for (const char* key : {"selected", "favorites", "seen"}) {
    if (!document.contains(key)) continue;
    const json& value = document[key];
    if (!value.is_array()) return;
    for (const auto& element : value)
      if (!element.is_string()) return;
  }
  for (const char* key : {"notify", "initialized"})
    if (document.contains(key) && !document[key].is_boolean()) return;
  check(false);  // a valid settings text was refused
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto read = kvarnlo::settings_from_json(text);
  compare_with_general_parser(text, read);
  if (!read) return 0;
  const std::string written = kvarnlo::settings_to_json(*read);
  const auto again = kvarnlo::settings_from_json(written);
  check(again.has_value());
  check(*again == *read);
  check(kvarnlo::settings_to_json(*again) == written);
  return 0;
}
