// An ad's text as plain paragraphs, list items and headings: what the reading view draws, wraps
// and hands to screen readers. Nothing in a text is ever taken for markup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/ad_record.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {

enum class AdBlockKind : std::uint8_t {
  paragraph,  // wraps to the width; may hold line feeds where the author broke a line
  item,       // one list item: drawn with a bullet and a hanging indent
  heading     // a heading of the program's own ("Villkor")
};

struct AdTextBlock {
  AdBlockKind kind = AdBlockKind::paragraph;
  std::string text;  // never empty; no control character but the line feed

  bool operator==(const AdTextBlock&) const = default;
};

/// The heading over an ad's conditions: kept in Swedish in the blocks, translated where shown.
constexpr const char* CONDITIONS_HEADING = N_("Villkor");

/// Splits a service's text into blocks. Line ends are LF, CRLF or a lone CR; tabs become
/// spaces; other control characters (C0, DEL, C1) are dropped. Each line loses its leading and
/// trailing blanks (also no-break spaces), and a run of spaces within it becomes one. A blank
/// line (or a run of them) ends a paragraph. A line that starts with "- ", "* " or "•" is a list
/// item, without its marker (a marker alone only ends the paragraph). Any other line continues
/// the paragraph before it after a line feed, kept because authors break lines on purpose (a
/// lead-in to a list, an address, a closing line), or starts one after a blank line, an item or
/// the start. Line and paragraph separators (U+2028, U+2029) count as a line end and a blank line.
std::vector<AdTextBlock> ad_text_blocks(std::string_view text);

/// The blocks of an ad's text, then, when the ad states conditions, the heading
/// CONDITIONS_HEADING and the conditions' blocks.
std::vector<AdTextBlock> ad_blocks(const AdRecord& ad);

// ---- The ad's other parts, as the reading view and the proof file show them.

/// "{city} / {municipality}" (one of them when the other is missing or the same), with the
/// workplace first when it is not the employer's name.
std::string ad_place_text(const AdRecord& ad);

/// "{occupation}  •  {working hours}  •  {employment type}  •  {duration}", each missing part
/// left out with its bullet; then "Ingen erfarenhet krävs" and "Körkort krävs" where the ad says
/// so (in the user's language).
std::string ad_terms_text(const AdRecord& ad);

/// "Lön: {salary_description}", else "Lön: {salary type}", else empty (in the user's language).
std::string ad_salary_text(const AdRecord& ad);

/// The skills, languages and experience, in that order.
std::vector<std::string> qualification_labels(const AdQualifications& q);

/// The first ten characters of a service's date-time text: its date.
std::string_view date_part(std::string_view date_time);

}  // namespace kvarnlo
