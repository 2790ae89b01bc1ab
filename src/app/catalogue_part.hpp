// The municipalities to choose from: the catalogue on screen, whether it is the kept one, and a
// failure that waits for the kept lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue/municipalities.hpp"

namespace kvarnlo {

struct CataloguePart {
  std::vector<Municipality> list;
  /// The catalogue on screen is the kept one and no fetched one has come yet.
  bool is_kept = false;
  /// The kept lists are being read; a catalogue failure meanwhile waits for them.
  bool kept_read_pending = false;
  std::optional<std::string> failure;  // such a failure, while it waits
};

/// True when `name` is "enköping" with only A–Z folded.
bool is_default_municipality_name(std::string_view name);

}  // namespace kvarnlo
