// The ad list on screen: the ads, what is derived from them for drawing, their new marks, and
// what the next check for new ads and the kept list need to know of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ad_view.hpp"
#include "platform/clock.hpp"
#include "search/job_ad.hpp"
#include "settings/settings.hpp"

namespace kvarnlo {

struct AdsPart {
  AdList list;
  /// Bumped whenever `list` is replaced or emptied, so derived drawing data is rebuilt.
  std::uint64_t version = 0;
  /// Derived data of the list, kept for speed; rebuilt from `list` whenever it changes.
  AdListView view;

  /// The ids of the ads marked new: not in `seen` before the result that brought them. Kept for
  /// the ads still listed, until opened or all cleared.
  SharedIdSet marks;
  /// Bumped whenever `marks` changes.
  std::uint64_t marks_version = 0;

  /// The fetched list on screen, shared with the next check for new ads (null: none, or the
  /// check is off), the municipalities it is of, when the whole list was last fetched and when
  /// the fetch behind it started on the wall clock.
  std::shared_ptr<const AdList> listed;
  std::vector<std::string> listed_ids;
  std::optional<MonoTime> last_full_fetch;
  std::int64_t listed_since = 0;

  /// The list on screen is the kept one, fetched at this time; no fetched one has come yet.
  std::optional<std::int64_t> kept_time;
  /// A fetched ad list has been applied in this run.
  bool fetched_shown = false;
  /// The marks came back with a kept list while a fetch ran, after it took its snapshot.
  bool marks_from_kept = false;
};

}  // namespace kvarnlo
