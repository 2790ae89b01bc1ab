// Settings text form: a hand-written writer (exact layout, fast for 100,000 ids) and a strict SAX
// reader.
#include "settings/settings.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kvarnlo {
namespace {

/// Length of the valid UTF-8 sequence at p, or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char b = p[0];
  std::size_t n;
  if (b >= 0xC2 && b <= 0xDF)
    n = 2;
  else if (b >= 0xE0 && b <= 0xEF)
    n = 3;
  else if (b >= 0xF0 && b <= 0xF4)
    n = 4;
  else
    return 0;
  if (static_cast<std::size_t>(end - p) < n) return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  if (b == 0xE0 && p[1] < 0xA0) return 0;   // overlong
  if (b == 0xED && p[1] >= 0xA0) return 0;  // surrogate
  if (b == 0xF0 && p[1] < 0x90) return 0;   // overlong
  if (b == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
  return n;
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

struct Keyed {
  std::uint64_t prefix;  // the first eight bytes, big-endian, zero-padded
  const char* data;
  std::uint32_t size;
  bool plain;  // needs no escape: printable ASCII without quote or backslash
};

std::uint64_t big_endian_prefix(const std::string& id) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, id.data(), std::min<std::size_t>(8, id.size()));
  std::uint64_t prefix = 0;
  for (const unsigned char b : bytes) prefix = (prefix << 8) | b;
  return prefix;
}

bool is_plain(const std::string& id) {
  for (const char c : id) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') return false;
  }
  return true;
}

/// Least-significant-byte radix sort on the prefix, skipping bytes that are the same everywhere.
void radix_sort_by_prefix(std::vector<Keyed>& items, std::vector<Keyed>& buffer) {
  buffer.resize(items.size());
  for (int shift = 0; shift < 64; shift += 8) {
    std::array<std::uint32_t, 257> count{};
    for (const Keyed& k : items) ++count[((k.prefix >> shift) & 0xFF) + 1];
    if (std::any_of(count.begin() + 1, count.end(),
                    [&](std::uint32_t c) { return c == items.size(); }))
      continue;
    for (std::size_t b = 1; b < count.size(); ++b) count[b] += count[b - 1];
    for (const Keyed& k : items) buffer[count[(k.prefix >> shift) & 0xFF]++] = k;
    items.swap(buffer);
  }
}

void append_set(std::string& out, const char* key, const IdSet& set) {
  out += "\n  \"";
  out += key;
  out += "\": ";
  if (set.empty()) {
    out += "[]";
    return;
  }
  // Sorted byte-wise, so the file is deterministic and diffs stay small. This runs at every
  // save point with up to 100,000 ids, so the order comes from a radix sort of the first eight
  // bytes and plain ids are copied straight into a buffer sized in advance.
  // Fresh buffers each time: saves run on the writer thread, and megabytes kept between saves
  // would stay resident for the whole run.
  std::vector<Keyed> ids;
  std::vector<Keyed> scratch;
  ids.reserve(set.size());
  std::size_t plain_bytes = 0;
  for (const std::string& id : set) {
    const bool plain = is_plain(id);
    if (plain) plain_bytes += id.size();
    ids.push_back({big_endian_prefix(id), id.data(), static_cast<std::uint32_t>(id.size()), plain});
  }
  radix_sort_by_prefix(ids, scratch);
  // Ids sharing their first eight bytes are ordered by the rest.
  const auto view = [](const Keyed& k) { return std::string_view(k.data, k.size); };
  for (std::size_t i = 0; i < ids.size();) {
    std::size_t j = i + 1;
    while (j < ids.size() && ids[j].prefix == ids[i].prefix) ++j;
    if (j - i > 1)
      std::sort(ids.begin() + static_cast<std::ptrdiff_t>(i),
                ids.begin() + static_cast<std::ptrdiff_t>(j),
                [&](const Keyed& a, const Keyed& b) { return view(a) < view(b); });
    i = j;
  }

  out.reserve(out.size() + plain_bytes + ids.size() * 8 + 8);
  out.push_back('[');
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const Keyed& k = ids[i];
    out.append(i == 0 ? "\n    " : ",\n    ", i == 0 ? 5 : 6);
    if (k.plain) {
      out.push_back('"');
      out.append(k.data, k.size);
      out.push_back('"');
    } else {
      append_json_string(out, view(k));
    }
  }
  out += "\n  ]";
}

}  // namespace

SharedIdSet::SharedIdSet(std::initializer_list<std::string> ids)
    : set_(std::make_shared<IdSet>(ids)) {}

const IdSet& SharedIdSet::get() const {
  static const IdSet empty;
  return set_ ? *set_ : empty;
}

