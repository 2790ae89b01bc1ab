// Swedish sort key and text normalisation, with an ASCII fast path since both run per ad per frame.
#include "catalogue/text_keys.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "texts/utf8.hpp"

namespace kvarnlo {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

/// Decodes one scalar value at p; an invalid or truncated sequence yields U+FFFD for one byte.
char32_t decode(const unsigned char* p, const unsigned char* end, std::size_t& length) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  length = 1;
  std::size_t need;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return REPLACEMENT;
  }
  if (static_cast<std::size_t>(end - p) <= need) return REPLACEMENT;
  for (std::size_t i = 1; i <= need; ++i) {
    if ((p[i] & 0xC0) != 0x80) return REPLACEMENT;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return REPLACEMENT;
  length = need + 1;
  return cp;
}

bool is_white_space(char32_t cp) {
  if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
  if (cp < 0x85) return false;
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::vector<char32_t> decode_all(std::string_view text) {
  std::vector<char32_t> cps;
  cps.reserve(text.size());
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  while (p < end) {
    std::size_t length;
    cps.push_back(decode(p, end, length));
    p += length;
  }
  return cps;
}

bool is_cased(char32_t cp) {
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL ||
         category == UTF8PROC_CATEGORY_LT || utf8proc_islower(static_cast<utf8proc_int32_t>(cp)) ||
         utf8proc_isupper(static_cast<utf8proc_int32_t>(cp));
}

bool is_case_ignorable(char32_t cp) {
  switch (cp) {
    // Word_Break MidLetter, MidNumLet and Single_Quote
    case 0x27:
    case 0x2E:
    case 0x3A:
    case 0xB7:
    case 0x387:
    case 0x55F:
    case 0x5F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
      return true;
    default:
      break;
  }
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME ||
         category == UTF8PROC_CATEGORY_CF || category == UTF8PROC_CATEGORY_LM ||
         category == UTF8PROC_CATEGORY_SK;
}

/// Unicode's Final_Sigma condition for the capital sigma at index i.
bool is_final_sigma(const std::vector<char32_t>& cps, std::size_t i) {
  bool cased_before = false;
  for (std::size_t j = i; j-- > 0;) {
    if (is_case_ignorable(cps[j])) continue;
    cased_before = is_cased(cps[j]);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t j = i + 1; j < cps.size(); ++j) {
    if (is_case_ignorable(cps[j])) continue;
    return !is_cased(cps[j]);
  }
  return true;
}

/// Appends the full lower-case form of cps[i]; å, ä and ö go through `swedish` when it is set.
void append_lower(std::string& out, const std::vector<char32_t>& cps, std::size_t i, bool swedish) {
  char32_t cp = cps[i];
  if (cp < 0x80) {
    if (cp >= 'A' && cp <= 'Z') cp += 0x20;
    out.push_back(static_cast<char>(cp));
    return;
  }
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) {
    cp += 0x20;
  } else if (cp == 0x130) {
    out.push_back('i');
    append_utf8(out, 0x307);
    return;
  } else if (cp == 0x3A3) {
    cp = is_final_sigma(cps, i) ? 0x3C2 : 0x3C3;
  } else if (cp > 0xFF) {
    cp = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
  }
  if (swedish) {
    if (cp == 0xE5) return out.append("{a"), void();
    if (cp == 0xE4) return out.append("{b"), void();
    if (cp == 0xF6) return out.append("{c"), void();
  }
  append_utf8(out, cp);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

bool is_stripped(char32_t cp) { return cp == '.' || cp == ','; }

/// True when every character is below U+0100: ASCII bytes and two-byte C2/C3 sequences.
bool is_latin1(std::string_view text) {
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) continue;
    if ((b != 0xC2 && b != 0xC3) || i + 1 == n ||
        (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80)
      return false;
    ++i;
  }
  return true;
}

