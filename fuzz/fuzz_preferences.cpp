// Fuzz target: the preferences' reader. An accepted text must be JSON that a general parser reads
// the same way, with only the known members and values, and writing the record and reading it
// again must give the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "settings/preferences.hpp"

namespace {

using json = nlohmann::json;

void check(bool condition) {
  if (!condition) std::abort();
}

/// The member's value as the record holds it, or `fallback` when the document leaves it out.
template <class T>
T member_or(const json& document, const char* key, T fallback) {
  return document.contains(key) ? document[key].get<T>() : fallback;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto read = kvarnlo::preferences_from_json(text);
  if (!read) return 0;
  check(text.size() <= kvarnlo::PREFERENCES_FILE_LIMIT);
  // Every member is a string or a boolean: nothing the general parser cannot hold.
  const json document = json::parse(text, nullptr, false);
  check(!document.is_discarded() && document.is_object());
  for (const auto& [key, value] : document.items())
    check(key == "language" || key == "sort_order" || key == "deadline_reminder" ||
          key == "deadline_reminder_shown" || key == "no_experience" ||
          key == "no_driving_licence" || key == "in_english");
  const std::string language = member_or<std::string>(document, "language", "sv");
  check(language == (read->language == kvarnlo::Language::en ? "en" : "sv"));
  const std::string order = member_or<std::string>(document, "sort_order", "newest");
  check(order == (read->sort_order == kvarnlo::SortOrder::deadline ? "deadline" : "newest"));
  check(member_or(document, "deadline_reminder", true) == read->deadline_reminder);
  const std::string shown = member_or<std::string>(document, "deadline_reminder_shown", "");
  check(shown == read->deadline_reminder_shown);
  check(shown.empty() || shown.size() == 10);
  check(member_or(document, "no_experience", false) == read->newcomer.no_experience);
  check(member_or(document, "no_driving_licence", false) == read->newcomer.no_driving_licence);
  check(member_or(document, "in_english", false) == read->newcomer.in_english);
  const std::string written = kvarnlo::preferences_to_json(*read);
  const auto again = kvarnlo::preferences_from_json(written);
  check(again.has_value());
  check(*again == *read);
  check(kvarnlo::preferences_to_json(*again) == written);
  return 0;
}
