// JSON text of the program's own files: the string form and the strict object reader.
#include "settings/json_form.hpp"

#include <algorithm>
#include <cstring>

namespace kvarnlo {
namespace {

/// Length of the valid UTF-8 sequence at p, or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char b = p[0];
  std::size_t n;
  // ASCII bytes get 0 here too, so callers either copy them before asking or treat 0 as one byte
  // to step over. C0 and C1 could only start overlong two-byte forms, and F5 and up would pass
  // U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF)
    n = 2;
  else if (b >= 0xE0 && b <= 0xEF)
    n = 3;
  else if (b >= 0xF0 && b <= 0xF4)
    n = 4;
  else
    return 0;
  // This must come before the p[1] checks below: a sequence cut off by the end of the text counts
  // as invalid and nothing past `end` is read.
  if (static_cast<std::size_t>(end - p) < n) return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  // The lead byte alone cannot rule these four out; the second byte decides. ED A0 80 would be
  // U+D800, for example, and F4 90 80 80 would be U+110000.
  if (b == 0xE0 && p[1] < 0xA0) return 0;   // overlong
  if (b == 0xED && p[1] >= 0xA0) return 0;  // surrogate
  if (b == 0xF0 && p[1] < 0x90) return 0;   // overlong
  if (b == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
  return n;
}

}  // namespace

std::size_t json_text_length(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  std::size_t n = 0;
  // The minimum of one covers both ASCII and invalid bytes, for which the helper returns 0, and so
  // guarantees progress. A text ending in the cut-off sequence E2 82 counts two characters for
  // those bytes, just as append_json_string writes two U+FFFD for them.
  for (; p < end; ++n) p += std::max<std::size_t>(1, utf8_sequence_length(p, end));
  return n;
}

// Steps exactly as json_text_length does, so the two agree on what a character is. With limit 2,
// "aåb" stops after 'a' (1 byte) and 'å' (2 bytes) and gives the first 3 bytes. The result is a
// view into `text`, with invalid bytes left as they are.
std::string_view json_text_prefix(std::string_view text, std::size_t limit) {
  const auto* start = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = start + text.size();
  const auto* p = start;
  for (std::size_t n = 0; n < limit && p < end; ++n)
    p += std::max<std::size_t>(1, utf8_sequence_length(p, end));
  return text.substr(0, static_cast<std::size_t>(p - start));
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  while (p < end) {
    // Copy a run of plain ASCII in one go; ids are almost always all plain.
    const unsigned char* run = p;
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    // The run ends at a quote, a backslash, a control character or a byte from 0x80 up, so each of
    // these reaches the code below one at a time.
    if (p != run) out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    const unsigned char b = *p;
    switch (b) {
      case '"':
        out += "\\\"";
        ++p;
        continue;
      case '\\':
        out += "\\\\";
        ++p;
        continue;
      case 0x08:
        out += "\\b";
        ++p;
        continue;
      case 0x09:
        out += "\\t";
        ++p;
        continue;
      case 0x0A:
        out += "\\n";
        ++p;
        continue;
      case 0x0C:
        out += "\\f";
        ++p;
        continue;
      case 0x0D:
        out += "\\r";
        ++p;
        continue;
      default:
        break;
    }
    if (b < 0x20) {
      out += "\\u00";
      out.push_back(HEX[b >> 4]);
      out.push_back(HEX[b & 0x0F]);
      ++p;
      continue;
    }
    // ASCII has been dealt with by now, so 0 can only mean an invalid byte. Just that one byte is
    // replaced and skipped, which lets a valid sequence right after it survive.
    if (const std::size_t n = utf8_sequence_length(p, end); n > 0) {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++p;
    }
  }
  out.push_back('"');
}

namespace {
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
}  // namespace

// The reader keeps pointers into `text`, `fields` and `what`, so all three must outlive it. It
// goes through the text once: p_ only moves forward and seen_ is never reset, so each text needs
// its own reader. end_ is computed from p_, which relies on p_ being declared first in the class.
StrictObjectReader::StrictObjectReader(std::string_view text, std::span<const char* const> fields,
                                       std::size_t max_depth, const char* what)
    : p_(reinterpret_cast<const unsigned char*>(text.data())),
      end_(p_ + text.size()),
      fields_(fields),
      seen_(fields.size(), false),
      max_depth_(max_depth),
      what_(what) {}

bool StrictObjectReader::begin_object(bool& empty) {
  skip_blanks();
  if (p_ == end_) return reject("empty text");
  if (*p_ == '[') return reject(std::string("the ") + what_ + " must be an object");
  // Another kind of value is checked as JSON first, so a malformed one reports its own error:
  // `tru` gives "invalid literal", while `12` gives "must be an object".
  if (*p_ != '{')
    return skip_value(0) && reject(std::string("the ") + what_ + " must be an object");
  ++p_;
  skip_blanks();
  // This lands in the `done` of read(), so `{}` skips the member loop and goes straight to
  // finish().
  empty = take('}');
  return true;
}

// Leaves p_ on the first character of the value, which is where the value readers expect it, as
// they skip no blanks themselves. The name stays in key_ for the failure message in read(). After
// a comma a name is required, so `{"a":1,}` fails here.
bool StrictObjectReader::next_member(std::size_t& field) {
  skip_blanks();
  if (p_ == end_ || *p_ != '"') return reject("expected a member name");
  if (!read_string(&key_)) return false;
  skip_blanks();
  if (!take(':')) return reject("expected ':'");
  skip_blanks();
  field = UNKNOWN;
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (key_ == fields_[i]) field = i;
  // Unknown names are not remembered, so one may occur twice without being reported as a
  // duplicate.
  if (field == UNKNOWN) return true;
  if (seen_[field]) return reject("duplicate field `" + key_ + "`");
  seen_[field] = true;
  return true;
}

// The return value tells whether the syntax held, and `done` whether the container was closed;
// callers must test the first before they trust the second.
bool StrictObjectReader::after_item(char close, bool& done) {
  skip_blanks();
  if (take(close)) return done = true, true;
  if (!take(',')) return reject(std::string("expected ',' or '") + close + "'");
  done = false;
  return true;
}

bool StrictObjectReader::finish() {
  skip_blanks();
  // The end is a pointer comparison, so a NUL byte after the object counts as trailing text rather
  // than as the end.
  return p_ == end_ || reject(std::string("trailing characters after the ") + what_ + " object");
}

bool StrictObjectReader::open_array(std::size_t field, bool& empty) {
  if (!take('[')) return wrong_type(field);
  skip_blanks();
  empty = take(']');
  return true;
}

bool StrictObjectReader::next_string(std::size_t field, std::string& out) {
  skip_blanks();
  if (p_ == end_ || *p_ != '"')
    return reject(std::string("`") + fields_[field] + "` must hold strings only");
  return read_string(&out);
}

bool StrictObjectReader::read_bool(std::size_t field, bool& value) {
  // literal() does not look at what follows the word; `truex` passes here and is then refused by
  // after_item(), which wants a comma or the closing bracket.
  if (literal("true")) return value = true, true;
  if (literal("false")) return value = false, true;
  return wrong_type(field);
}

bool StrictObjectReader::read_text(std::size_t field, std::string& value) {
  if (p_ == end_ || *p_ != '"') return wrong_type(field);
  return read_string(&value);
}

// The view points into the reader's input and holds the value as written, escapes included. It has
// no blanks around it because p_ starts on the value and skip_value() stops right behind it. The
// depth is 1 because the value sits directly in the top object.
bool StrictObjectReader::read_raw(std::string_view& value) {
  const unsigned char* start = p_;
  if (!skip_value(1)) return false;
  value = {reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start)};
  return true;
}

