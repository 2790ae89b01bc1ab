// The watched searches: comparing and naming them, and their file's text form.
#include "settings/saved_searches.hpp"

#include <array>

#include "catalogue/text_keys.hpp"
#include "settings/json_form.hpp"
#include "settings/settings.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

constexpr std::array<const char*, 1> FILE_FIELDS = {"searches"};
// The order ties three tables together: the first TEXT_FIELDS names match SEARCH_MEMBERS place by
// place, and the rest match NEWCOMER_MEMBERS. The writer and the reader both go by index, so a new
// field has to be added in the right group in each table.
constexpr std::array<const char*, 9> SEARCH_FIELDS = {"name",
                                                      "text",
                                                      "city",
                                                      "occupation_field",
                                                      "working_hours_type",
                                                      "employment_type",
                                                      "no_experience",
                                                      "no_driving_licence",
                                                      "in_english"};
// The fields after the texts are the boxes, true or false, in the order of NEWCOMER_MEMBERS.
constexpr std::size_t TEXT_FIELDS = 6;
// Sets bits 6, 7 and 8, the indices of the three boxes, so read_record() expects true or false
// there instead of strings.
constexpr std::uint32_t FLAG_FIELDS = 0b111u << TEXT_FIELDS;

// Lets the comparing, limiting, writing and reading code loop over the text members; the index is
// the same as in SEARCH_FIELDS.
constexpr std::array<std::string SavedSearch::*, 6> SEARCH_MEMBERS = {
    &SavedSearch::name,
    &SavedSearch::text,
    &SavedSearch::city,
    &SavedSearch::occupation_field,
    &SavedSearch::working_hours_type,
    &SavedSearch::employment_type};

/// The longest text saved_searches_to_json writes for a list within the limits.
constexpr std::size_t largest_written_file() {
  std::size_t record = 6 + 1 + 6;  // "\n    {", the comma before it, "\n    }"
  for (std::size_t f = 0; f < SEARCH_FIELDS.size(); ++f)
    // "\n      \"" key "\": " quoted value "," (or false ",")
    record += 8 + std::char_traits<char>::length(SEARCH_FIELDS[f]) + 3 +
              (f < TEXT_FIELDS ? 2 + SAVED_SEARCH_TEXT_LIMIT * 6 : 5) + 1;
  return 17 + SAVED_SEARCH_LIMIT * record + 6;  // "{\n  \"searches\": [" … "\n  ]\n}"
}
// Stops the build if a list within the limits could be written to a file that
// saved_searches_from_json would then refuse for its size.
static_assert(largest_written_file() <= SAVED_SEARCHES_FILE_LIMIT);

}  // namespace

bool same_search(const SavedSearch& a, const SavedSearch& b) {
  // The name is left out, so renaming a search does not make it a different one. The other texts
  // are compared in normalized form, the boxes exactly.
  for (const auto member : SEARCH_MEMBERS)
    if (member != &SavedSearch::name && normalize_text(a.*member) != normalize_text(b.*member))
      return false;
  return a.newcomer == b.newcomer;
}

std::string search_name(const SavedSearch& search) {
  std::string name;
  for (const std::string* part : {&search.text, &search.city, &search.occupation_field,
                                  &search.working_hours_type, &search.employment_type}) {
    const std::string_view trimmed = trim_white_space(*part);
    if (trimmed.empty()) continue;
    if (!name.empty()) name += " \xE2\x80\xA2 ";  // " • "
    name += trimmed;
    // Long enough already: what follows would be cut off anyway.
    if (name.size() > SAVED_SEARCH_TEXT_LIMIT * 4) break;
  }
  for (std::size_t i = 0; i < std::size(NEWCOMER_MEMBERS); ++i) {
    if (!(search.newcomer.*NEWCOMER_MEMBERS[i])) continue;
    if (!name.empty()) name += " \xE2\x80\xA2 ";
    name += tr(NEWCOMER_LABELS[i]);
  }
  // Reached when all the texts are blank and no box is ticked; the name is thus not left empty for
  // a search without conditions.
  if (name.empty()) return TR("Alla annonser");
  return limit_search_text(name);
}