IdSet& SharedIdSet::edit() {
  if (!set_) {
    set_ = std::make_shared<IdSet>();
  } else if (set_.use_count() > 1) {
    set_ = std::make_shared<IdSet>(*set_);
  } else {
    // The last other holder let go on its own thread: see its reads before writing.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  // Every set held here was made as a changeable IdSet, and no one else holds it now.
  return const_cast<IdSet&>(*set_);
}

namespace {

enum class Field { selected, favorites, seen, notify, initialized, unknown };

constexpr std::array<const char*, 5> FIELD_NAMES = {"selected", "favorites", "seen", "notify",
                                                    "initialized"};

Field field_of(std::string_view key) {
  for (std::size_t i = 0; i < FIELD_NAMES.size(); ++i)
    if (key == FIELD_NAMES[i]) return static_cast<Field>(i);
  return Field::unknown;
}

/// Strict JSON reader for the settings text: an object of known members with exact types,
/// unknown members checked as JSON and skipped, no repeated known member, nesting bounded.
/// Hand-written rather than a library's, because a skipped member must not fail on a number the
/// library cannot hold (1e400), and a NUL byte must not end the input early.
class SettingsReader {
 public:
  explicit SettingsReader(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

  bool read() {
    skip_blanks();
    if (p_ == end_) return reject("empty text");
    if (*p_ == '[') return reject("the settings must be an object");
    if (*p_ != '{') return skip_value(0) && reject("the settings must be an object");
    if (!read_object()) return false;
    skip_blanks();
    return p_ == end_ || reject("trailing characters after the settings object");
  }

  Settings settings;
  std::string reason;

 private:
  bool read_object() {
    ++p_;  // '{'
    std::array<bool, 5> done{};
    skip_blanks();
    if (take('}')) return true;
    std::string key;
    for (;;) {
      skip_blanks();
      if (p_ == end_ || *p_ != '"') return reject("expected a member name");
      if (!read_string(&key)) return false;
      skip_blanks();
      if (!take(':')) return reject("expected ':'");
      skip_blanks();
      const Field field = field_of(key);
      if (field != Field::unknown) {
        bool& was = done[static_cast<std::size_t>(field)];
        if (was) return reject("duplicate field `" + key + "`");
        was = true;
      }
      if (!read_member(field)) return false;
      skip_blanks();
      if (take('}')) return true;
      if (!take(',')) return reject("expected ',' or '}'");
    }
  }

  bool read_member(Field field) {
    switch (field) {
      case Field::selected:
        return read_set(settings.selected, field);
      case Field::favorites:
        return read_set(settings.favorites, field);
      case Field::seen:
        return read_set(settings.seen.edit(), field);
      case Field::notify:
        return read_bool(settings.notify, field);
      case Field::initialized:
        return read_bool(settings.initialized, field);
      case Field::unknown:
        break;
    }
    return skip_value(1);
  }

  bool read_set(IdSet& set, Field field) {
    if (!take('[')) return wrong_type(field);
    skip_blanks();
    if (take(']')) return true;
    std::string id;
    for (;;) {
      skip_blanks();
      if (p_ == end_ || *p_ != '"')
        return reject(std::string("`") + FIELD_NAMES[static_cast<std::size_t>(field)] +
                      "` must hold strings only");
      if (!read_string(&id)) return false;
      set.insert(std::move(id));
      id.clear();
      skip_blanks();
      if (take(']')) return true;
      if (!take(',')) return reject("expected ',' or ']'");
    }
  }

  bool read_bool(bool& value, Field field) {
    if (literal("true")) return value = true, true;
    if (literal("false")) return value = false, true;
    return wrong_type(field);
  }

  /// Checks one JSON value of any kind and steps over it; `depth` is that of its container.
  bool skip_value(std::size_t depth) {
    if (p_ == end_) return reject("expected a value");
    switch (*p_) {
      case '{':
      case '[': {
        const char close = *p_ == '{' ? '}' : ']';
        if (depth + 1 > MAX_SETTINGS_DEPTH) return reject("nesting too deep");
        ++p_;
        skip_blanks();
        if (take(close)) return true;
        for (;;) {
          skip_blanks();
          if (close == '}') {
            if (p_ == end_ || *p_ != '"') return reject("expected a member name");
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
        return skip_number();
    }
  }

  /// JSON number grammar only: the value is never needed, so no size can overflow.
  bool skip_number() {
    take('-');
    if (p_ == end_ || !is_digit(*p_)) return reject("invalid value");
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
      if (!take('+')) take('-');
      if (p_ == end_ || !is_digit(*p_)) return reject("invalid number");
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    return true;
  }

  /// Reads a string at the opening quote into `out` (or only checks it when `out` is null).
  bool read_string(std::string* out) {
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

  bool read_escape(std::string* out) {
    ++p_;  // '\\'
    if (p_ == end_) return reject("unterminated string");
    char c;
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

  bool read_hex4(std::uint32_t& value) {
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

  bool read_unicode_escape(std::string* out) {
    std::uint32_t code;
    if (!read_hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return reject("lone low surrogate");
    if (code >= 0xD800 && code <= 0xDBFF) {
      std::uint32_t low;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return reject("lone high surrogate");
      p_ += 2;
      if (!read_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return reject("lone high surrogate");
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (!out) return true;
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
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

  static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
  void skip_blanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool take(char c) {
    if (p_ == end_ || *p_ != static_cast<unsigned char>(c)) return false;
    ++p_;
    return true;
  }
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }
  bool wrong_type(Field field) {
    return reject(std::string("wrong type for `") + FIELD_NAMES[static_cast<std::size_t>(field)] +
                  "`");
  }
  bool reject(std::string why) {
    if (reason.empty()) reason = std::move(why);
    return false;
  }

  const unsigned char* p_;
  const unsigned char* end_;
};

}  // namespace

std::string settings_to_json(const Settings& settings) {
  std::string out;
  settings_to_json(settings, out);
  return out;
}

void settings_to_json(const Settings& settings, std::string& out) {
  out.clear();
  out.push_back('{');
  append_set(out, "selected", settings.selected);
  out.push_back(',');
  append_set(out, "favorites", settings.favorites);
  out.push_back(',');
  append_set(out, "seen", settings.seen.get());
  out += settings.notify ? ",\n  \"notify\": true" : ",\n  \"notify\": false";
  out += settings.initialized ? ",\n  \"initialized\": true" : ",\n  \"initialized\": false";
  out += "\n}";
}

Result<Settings> settings_from_json(std::string_view text) {
  // The file format has no byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  SettingsReader reader(text);
  if (!reader.read()) return fail(reader.reason.empty() ? "invalid settings text" : reader.reason);
  return std::move(reader.settings);
}

}  // namespace kvarnlo
