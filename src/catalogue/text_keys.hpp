// The two text keys: Swedish ordering of names and the normal form used to compare typed text.
#pragma once

#include <string>
#include <string_view>

namespace kvarnlo {

/// Key whose byte order is Swedish alphabetical order (å, ä, ö after z). Never fails;
/// an invalid UTF-8 byte counts as U+FFFD.
std::string swedish_sort_key(std::string_view text);

/// Normal form for comparing texts: white space runs folded to one space, leading and
/// trailing full stops and commas stripped, full lower-casing. Never fails.
std::string normalize_text(std::string_view text);

/// normalize_text(text) appended to `out`, without allocating for the common case.
void append_normalized(std::string& out, std::string_view text);

/// The text without leading and trailing Unicode White_Space. Invalid bytes are kept as they are.
std::string_view trim_white_space(std::string_view text);

/// Characters (code points) of UTF-8 text: its bytes that do not continue a sequence.
std::size_t utf8_length(std::string_view text);

/// Full, locale-independent Unicode lower-casing (İ and final sigma included).
std::string to_lower_full(std::string_view text);

}  // namespace kvarnlo
