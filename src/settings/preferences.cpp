// The preferences' text form.
#include "settings/preferences.hpp"

#include <array>
#include <type_traits>

#include "settings/json_form.hpp"
#include "settings/settings.hpp"

namespace kvarnlo {
namespace {

// A name's place is its field number: the reader hands that index to the switch in
// preferences_from_json, and preferences_to_json uses the same indices. Moving a name means
// changing both.
constexpr std::array<const char*, 7> FIELD_NAMES = {
    "language",      "sort_order",         "deadline_reminder", "deadline_reminder_shown",
    "no_experience", "no_driving_licence", "in_english"};
// From the fifth on, FIELD_NAMES names the boxes in the order of NEWCOMER_MEMBERS.
// Each enumeration's values as written, in the order of its members.
constexpr std::array<const char*, 2> LANGUAGE_NAMES = {"sv", "en"};
// The enumeration's value is the index when writing, and the index is cast back when reading, so
// the order must match SortOrder: "deadline" is at 1, as is SortOrder::deadline.
constexpr std::array<const char*, 2> SORT_ORDER_NAMES = {"newest", "deadline"};

/// "YYYY-MM-DD" in digits: the form of the date written, not a check of the calendar.
bool has_date_form(std::string_view text) {
  if (text.size() != 10) return false;
  // The conditional splits by position: a hyphen is required at 4 and 7, a digit everywhere else.
  // "2024-13-99" therefore passes, and "2024-1-099" fails at index 6.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i == 4 || i == 7 ? text[i] != '-' : text[i] < '0' || text[i] > '9') return false;
  return true;
}

// `value` goes in as it is, so strings must come through quoted() first, while true and false are
// passed bare. `last` leaves out the comma, which the strict reader would refuse before the
// closing brace.
void append_member(std::string& out, const char* key, std::string_view value, bool last = false) {
  out += "\n  \"";
  out += key;
  out += "\": ";
  out += value;
  if (!last) out.push_back(',');
}

std::string quoted(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace

std::string preferences_to_json(const Preferences& preferences) {
  std::string out = "{";
  append_member(out, FIELD_NAMES[0],
                quoted(LANGUAGE_NAMES[static_cast<std::size_t>(preferences.language)]));
  append_member(out, FIELD_NAMES[1],
                quoted(SORT_ORDER_NAMES[static_cast<std::size_t>(preferences.sort_order)]));
  append_member(out, FIELD_NAMES[2], preferences.deadline_reminder ? "true" : "false");
  append_member(out, FIELD_NAMES[3], quoted(preferences.deadline_reminder_shown));
  // Box i is written under name 4 + i, the reverse of the `field - 4` in the reader. The last box
  // ends the object, so it gets no comma.
  for (std::size_t i = 0; i < std::size(NEWCOMER_MEMBERS); ++i)
    append_member(out, FIELD_NAMES[4 + i],
                  preferences.newcomer.*NEWCOMER_MEMBERS[i] ? "true" : "false",
                  i + 1 == std::size(NEWCOMER_MEMBERS));
  out += "\n}";
  return out;
}

Result<Preferences> preferences_from_json(std::string_view text) {
  if (text.size() > PREFERENCES_FILE_LIMIT) return fail("larger than 64 KiB");
  // The reader would refuse these bytes as well, but only as an invalid value; this gives the
  // precise reason.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  // Starts from the defaults, which is how a member left out keeps its own. On failure this partly
  // filled object is dropped, and the caller gets only the reason.
  Preferences preferences;
  StrictObjectReader reader(text, FIELD_NAMES, MAX_SETTINGS_DEPTH, "preferences");
  reader.reject_unknown = true;
  std::string value;
  // One of the values `names` lists, as the enumeration's member of that place.
  const auto read_choice = [&](std::size_t field, const auto& names, auto& member) {
    if (!reader.read_text(field, value)) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (value == names[i]) {
        // `member` is a reference, so decltype has to be stripped before it can name the
        // enumeration to cast to. "deadline" matches at i = 1 and becomes SortOrder::deadline.
        member = static_cast<std::remove_reference_t<decltype(member)>>(i);
        return true;
      }
    }
    return reader.reject(std::string("unknown value for `") + FIELD_NAMES[field] + "`");
  };
  const bool read = reader.read([&](std::size_t field) {
    switch (field) {
      case 0:
        return read_choice(field, LANGUAGE_NAMES, preferences.language);
      case 1:
        return read_choice(field, SORT_ORDER_NAMES, preferences.sort_order);
      case 2:
        return reader.read_bool(field, preferences.deadline_reminder);
      case 4:
      case 5:
      case 6:
        return reader.read_bool(field, preferences.newcomer.*NEWCOMER_MEMBERS[field - 4]);
      // Only field 3 gets here, because read() rejects an unknown member before it calls this
      // function.
      default: {
        std::string& shown = preferences.deadline_reminder_shown;
        if (!reader.read_text(field, shown)) return false;
        // Empty is valid and stands for a reminder never shown, so it must be let through before
        // the date form is tested.
        return shown.empty() || has_date_form(shown) ||
               reader.reject("`deadline_reminder_shown` is not a date");
      }
    }
  });
  if (!read) return fail(reader.reason.empty() ? "invalid preferences" : reader.reason);
  return preferences;
}

}  // namespace kvarnlo
