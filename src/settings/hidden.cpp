// The hidden list's text form.
#include "settings/hidden.hpp"

#include <array>

#include "settings/json_form.hpp"
#include "settings/settings.hpp"

namespace kvarnlo {
namespace {

// Converts the hidden list to JSON and back, with this table tying the two directions together.
// The writer takes its keys from it by position, and the reader's callback gets a position back
// and picks the vector by it, so a change of order here must be made in both functions.
constexpr std::array<const char*, 2> FIELD_NAMES = {"employers", "words"};

void append_list(std::string& out, const char* key, const std::vector<std::string>& texts) {
  out += "\n  \"";
  out += key;
  out += "\": ";
  if (texts.empty()) {
    out += "[]";
    return;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The separator goes before each entry, so no comma follows the last one.
    out += i == 0 ? "\n    " : ",\n    ";
    append_json_string(out, texts[i]);
  }
  out += "\n  ]";
}

}  // namespace

std::string hidden_to_json(const HiddenList& list) {
  std::string out = "{";
  append_list(out, FIELD_NAMES[0], list.employers);
  out.push_back(',');
  append_list(out, FIELD_NAMES[1], list.words);
  out += "\n}";
  return out;
}

Result<HiddenList> hidden_from_json(std::string_view text) {
  if (text.size() > HIDDEN_FILE_LIMIT) return fail("larger than 1 MiB");
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  HiddenList list;
  std::size_t entries = 0;
  StrictObjectReader reader(text, FIELD_NAMES, MAX_SETTINGS_DEPTH, "hidden list");
  const auto add_to = [&](std::vector<std::string>& texts) {
    return [&](std::string&& entry) {
      // One count runs across both lists, so 6000 employers and 4001 words are rejected at the
      // last word.
      if (++entries > HIDDEN_ENTRY_LIMIT) return reader.reject("more than 10000 entries");
      texts.push_back(std::move(entry));
      return true;
    };
  };
  const bool read = reader.read([&](std::size_t field) {
    return reader.read_strings(field, add_to(field == 0 ? list.employers : list.words));
  });
  // A rejected text yields only the reason; entries gathered before the failure are dropped with
  // `list`.
  if (!read) return fail(reader.reason.empty() ? "invalid hidden list" : reader.reason);
  return list;
}

}  // namespace kvarnlo
