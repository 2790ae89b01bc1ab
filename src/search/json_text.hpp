// Checks shared by the two readers of service answers, so both treat the same JSON alike.
#pragma once

#include <string>
#include <string_view>

namespace kvarnlo {

/// Offset of the first NUL byte, or npos. A raw NUL is never part of JSON, but parsers that
/// stop at it would take what comes before it for the whole document.
std::size_t find_nul_byte(std::string_view text);

/// The failure text for a body that holds a NUL byte at `offset`.
std::string nul_byte_error(std::size_t offset);

/// Replaces, outside strings, every number a parser cannot hold by `null` padded with blanks to
/// the same length: a number whose value overflows a double and, when `big_integers` is set, an
/// integer outside 64 bits. Only numbers of valid JSON form are touched. Returns true when it
/// replaced anything. The readers use it to retry an answer whose only fault is such a number
/// in a member they never read; in a member they do read, null and a number both count as
/// missing.
bool null_out_unholdable_numbers(std::string& text, bool big_integers);

}  // namespace kvarnlo
