// Fuzz target: the watched searches' reader. An accepted text must be JSON that a general parser
// reads the same way and within the limits, and writing the list and reading it again must give
// the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "search/json_text.hpp"
#include "settings/saved_searches.hpp"

namespace {

using json = nlohmann::json;

void check(bool condition) {
  if (!condition) std::abort();
}

std::size_t characters(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto read = kvarnlo::saved_searches_from_json(text);
  if (!read) return 0;
  check(text.size() <= kvarnlo::SAVED_SEARCHES_FILE_LIMIT);
  check(read->size() <= kvarnlo::SAVED_SEARCH_LIMIT);
  std::string tamed = text;
  kvarnlo::null_out_unholdable_numbers(tamed, false);  // the general parser cannot hold 1e400
  const json document = json::parse(tamed, nullptr, false);
  check(!document.is_discarded() && document.is_object());
  const json searches = document.contains("searches") ? document["searches"] : json::array();
  check(searches.is_array() && searches.size() == read->size());
  for (std::size_t i = 0; i < read->size(); ++i) {
    const kvarnlo::SavedSearch& s = (*read)[i];
    const json& record = searches[i];
    // The six texts always; the newcomer's boxes only where a file has them.
    std::size_t boxes = 0;
    for (const auto& [key, value] :
         {std::pair<const char*, bool>{"no_experience", s.newcomer.no_experience},
          {"no_driving_licence", s.newcomer.no_driving_licence},
          {"in_english", s.newcomer.in_english}}) {
      if (!record.is_object() || !record.contains(key)) {
        check(!value);
        continue;
      }
      ++boxes;
      check(record[key].is_boolean() && record[key].get<bool>() == value);
    }
    check(record.is_object() && record.size() == 6 + boxes);
    for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"name", &s.name},
                                     {"text", &s.text},
                                     {"city", &s.city},
                                     {"occupation_field", &s.occupation_field},
                                     {"working_hours_type", &s.working_hours_type},
                                     {"employment_type", &s.employment_type}}) {
      check(record.contains(key) && record[key].get<std::string>() == *value);
      check(characters(*value) <= kvarnlo::SAVED_SEARCH_TEXT_LIMIT);
    }
  }
  const std::string written = kvarnlo::saved_searches_to_json(*read);
  check(written.size() <= kvarnlo::SAVED_SEARCHES_FILE_LIMIT);
  const auto again = kvarnlo::saved_searches_from_json(written);
  check(again.has_value());
  check(*again == *read);
  check(kvarnlo::saved_searches_to_json(*again) == written);
  return 0;
}
