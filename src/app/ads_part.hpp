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

struct AppState;
struct AppEnv;
struct Ads;
struct KeptAdList;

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

/// Installs a new list and leaves the old one, and `old_seen`, in `garbage`, to be freed away
/// from the GUI thread.
void swap_in_ads(AdsPart& ads, AdList list, AdIndex* index, std::shared_ptr<const IdSet> old_seen,
                 std::vector<std::shared_ptr<void>>& garbage);

/// Replaces the ad list together with what is derived from it (built here unless `index` is given).
void replace_ads(AppState& state, AdList ads, AdIndex* index = nullptr);

/// Installs a fetched list with its hidden ads (for the hidden list of `hidden_version`), what
/// the next check needs of it, and its marks (`first`: the first result ever, which marks nothing).
void take_fetched_list(AdsPart& ads, Ads& message, HiddenMask hidden, std::uint64_t hidden_version,
                       bool first, std::vector<std::shared_ptr<void>>& garbage);

/// Shows the kept list as it was when it was fetched, marks and all.
void take_kept_list(AdsPart& ads, KeptAdList& message, std::vector<std::shared_ptr<void>>& garbage);

/// Where the ads with the given ids are in the list.
std::vector<std::uint32_t> marked_places(const AdList& ads, const std::vector<std::string>& ids);

/// Drops the new marks of hidden ads, so that "Visa bara nya" counts what it can show.
void drop_hidden_marks(AdsPart& ads);

/// Clears the new mark of the ad at `index` in the list.
void clear_new_mark(AdsPart& ads, std::size_t index);

/// Clears every new mark; the environment frees the old ones.
void clear_new_marks(AdsPart& ads, const AppEnv& env);

}  // namespace kvarnlo
