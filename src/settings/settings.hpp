// The persisted settings record and its exact JSON text form.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "result.hpp"

namespace kvarnlo {

// A flat hash set: ids are short and live inline, so iterating 100,000 of them at every save is
// cheap.
using IdSet = absl::flat_hash_set<std::string>;

/// A set of ids that copies share until one of them is changed. The seen set holds up to 100,000
/// ids: a save hands it to the file writer, and the ad worker merges a result into it, without
/// copying it on the GUI thread.
class SharedIdSet {
 public:
  using value_type = std::string;
  using iterator = IdSet::const_iterator;
  using const_iterator = IdSet::const_iterator;

  SharedIdSet() = default;
  SharedIdSet(std::initializer_list<std::string> ids);
  explicit SharedIdSet(std::shared_ptr<const IdSet> ids) : set_(std::move(ids)) {}

  /// The ids, read-only.
  const IdSet& get() const;
  /// The ids as a shared, unchangeable set (null when empty): safe to read on another thread.
  const std::shared_ptr<const IdSet>& share() const { return set_; }
  /// The ids for changing; copies them first when another holder shares them.
  IdSet& edit();

  std::size_t size() const { return get().size(); }
  bool empty() const { return get().empty(); }
  bool contains(std::string_view id) const {
    return get().contains(absl::string_view(id.data(), id.size()));
  }
  iterator begin() const { return get().begin(); }
  iterator end() const { return get().end(); }
  void insert(std::string id) { edit().insert(std::move(id)); }
  void clear() { set_.reset(); }

  friend bool operator==(const SharedIdSet& a, const SharedIdSet& b) {
    return a.set_ == b.set_ || a.get() == b.get();
  }

 private:
  std::shared_ptr<const IdSet> set_;  // null when empty; always made as a changeable IdSet
};

struct Settings {
  IdSet selected;    // municipality ids
  IdSet favorites;   // ad ids
  SharedIdSet seen;  // ad ids already counted by the new-ad watch
  bool notify = false;
  bool initialized = false;

  bool operator==(const Settings&) const = default;
};

constexpr std::size_t MAX_SETTINGS_DEPTH = 128;

/// The record as pretty JSON: two-blank indent, line feeds, set elements sorted, no final line
/// feed. An invalid UTF-8 byte in an id is written as U+FFFD.
std::string settings_to_json(const Settings& settings);

/// The same into `out`, reusing its capacity (saves run often with megabytes of ids).
void settings_to_json(const Settings& settings, std::string& out);

/// Reads a settings text strictly; any problem rejects the whole text with a reason.
Result<Settings> settings_from_json(std::string_view text);

}  // namespace kvarnlo