// Reads one object of the array that read_records() walks. `values` and `present` must be as long
// as `record_fields`, since a field's index is used in all three.
bool StrictObjectReader::read_record(std::size_t field, std::span<const char* const> record_fields,
                                     std::vector<std::string>& values, std::vector<bool>& present,
                                     bool skip_unknown, std::uint32_t flag_fields) {
  skip_blanks();
  if (!take('{')) return reject(std::string("`") + fields_[field] + "` must hold objects only");
  // The vectors are reused for every object, and the callback may have moved strings out, so each
  // record starts cleared; otherwise an absent member would show the previous object's value.
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i].clear();
    present[i] = false;
  }
  skip_blanks();
  if (take('}')) return true;
  std::string key;
  std::size_t next = 0;
  for (bool done = false; !done;) {
    skip_blanks();
    if (p_ == end_ || *p_ != '"') return reject("expected a member name");
    if (!read_string(&key)) return false;
    skip_blanks();
    if (!take(':')) return reject("expected ':'");
    skip_blanks();
    // Members come in the order written, as a rule: the one after the last is tried first.
    std::size_t known = UNKNOWN;
    for (std::size_t n = 0; n < record_fields.size() && known == UNKNOWN; ++n) {
      // The search wraps round: with nine fields, finding index 8 sets next to 9, and 9 % 9 starts
      // the following search at 0. With no fields the loop body never runs, so there is no
      // division by zero.
      const std::size_t i = (next + n) % record_fields.size();
      if (key == record_fields[i]) known = i;
    }
    if (known != UNKNOWN) next = known + 1;
    if (known == UNKNOWN) {
      if (!skip_unknown) return reject("unknown member `" + key + "`");
      // The object sits two levels below the top one: in an array in a member.
      if (!skip_value(3)) return false;
    } else {
      if (present[known]) return reject("duplicate field `" + key + "`");
      present[known] = true;
      // The shift binds before the `&`, so this tests bit `known`. With 0b111000000, index 7 gives
      // 0b11 & 1, a flag, while index 5 gives 0b1110 & 1, a string.
      if ((flag_fields >> known & 1) != 0) {
        if (literal("true"))
          values[known] = "true";
        else if (literal("false"))
          values[known] = "false";
        else
          return reject(std::string("wrong type for `") + record_fields[known] + "`");
      } else {
        if (p_ == end_ || *p_ != '"')
          return reject(std::string("wrong type for `") + record_fields[known] + "`");
        if (!read_string(&values[known])) return false;
      }
    }
    if (!after_item('}', done)) return false;
  }
  return true;
}

