// NUL detection and the replacement of numbers too large for the JSON parsers.
#include "search/json_text.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kvarnlo {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Length of the JSON number at the start of `run`, or 0 when it does not start with one.
std::size_t json_number_length(std::string_view run) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < run.size() && is_digit(run[i])) ++i;
    return i > from;
  };
  if (i < run.size() && run[i] == '-') ++i;
  if (i < run.size() && run[i] == '0')
    ++i;
  else if (!digits())
    return 0;
  if (i < run.size() && run[i] == '.') {
    ++i;
    if (!digits()) return 0;
  }
  if (i < run.size() && (run[i] == 'e' || run[i] == 'E')) {
    ++i;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) ++i;
    if (!digits()) return 0;
  }
  return i;
}

bool unholdable(std::string_view number, bool big_integers) {
  const char* first = number.data();
  const char* last = first + number.size();
  if (big_integers && number.find_first_of(".eE") == std::string_view::npos) {
    std::int64_t negative;
    std::uint64_t positive;
    const auto r = number.front() == '-' ? std::from_chars(first, last, negative)
                                         : std::from_chars(first, last, positive);
    if (r.ec == std::errc::result_out_of_range) return true;
  }
  double value;
  if (std::from_chars(first, last, value).ec != std::errc::result_out_of_range) return false;
  // Out of range is reported for an underflow too, which parsers round to zero.
  const std::size_t exponent_at = number.find_first_of("eE");
  return exponent_at == std::string_view::npos || number[exponent_at + 1] != '-';
}

}  // namespace

std::size_t find_nul_byte(std::string_view text) {
  const void* at = std::memchr(text.data(), '\0', text.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data())
            : std::string_view::npos;
}

std::string nul_byte_error(std::size_t offset) {
  return "invalid JSON: NUL byte at offset " + std::to_string(offset);
}

bool null_out_unholdable_numbers(std::string& text, bool big_integers) {
  bool replaced = false;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (c != '-' && !is_digit(c)) continue;
    // The whole run of characters a number may use, so that "01" or "1e5e5" stay as they are
    // for the parser to refuse.
    std::size_t end = i;
    while (end < text.size() &&
           (is_digit(text[end]) || (text[end] != '\0' && std::strchr("+-.eE", text[end]))))
      ++end;
    const std::string_view run(text.data() + i, end - i);
    const std::size_t length = json_number_length(run);
    if (length == run.size() && length >= 4 && unholdable(run, big_integers)) {
      text.replace(i, 4, "null");
      std::memset(text.data() + i + 4, ' ', length - 4);
      replaced = true;
    }
    i = end - 1;
  }
  return replaced;
}

}  // namespace kvarnlo