std::string limit_search_text(std::string_view text) {
  return std::string(json_text_prefix(text, SAVED_SEARCH_TEXT_LIMIT));
}

SavedSearch search_to_watch(SavedSearch parts) {
  // The parts are cut before the name is built from them, so the name describes the search as it
  // is kept. Any name already in `parts` is replaced.
  for (const auto member : SEARCH_MEMBERS)
    if (member != &SavedSearch::name) parts.*member = limit_search_text(parts.*member);
  parts.name = search_name(parts);
  return parts;
}

std::string search_renamed(const SavedSearch& search, std::string_view typed) {
  // Blanks are trimmed before the cut so that leading ones do not use up the limit. Input of
  // nothing but blanks gives an empty name and falls back to the one made from the search's parts.
  std::string name = limit_search_text(trim_white_space(typed));
  return name.empty() ? search_name(search) : name;
}

std::string saved_searches_to_json(const SavedSearchList& list) {
  std::string out = "{\n  \"searches\": [";
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The comma belongs to the start of each later search, so none is left behind the last one.
    out += i == 0 ? "\n    {" : ",\n    {";
    for (std::size_t f = 0; f < SEARCH_FIELDS.size(); ++f) {
      out += "\n      \"";
      out += SEARCH_FIELDS[f];
      out += "\": ";
      if (f < TEXT_FIELDS)
        append_json_string(out, list[i].*SEARCH_MEMBERS[f]);
      else
        out += list[i].newcomer.*NEWCOMER_MEMBERS[f - TEXT_FIELDS] ? "true" : "false";
      if (f + 1 < SEARCH_FIELDS.size()) out.push_back(',');
    }
    out += "\n    }";
  }
  // An empty list is written as `"searches": []` on one line; otherwise the bracket gets a line of
  // its own.
  out += list.empty() ? "]" : "\n  ]";
  out += "\n}";
  return out;
}

Result<SavedSearchList> saved_searches_from_json(std::string_view text) {
  if (text.size() > SAVED_SEARCHES_FILE_LIMIT) return fail("larger than the limits allow");
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  SavedSearchList list;
  StrictObjectReader reader(text, FILE_FIELDS, MAX_SETTINGS_DEPTH, "searches file");
  const auto add = [&](std::vector<std::string>& values, const std::vector<bool>& present) {
    // Every text is written always: one missing means the file is not the program's. The boxes
    // came later, so an earlier file has none.
    for (std::size_t i = 0; i < TEXT_FIELDS; ++i)
      if (!present[i])
        return reader.reject(std::string("search without `") + SEARCH_FIELDS[i] + "`");
    // Tested before the search is added, so the list never grows past the limit, not even for a
    // moment.
    if (list.size() >= SAVED_SEARCH_LIMIT) return reader.reject("more than 20 searches");
    SavedSearch search;
    // An absent box arrives as an empty string, which is not "true", and so stays unticked as in a
    // file written before the boxes existed.
    for (std::size_t i = TEXT_FIELDS; i < values.size(); ++i)
      search.newcomer.*NEWCOMER_MEMBERS[i - TEXT_FIELDS] = values[i] == "true";
    for (std::size_t i = 0; i < TEXT_FIELDS; ++i) {
      if (utf8_length(values[i]) > SAVED_SEARCH_TEXT_LIMIT)
        return reader.reject("a text over 500 characters");
      // The strings may be moved out because read_record() clears them before it reads the next
      // search.
      search.*SEARCH_MEMBERS[i] = std::move(values[i]);
    }
    list.push_back(std::move(search));
    return true;
  };
  // "searches" is the only known member, so `field` is 0 here. Other members at the top level are
  // checked and skipped, while an unknown one inside a search rejects the file, as `false` is
  // passed for skip_unknown. A file of just `{}` never calls this and gives an empty list.
  const bool read = reader.read([&](std::size_t field) {
    return reader.read_records(field, SEARCH_FIELDS, add, false, FLAG_FIELDS);
  });
  if (!read) return fail(reader.reason.empty() ? "invalid searches file" : reader.reason);
  return list;
}

}  // namespace kvarnlo