// Callers return this result directly or write `check || reject(...)`. Keeping only the first
// reason means an outer level that also rejects cannot hide the more exact inner one.
bool StrictObjectReader::reject(std::string why) {
  if (reason.empty()) reason = std::move(why);
  return false;
}

/// Checks one JSON value of any kind and steps over it; `depth` is that of its container.
bool StrictObjectReader::skip_value(std::size_t depth) {
  if (p_ == end_) return reject("expected a value");
  switch (*p_) {
    case '{':
    case '[': {
      const char close = *p_ == '{' ? '}' : ']';
      // Checked before descending, which also bounds the recursion. With a maximum of 3, a bracket
      // inside a container at depth 3 is refused, while strings, numbers and literals there still
      // pass.
      if (depth + 1 > max_depth_) return reject("nesting too deep");
      ++p_;
      skip_blanks();
      if (take(close)) return true;
      for (;;) {
        skip_blanks();
        if (close == '}') {
          if (p_ == end_ || *p_ != '"') return reject("expected a member name");
          // Names in skipped objects are checked for valid escapes and UTF-8 but not stored, so
          // duplicates among them go unnoticed.
          if (!read_string(nullptr)) return false;
          skip_blanks();
          if (!take(':')) return reject("expected ':'");
          skip_blanks();
        }
        if (!skip_value(depth + 1)) return false;
        skip_blanks();
        if (take(close)) return true;
        if (!take(',')) return reject("expected ',' or a closing bracket");
      }
    }
    case '"':
      return read_string(nullptr);
    case 't':
      return literal("true") || reject("invalid literal");
    case 'f':
      return literal("false") || reject("invalid literal");
    case 'n':
      return literal("null") || reject("invalid literal");
    default:
      // Every other character comes here too, so a stray letter fails as "invalid value".
      return skip_number();
  }
}

