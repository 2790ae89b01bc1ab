// The persisted settings record and its exact JSON text form.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <string>
#include <string_view>

#include "result.hpp"

namespace kvarnlo {

// A flat hash set: ids are short and live inline, so iterating 100,000 of them at every save is
// cheap.
using IdSet = absl::flat_hash_set<std::string>;

struct Settings {
  IdSet selected;   // municipality ids
  IdSet favorites;  // ad ids
  IdSet seen;       // ad ids already counted by the new-ad watch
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