/// normalize_text for text below U+0100 (nearly all Swedish text): one pass over the bytes
/// straight into `result`, since it runs for every fetched ad.
void append_normalized_latin1(std::string& result, std::string_view text) {
  const std::size_t start = result.size();
  const std::size_t n = text.size();
  result.resize(start + n);  // the normal form is never longer
  char* const first = result.data() + start;
  char* w = first;
  bool blank_pending = false;
  for (std::size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
        blank_pending = w != first;
        ++i;
        continue;
      }
      if (blank_pending) *w++ = ' ', blank_pending = false;
      *w++ = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 0x20 : b);
      ++i;
      continue;
    }
    auto next = static_cast<unsigned char>(text[i + 1]);
    if (b == 0xC2 && (next == 0x85 || next == 0xA0)) {  // NEL and no-break space
      blank_pending = w != first;
      i += 2;
      continue;
    }
    if (b == 0xC3 && next <= 0x9E && next != 0x97) next += 0x20;  // À–Þ to à–þ, not ×
    if (blank_pending) *w++ = ' ', blank_pending = false;
    *w++ = static_cast<char>(b);
    *w++ = static_cast<char>(next);
    i += 2;
  }
  char* begin = first;
  char* end = w;
  while (begin < end && (*begin == '.' || *begin == ',')) ++begin;
  while (end > begin && (end[-1] == '.' || end[-1] == ',')) --end;
  // A text of nothing but blanks, full stops and commas means nothing: its form is empty.
  bool meaningful = false;
  for (const char* p = begin; p < end && !meaningful; ++p)
    meaningful = *p != ' ' && *p != '.' && *p != ',';
  if (!meaningful) begin = end = first;
  if (begin != first) std::memmove(first, begin, static_cast<std::size_t>(end - begin));
  result.resize(start + static_cast<std::size_t>(end - begin));
}
}  // namespace

std::string_view trim_white_space(std::string_view text) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  std::size_t first = text.size();
  std::size_t last = 0;
  std::size_t offset = 0;
  while (p + offset < end) {
    std::size_t length;
    const char32_t cp = decode(p + offset, end, length);
    if (!is_white_space(cp)) {
      if (first == text.size()) first = offset;
      last = offset + length;
    }
    offset += length;
  }
  if (first == text.size()) return text.substr(0, 0);
  return text.substr(first, last - first);
}

std::string to_lower_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (is_ascii(text)) {
    for (const char c : text) out.push_back(ascii_lower(c));
    return out;
  }
  const auto cps = decode_all(text);
  for (std::size_t i = 0; i < cps.size(); ++i) append_lower(out, cps, i, false);
  return out;
}

std::string swedish_sort_key(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  std::string out;
  out.reserve(trimmed.size() + 4);
  if (is_ascii(trimmed)) {
    for (const char c : trimmed) out.push_back(ascii_lower(c));
    return out;
  }
  const auto cps = decode_all(trimmed);
  for (std::size_t i = 0; i < cps.size(); ++i) append_lower(out, cps, i, true);
  return out;
}

std::string normalize_text(std::string_view text) {
  std::string out;
  append_normalized(out, text);
  return out;
}

void append_normalized(std::string& out, std::string_view text) {
  if (is_latin1(text)) return append_normalized_latin1(out, text);

  // Split at white space and join with single blanks, then strip the ends, then lower-case:
  // the final-sigma context is that of the joined text.
  const auto cps = decode_all(text);
  std::vector<char32_t> joined;
  joined.reserve(cps.size());
  for (std::size_t i = 0; i < cps.size();) {
    while (i < cps.size() && is_white_space(cps[i])) ++i;
    if (i == cps.size()) break;
    if (!joined.empty()) joined.push_back(' ');
    while (i < cps.size() && !is_white_space(cps[i])) joined.push_back(cps[i++]);
  }
  std::size_t begin = 0;
  std::size_t end = joined.size();
  while (begin < end && is_stripped(joined[begin])) ++begin;
  while (end > begin && is_stripped(joined[end - 1])) --end;
  // A text of nothing but blanks, full stops and commas means nothing: its form is empty.
  if (std::all_of(joined.begin(), joined.end(),
                  [](char32_t c) { return c == ' ' || is_stripped(c); }))
    return;
  const std::vector<char32_t> core(joined.begin() + static_cast<std::ptrdiff_t>(begin),
                                   joined.begin() + static_cast<std::ptrdiff_t>(end));
  for (std::size_t i = 0; i < core.size(); ++i) append_lower(out, core, i, false);
}

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace kvarnlo
