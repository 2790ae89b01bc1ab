// Settings text form: a hand-written writer (exact layout, fast for 100,000 ids) and a strict SAX reader.
#include "settings/settings.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <vector>

namespace kvarnlo {
namespace {

/// Length of the valid UTF-8 sequence at p, or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char b = p[0];
  std::size_t n;
  if (b >= 0xC2 && b <= 0xDF) n = 2;
  else if (b >= 0xE0 && b <= 0xEF) n = 3;
  else if (b >= 0xF0 && b <= 0xF4) n = 4;
  else return 0;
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
    const unsigned char b = *p;
    if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') {
      out.push_back(static_cast<char>(b));
      ++p;
      continue;
    }
    switch (b) {
      case '"': out += "\\\""; ++p; continue;
      case '\\': out += "\\\\"; ++p; continue;
      case 0x08: out += "\\b"; ++p; continue;
      case 0x09: out += "\\t"; ++p; continue;
      case 0x0A: out += "\\n"; ++p; continue;
      case 0x0C: out += "\\f"; ++p; continue;
      case 0x0D: out += "\\r"; ++p; continue;
      default: break;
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

void append_set(std::string& out, const char* key, const IdSet& set) {
  out += "\n  \"";
  out += key;
  out += "\": ";
  if (set.empty()) {
    out += "[]";
    return;
  }
  // Sorted, so the file is deterministic and diffs stay small.
  std::vector<std::string_view> ids(set.begin(), set.end());
  std::sort(ids.begin(), ids.end());
  out.push_back('[');
  for (std::size_t i = 0; i < ids.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    append_json_string(out, ids[i]);
  }
  out += "\n  ]";
}

enum class Field { selected, favorites, seen, notify, initialized, unknown };

Field field_of(std::string_view key) {
  if (key == "selected") return Field::selected;
  if (key == "favorites") return Field::favorites;
  if (key == "seen") return Field::seen;
  if (key == "notify") return Field::notify;
  if (key == "initialized") return Field::initialized;
  return Field::unknown;
}

/// Strict reader: an object of known members with exact types, unknown members skipped,
/// no repeated known member, nesting bounded.
class SettingsSax {
 public:
  using json = nlohmann::json;

  bool null() { return scalar(); }
  bool boolean(bool v) {
    if (depth_ == 1 && (field_ == Field::notify || field_ == Field::initialized)) {
      (field_ == Field::notify ? settings.notify : settings.initialized) = v;
      return true;
    }
    return scalar();
  }
  bool number_integer(json::number_integer_t) { return scalar(); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(); }
  bool number_float(json::number_float_t, const std::string&) { return scalar(); }
  bool binary(json::binary_t&) { return reject("binary value"); }
  bool string(std::string& v) {
    if (depth_ == 2 && set_ != nullptr) {
      set_->insert(std::move(v));
      return true;
    }
    return scalar();
  }
  bool key(std::string& k) {
    if (depth_ != 1) return true;  // keys inside skipped values are not checked
    field_ = field_of(k);
    if (field_ != Field::unknown) {
      auto& done = seen_fields_[static_cast<std::size_t>(field_)];
      if (done) return reject("duplicate field `" + k + "`");
      done = true;
    }
    return true;
  }
  bool start_object(std::size_t) {
    if (!deeper()) return false;
    if (depth_ == 1) return true;
    if (depth_ == 2 && field_ != Field::unknown) return reject("wrong type for `" + name() + "`");
    if (depth_ == 3 && set_ != nullptr) return reject("`" + name() + "` must hold strings only");
    return true;
  }
  bool end_object() { return --depth_, true; }
  bool start_array(std::size_t) {
    if (!deeper()) return false;
    if (depth_ == 1) return reject("the settings must be an object");
    if (depth_ == 2) {
      if (field_ == Field::notify || field_ == Field::initialized) return reject("wrong type for `" + name() + "`");
      set_ = set_for(field_);
      return true;
    }
    return depth_ == 3 && set_ != nullptr ? reject("`" + name() + "` must hold strings only") : true;
  }
  bool end_array() {
    if (depth_ == 2) set_ = nullptr;
    return --depth_, true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (reason.empty()) reason = e.what();
    return false;
  }

  Settings settings;
  std::string reason;

 private:
  bool scalar() {
    if (depth_ == 0) return reject("the settings must be an object");
    if (depth_ == 1 && field_ != Field::unknown) return reject("wrong type for `" + name() + "`");
    if (depth_ == 2 && set_ != nullptr) return reject("`" + name() + "` must hold strings only");
    return true;
  }
  bool deeper() { return ++depth_ <= MAX_SETTINGS_DEPTH || reject("nesting too deep"); }
  bool reject(std::string why) {
    if (reason.empty()) reason = std::move(why);
    return false;
  }
  IdSet* set_for(Field f) {
    switch (f) {
      case Field::selected: return &settings.selected;
      case Field::favorites: return &settings.favorites;
      case Field::seen: return &settings.seen;
      default: return nullptr;
    }
  }
  std::string name() const {
    static constexpr std::array<const char*, 5> NAMES = {"selected", "favorites", "seen", "notify", "initialized"};
    return field_ == Field::unknown ? "?" : NAMES[static_cast<std::size_t>(field_)];
  }

  std::size_t depth_ = 0;
  Field field_ = Field::unknown;
  IdSet* set_ = nullptr;
  std::array<bool, 5> seen_fields_{};
};

}  // namespace

std::string settings_to_json(const Settings& settings) {
  std::size_t estimate = 128;
  for (const IdSet* set : {&settings.selected, &settings.favorites, &settings.seen})
    for (const auto& id : *set) estimate += id.size() + 8;
  std::string out;
  out.reserve(estimate);
  out.push_back('{');
  append_set(out, "selected", settings.selected);
  out.push_back(',');
  append_set(out, "favorites", settings.favorites);
  out.push_back(',');
  append_set(out, "seen", settings.seen);
  out += settings.notify ? ",\n  \"notify\": true" : ",\n  \"notify\": false";
  out += settings.initialized ? ",\n  \"initialized\": true" : ",\n  \"initialized\": false";
  out += "\n}";
  return out;
}

Result<Settings> settings_from_json(std::string_view text) {
  // nlohmann skips a byte-order mark by itself; the file format has none.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  SettingsSax sax;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text, &sax, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!ok) return fail(sax.reason.empty() ? "invalid settings text" : sax.reason);
  return std::move(sax.settings);
}

}  // namespace kvarnlo