/// JSON number grammar only: the value is never needed, so no size can overflow.
bool StrictObjectReader::skip_number() {
  take('-');
  if (p_ == end_ || !is_digit(*p_)) return reject("invalid value");
  // A leading zero must stand alone: of `012` only the 0 is taken, and the caller then rejects the
  // 1 where it expects a comma or a closing bracket.
  if (*p_ == '0')
    ++p_;
  else
    while (p_ != end_ && is_digit(*p_)) ++p_;
  if (take('.')) {
    if (p_ == end_ || !is_digit(*p_)) return reject("invalid number");
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    // At most one sign is taken, so `1e+-5` fails at the digit check below.
    if (!take('+')) take('-');
    if (p_ == end_ || !is_digit(*p_)) return reject("invalid number");
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
  return true;
}

/// Reads a string at the opening quote into `out` (or only checks it when `out` is null).
bool StrictObjectReader::read_string(std::string* out) {
  // The caller has already seen the quote, so stepping over it needs no end check.
  ++p_;  // '"'
  if (out) out->clear();
  for (;;) {
    const unsigned char* run = p_;
    while (p_ != end_ && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '"' && *p_ != '\\') ++p_;
    if (out) out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
    if (p_ == end_) return reject("unterminated string");
    const unsigned char b = *p_;
    if (b == '"') {
      ++p_;
      return true;
    }
    // A raw line feed, tab or NUL inside a string is refused; these may only come as escapes.
    if (b < 0x20) return reject("control character in a string");
    if (b == '\\') {
      if (!read_escape(out)) return false;
      continue;
    }
    const std::size_t n = utf8_sequence_length(p_, end_);
    if (n == 0) return reject("invalid UTF-8");
    if (out) out->append(reinterpret_cast<const char*>(p_), n);
    p_ += n;
  }
}

bool StrictObjectReader::read_escape(std::string* out) {
  ++p_;  // '\\'
  if (p_ == end_) return reject("unterminated string");
  char c;
  // The step past the letter happens here, so read_unicode_escape() starts on the first hex digit.
  switch (*p_++) {
    case '"':
      c = '"';
      break;
    case '\\':
      c = '\\';
      break;
    case '/':
      c = '/';
      break;
    case 'b':
      c = '\b';
      break;
    case 'f':
      c = '\f';
      break;
    case 'n':
      c = '\n';
      break;
    case 'r':
      c = '\r';
      break;
    case 't':
      c = '\t';
      break;
    case 'u':
      return read_unicode_escape(out);
    default:
      return reject("invalid escape");
  }
  if (out) out->push_back(c);
  return true;
}

bool StrictObjectReader::read_hex4(std::uint32_t& value) {
  // One length check covers all four reads below. The digits build up from the left: "00e5" goes
  // 0, 0, 14, 14 * 16 + 5 = 229.
  if (end_ - p_ < 4) return reject("invalid \\u escape");
  value = 0;
  for (int i = 0; i < 4; ++i, ++p_) {
    const unsigned char h = *p_;
    std::uint32_t digit;
    if (h >= '0' && h <= '9')
      digit = h - '0';
    else if (h >= 'a' && h <= 'f')
      digit = h - 'a' + 10;
    else if (h >= 'A' && h <= 'F')
      digit = h - 'A' + 10;
    else
      return reject("invalid \\u escape");
    value = value * 16 + digit;
  }
  return true;
}

bool StrictObjectReader::read_unicode_escape(std::string* out) {
  std::uint32_t code;
  if (!read_hex4(code)) return false;
  if (code >= 0xDC00 && code <= 0xDFFF) return reject("lone low surrogate");
  if (code >= 0xD800 && code <= 0xDBFF) {
    std::uint32_t low;
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return reject("lone high surrogate");
    p_ += 2;
    if (!read_hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return reject("lone high surrogate");
    // Each half carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  // Comes after the surrogate checks, so a skipped string is held to the same rules as a stored
  // one.
  if (!out) return true;
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    // Six bits go into each continuation byte and the rest into the lead byte: 0xE5 becomes 0xC0 |
    // 3 and 0x80 | 0x25, that is C3 A5.
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  return true;
}

void StrictObjectReader::skip_blanks() {
  while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
}

bool StrictObjectReader::take(char c) {
  if (p_ == end_ || *p_ != static_cast<unsigned char>(c)) return false;
  ++p_;
  return true;
}

// Moves p_ only when the whole word matches, so read_bool() can try "true" and then "false" at the
// same place.
bool StrictObjectReader::literal(std::string_view word) {
  if (static_cast<std::size_t>(end_ - p_) < word.size() ||
      std::memcmp(p_, word.data(), word.size()) != 0)
    return false;
  p_ += word.size();
  return true;
}

bool StrictObjectReader::wrong_type(std::size_t field) {
  // `field` must be an index into fields_; UNKNOWN would read far outside it.
  return reject(std::string("wrong type for `") + fields_[field] + "`");
}

}  // namespace kvarnlo
