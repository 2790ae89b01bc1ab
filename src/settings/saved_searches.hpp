// The searches the user watches ("Bevakningar"), and the text form of their own file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "settings/preferences.hpp"

namespace kvarnlo {

/// One watched search: the view's filters as they stood when it was saved, and its name. An
/// empty part lets every ad through; the labels are spelled as the drop-downs list them.
struct SavedSearch {
  std::string name;
  std::string text;  // the free text, as typed
  std::string city;
  std::string occupation_field;
  std::string working_hours_type;
  std::string employment_type;
  NewcomerFilters newcomer = {};  // files written before the boxes leave them unticked

  bool operator==(const SavedSearch&) const = default;
};

using SavedSearchList = std::vector<SavedSearch>;

/// A file over either limit is treated as damaged, and the list never grows past them.
constexpr std::size_t SAVED_SEARCH_LIMIT = 20;
constexpr std::size_t SAVED_SEARCH_TEXT_LIMIT = 500;  // characters (Unicode scalar values)
/// The largest file a list within the limits is written as (every character escaped as \u00XX,
/// six bytes), so the reader never rejects a file of its own writer by size; larger files are not
/// read at all. The six texts' names take 61 bytes, their frame 15 bytes each; the three boxes
/// take 90 bytes.
constexpr std::size_t SAVED_SEARCHES_FILE_LIMIT =
    64 + SAVED_SEARCH_LIMIT * (16 + 61 + 90 + 6 * (15 + SAVED_SEARCH_TEXT_LIMIT * 6));

/// Whether two searches have the same parts (by normal form); their names do not count.
bool same_search(const SavedSearch& a, const SavedSearch& b);

/// The name made from the parts, each trimmed, joined with " • " in the order text, city,
/// occupation field, working hours, employment type, then the ticked boxes' labels; "Alla
/// annonser" when there is none (texts in the current language). Never longer than
/// SAVED_SEARCH_TEXT_LIMIT characters.
std::string search_name(const SavedSearch& search);

/// `text` cut to SAVED_SEARCH_TEXT_LIMIT characters as the file's reader counts them, never
/// inside a character.
std::string limit_search_text(std::string_view text);

/// The search to watch for the filters' values in `parts` (its name is not looked at): each part
/// cut to the text limit, and the name made from them.
SavedSearch search_to_watch(SavedSearch parts);

/// The name a watched search takes when renamed to `typed`: without blanks around it and cut to
/// the text limit; the name made from its parts when nothing is left.
std::string search_renamed(const SavedSearch& search, std::string_view typed);

/// The list as pretty JSON, {"searches": [{...}, ...]}: two-blank indent, line feeds, searches in
/// the list's order, no final line feed. An invalid UTF-8 byte is written as U+FFFD.
std::string saved_searches_to_json(const SavedSearchList& list);

/// Reads the text strictly (the rules of the settings file); more than SAVED_SEARCH_LIMIT
/// searches, a text over SAVED_SEARCH_TEXT_LIMIT characters or a file larger than the largest
/// one those limits allow is rejected too.
Result<SavedSearchList> saved_searches_from_json(std::string_view text);

}  // namespace kvarnlo
