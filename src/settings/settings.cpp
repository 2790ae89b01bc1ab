// Settings text form: a hand-written writer (exact layout, fast for 100,000 ids) and a strict SAX
// reader.
#include "settings/settings.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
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
      if (field_ == Field::notify || field_ == Field::initialized)
        return reject("wrong type for `" + name() + "`");
      set_ = set_for(field_);
      return true;
    }
    return depth_ == 3 && set_ != nullptr ? reject("`" + name() + "` must hold strings only")
                                          : true;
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
      case Field::selected:
        return &settings.selected;
      case Field::favorites:
        return &settings.favorites;
      case Field::seen:
        return &settings.seen.edit();
      default:
        return nullptr;
    }
  }
  std::string name() const {
    static constexpr std::array<const char*, 5> NAMES = {"selected", "favorites", "seen", "notify",
                                                         "initialized"};
    return field_ == Field::unknown ? "?" : NAMES[static_cast<std::size_t>(field_)];
  }

  std::size_t depth_ = 0;
  Field field_ = Field::unknown;
  IdSet* set_ = nullptr;
  std::array<bool, 5> seen_fields_{};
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
