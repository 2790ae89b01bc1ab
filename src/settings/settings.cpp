// Settings text form: a hand-written writer (exact layout, fast for 100,000 ids) and a strict SAX
// reader.
#include "settings/settings.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "settings/json_form.hpp"

namespace kvarnlo {
namespace {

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

constexpr std::array<const char*, 5> FIELD_NAMES = {"selected", "favorites", "seen", "notify",
                                                    "initialized"};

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
  Settings settings;
  StrictObjectReader reader(text, FIELD_NAMES, MAX_SETTINGS_DEPTH, "settings");
  const auto add_to = [](IdSet& set) {
    return [&set](std::string&& id) {
      set.insert(std::move(id));
      return true;
    };
  };
  const bool read = reader.read([&](std::size_t field) {
    switch (field) {
      case 0:
        return reader.read_strings(field, add_to(settings.selected));
      case 1:
        return reader.read_strings(field, add_to(settings.favorites));
      case 2:
        return reader.read_strings(field, add_to(settings.seen.edit()));
      case 3:
        return reader.read_bool(field, settings.notify);
      default:
        return reader.read_bool(field, settings.initialized);
    }
  });
  if (!read) return fail(reader.reason.empty() ? "invalid settings text" : reader.reason);
  return settings;
}

}  // namespace kvarnlo
