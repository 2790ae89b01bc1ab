// The searches the user watches ("Bevakningar"): which ads each matches, their counts, and what
// saving, showing, renaming and removing one does to the state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ad_view.hpp"
#include "settings/saved_searches.hpp"
#include "settings/store.hpp"

namespace kvarnlo {

struct AppState;
struct AdsPart;
struct FilterPart;
struct Ads;
struct KeptAdList;

/// How many of the listed ads one watched search matches, hidden ads left out, and how many of
/// those carry a new mark.
struct WatchCount {
  std::size_t matching = 0;
  std::size_t fresh = 0;
};

/// The watched searches and what is derived from them for the ad list on screen.
struct WatchedSearches {
  /// Replaced whole on each change, so that a worker can hold the list it started with.
  std::shared_ptr<const SavedSearchList> list = std::make_shared<const SavedSearchList>();
  std::uint64_t version = 0;  // bumped at each change of `list`
  SearchesFile file = SearchesFile::usable;
  bool file_set_aside = false;  // a damaged file has been handed to a save, which moves it aside

  /// Per ad of the state's list, the searches that match it; for `matches_version` of the list
  /// and `matches_ads` of the ads.
  WatchMatches matches;
  std::uint64_t matches_version = UINT64_MAX;
  std::uint64_t matches_ads = UINT64_MAX;

  /// The side panel's counts, one per search; the matching ones counted for these versions of the
  /// ads, the hidden ads and the searches, the new ones for this version of the marks.
  struct CountedFor {
    std::uint64_t ads = UINT64_MAX, hidden = UINT64_MAX, searches = UINT64_MAX;
    bool operator==(const CountedFor&) const = default;
  };
  std::vector<WatchCount> counts;
  CountedFor counted_for;
  std::uint64_t fresh_counted_for = UINT64_MAX;

  /// The search the newest ad of the last notice matched: a click on the notice shows it.
  std::optional<SavedSearch> notice_search;

  /// The side panel opens "Bevakningar" in the next frame (a search was just watched).
  bool reveal = false;
  /// The name a watched search's field holds while it is edited, and the search's place (-1:
  /// none is edited).
  std::string name_edit;
  std::int32_t name_row = -1;
};

/// Which ads of a list each search matches; empty when there are no searches.
WatchMatches match_watched(const AdIndex& index, const SavedSearchList& list);

/// Installs the searches read at start and how their file was.
void set_watched_searches(WatchedSearches& watched, SavedSearchList list,
                          SearchesFile file = SearchesFile::usable);

/// The same with a list already shared (with the worker that reads the kept ad list).
void set_watched_searches(WatchedSearches& watched, std::shared_ptr<const SavedSearchList> list,
                          SearchesFile file);

/// The search now in force: the free text, the city, the three label filters and the
/// newcomer's boxes.
SavedSearch current_search(const FilterPart& filters, const NewcomerFilters& newcomer = {});

enum class WatchOutcome { added, already_watched, full };

/// Saves the search in force as a watched one, named from its parts, unless one with the same
/// parts is watched already or the list is full.
WatchOutcome watch_current_search(AppState& state);

/// Puts the search's values into the view's filters; recency, favourites and new marks no longer
/// narrow the list, so it shows what the search's count said.
void show_watched_search(AppState& state, const SavedSearch& search);

/// Gives the search at `index` a new name (cut to the text limit; its parts' name when blank).
void rename_watched_search(AppState& state, std::size_t index, std::string_view name);

/// Stops watching the search at `index`.
void remove_watched_search(AppState& state, std::size_t index);

/// Makes the matches and counts follow the ads, marks, hidden list and searches: worked out only
/// after one of them changed, never per frame.
void refresh_watch(WatchedSearches& watched, AdsPart& ads);

/// Which ads of a fetched list each search matches: the worker's answer, unless the searches
/// changed while it ran.
WatchMatches fetched_matches(const WatchedSearches& watched, Ads& message);

/// After a notice about new ads: the search its newest ad matched, for a click on it.
void note_notice_search(WatchedSearches& watched, const WatchMatches& matches,
                        const std::vector<std::uint32_t>& announced);

/// Takes the matches of the list of `ads_version` for the searches as they are.
void take_matches(WatchedSearches& watched, WatchMatches matches, std::uint64_t ads_version);

/// Takes the matches the worker that read the kept list found, when they are for the searches
/// and the list the state holds.
void take_kept_matches(WatchedSearches& watched, KeptAdList& message, const AdsPart& ads);

/// The lasting notice about the searches' file in the current language, or an empty text.
std::string_view watched_file_notice(const WatchedSearches& watched);

}  // namespace kvarnlo
