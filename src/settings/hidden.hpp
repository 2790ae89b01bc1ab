// The list of what the user never wants to see: employers and headline words, and the text form
// of its own file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace kvarnlo {

/// The texts as the user gave them, in the order given; their normal forms are worked out by
/// whoever compares them.
struct HiddenList {
  std::vector<std::string> employers;  // an ad's employer, as the ad spelled it
  std::vector<std::string> words;      // parts of headlines, as typed

  std::size_t size() const { return employers.size() + words.size(); }
  bool empty() const { return employers.empty() && words.empty(); }
  bool operator==(const HiddenList&) const = default;
};

/// A file over either limit is treated as damaged, and the list never grows past them.
constexpr std::size_t HIDDEN_ENTRY_LIMIT = 10000;
constexpr std::size_t HIDDEN_FILE_LIMIT = 1024 * 1024;  // bytes

/// The list as pretty JSON, {"employers": [...], "words": [...]}: two-blank indent, line feeds,
/// entries in the list's order, no final line feed. An invalid UTF-8 byte is written as U+FFFD.
std::string hidden_to_json(const HiddenList& list);

/// Reads the text strictly (the rules of the settings file, two members instead of five); a text
/// over HIDDEN_FILE_LIMIT bytes or with more than HIDDEN_ENTRY_LIMIT entries is rejected too.
Result<HiddenList> hidden_from_json(std::string_view text);

}  // namespace kvarnlo
