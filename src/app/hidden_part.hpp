// What the user hid: the list kept in a file of its own, its normal forms, and how its file was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "settings/hidden.hpp"
#include "settings/store.hpp"
#include "watch/hidden_ads.hpp"

namespace kvarnlo {

struct HiddenPart {
  /// The list and its normal forms (replaced whole on each change, so a worker can hold the ones
  /// it started with). Null keys: nothing hidden.
  HiddenList list;
  std::shared_ptr<const HiddenKeys> keys;
  /// Bumped at each change of `list`, so the hidden ads are worked out again.
  std::uint64_t version = 0;
  /// How the file was at start; the header tells the user when it was not usable.
  HiddenFile file = HiddenFile::usable;
  /// A damaged file has been handed to a save, which moves it aside first.
  bool file_set_aside = false;
  std::string word_field;  // the side panel's field for hiding headline words
};

}  // namespace kvarnlo
