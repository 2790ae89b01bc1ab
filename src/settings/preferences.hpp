// The user's preferences that are not settings (the language, the list's order, the deadline
// reminder), and the text form of their own file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "result.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {

/// The list's order: newest first (the list's own), or soonest last day to apply first.
enum class SortOrder : std::uint8_t {
  newest,    // newest first
  deadline,  // the soonest last day to apply first
};

/// The boxes that narrow the list to ads a newcomer can take: each ticked one lets through only
/// the ads that say they need no experience, that say they need no driving licence, that are
/// written in English.
struct NewcomerFilters {
  bool no_experience = false;
  bool no_driving_licence = false;
  bool in_english = false;

  bool operator==(const NewcomerFilters&) const = default;
};

/// The boxes' members and their labels, in the order the search row shows them.
constexpr bool NewcomerFilters::*NEWCOMER_MEMBERS[] = {&NewcomerFilters::no_experience,
                                                       &NewcomerFilters::no_driving_licence,
                                                       &NewcomerFilters::in_english};
constexpr const char* NEWCOMER_LABELS[] = {N_("Ingen erfarenhet krävs"), N_("Inget körkort krävs"),
                                           N_("Annonser på engelska")};

struct Preferences {
  Language language = Language::sv;
  SortOrder sort_order = SortOrder::newest;
  bool deadline_reminder = true;
  /// The Swedish date ("YYYY-MM-DD") a deadline reminder was last shown; empty: never.
  std::string deadline_reminder_shown;
  NewcomerFilters newcomer;

  bool operator==(const Preferences&) const = default;
};

/// Larger files are not read at all; one the writer makes takes some 200 bytes.
constexpr std::size_t PREFERENCES_FILE_LIMIT = 64 * 1024;

/// The record as pretty JSON, {"language": "sv", "sort_order": "newest", "deadline_reminder":
/// true, "deadline_reminder_shown": "", "no_experience": false, "no_driving_licence": false,
/// "in_english": false}: two-blank indent, line feeds, no final line feed.
std::string preferences_to_json(const Preferences& preferences);

/// Reads the text strictly (the rules of the settings file, and an unknown member rejects it too);
/// a member left out keeps its default. A value other than those written, a date not of the form
/// YYYY-MM-DD or a text over PREFERENCES_FILE_LIMIT bytes rejects it as well.
Result<Preferences> preferences_from_json(std::string_view text);

}  // namespace kvarnlo
