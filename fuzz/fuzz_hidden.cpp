// Fuzz target: the hidden list's reader. An accepted text must be JSON that a general parser reads
// the same way and within the limits, and writing the list and reading it again must give the same
// list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "search/json_text.hpp"
#include "settings/hidden.hpp"

namespace {

using json = nlohmann::json;

void check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> list_of(const json& document, const char* key) {
  std::vector<std::string> texts;
  if (document.contains(key))
    for (const auto& element : document[key]) texts.push_back(element.get<std::string>());
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto read = kvarnlo::hidden_from_json(text);
  if (!read) return 0;
  check(text.size() <= kvarnlo::HIDDEN_FILE_LIMIT);
  check(read->size() <= kvarnlo::HIDDEN_ENTRY_LIMIT);
  std::string tamed = text;
  kvarnlo::null_out_unholdable_numbers(tamed, false);  // the general parser cannot hold 1e400
  const json document = json::parse(tamed, nullptr, false);
  check(!document.is_discarded() && document.is_object());
  check(list_of(document, "employers") == read->employers);
  check(list_of(document, "words") == read->words);
  const std::string written = kvarnlo::hidden_to_json(*read);
  const auto again = kvarnlo::hidden_from_json(written);
  check(again.has_value());
  check(*again == *read);
  check(kvarnlo::hidden_to_json(*again) == written);
  return 0;
}
