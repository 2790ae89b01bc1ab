// The watched searches: matching them against the ad list, their counts, and their changes.
#include "app/watched.hpp"

#include <bit>

#include "app/app_state.hpp"
#include "catalogue/text_keys.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

// The notices stay untranslated here; watched_file_notice passes them through tr at each call, so
// they follow a change of language.
constexpr const char* NOTICE_SEARCHES_DAMAGED = N_(
    "Listan över bevakningar (searches.json) är skadad, så inget bevakas. Filen sparas undan som "
    "searches.json.damaged när du ändrar en bevakning.");
constexpr const char* NOTICE_SEARCHES_SET_ASIDE =
    N_("Listan över bevakningar var skadad och har sparats undan som searches.json.damaged.");
constexpr const char* NOTICE_SEARCHES_UNREADABLE =
    N_("Listan över bevakningar kunde inte läsas och lämnas orörd. Det du bevakar nu gäller bara "
       "tills Kvarnlo stängs. Starta om Kvarnlo för att försöka igen.");

/// The filter a watched search makes; `query` holds its normalised text.
AdFilter search_filter(const SavedSearch& search, std::string& query) {
  query = normalize_text(search.text);
  AdFilter filter;
  filter.normalized_query = query;
  filter.city = search.city;
  filter.occupation_field = search.occupation_field;
  filter.working_hours_type = search.working_hours_type;
  filter.employment_type = search.employment_type;
  filter.no_experience = search.newcomer.no_experience;
  filter.no_driving_licence = search.newcomer.no_driving_licence;
  filter.in_english = search.newcomer.in_english;
  return filter;
}

/// Installs a changed list, saves it and keeps the matches in step without matching the others
/// again: `remap` turns an ad's old bits into the new ones.
template <typename Remap>
void searches_changed(AppState& state, SavedSearchList list, Remap&& remap) {
  WatchedSearches& w = state.watched;
  // Must be worked out before the version is bumped, since afterwards the matches would always
  // look stale.
  const bool matches_current = w.matches_version == w.version && w.matches_ads == state.ads.version;
  // A new list is installed instead of editing the old one, which a worker may still hold.
  // References into the old list may dangle from here on, so callers finish with theirs first.
  w.list = std::make_shared<const SavedSearchList>(std::move(list));
  ++w.version;
  // Matches that were already stale are not remapped: their version stays behind, and
  // refresh_watch matches everything again. `remap` runs after the new list is in place and may
  // read it.
  if (matches_current) {
    remap(w.matches);
    w.matches_version = w.version;
  }
  if (state.env.save_searches) state.env.save_searches(*w.list);
  if (w.file == SearchesFile::damaged) w.file_set_aside = true;
}

}  // namespace

// Gives one 32-bit mask per ad, in the index's order, where bit i stands for the search at place
// i: an ad matched by searches 0 and 2 holds 0b101. Searches from place 32 on would have no bit
// and are passed over.
WatchMatches match_watched(const AdIndex& index, const SavedSearchList& list) {
  WatchMatches matches;
  if (list.empty()) return matches;
  matches.assign(index.text_end.size(), 0);
  std::string query;
  for (std::size_t i = 0; i < list.size() && i < 32; ++i)
    mark_matching_ads(index, search_filter(list[i], query), static_cast<std::uint32_t>(i), matches);
  return matches;
}

void set_watched_searches(WatchedSearches& w, SavedSearchList list, SearchesFile file) {
  if (list.size() > SAVED_SEARCH_LIMIT) list.resize(SAVED_SEARCH_LIMIT);
  set_watched_searches(w, std::make_shared<const SavedSearchList>(std::move(list)), file);
}

void set_watched_searches(WatchedSearches& w, std::shared_ptr<const SavedSearchList> list,
                          SearchesFile file) {
  // The list is never left null, because the other functions dereference it without asking.
  if (!list) list = std::make_shared<const SavedSearchList>();
  // The shared list is const, so one that is too long is copied up to the limit. The copy is
  // another object, so take_kept_matches then turns down matches made for the original.
  if (list->size() > SAVED_SEARCH_LIMIT)
    list =
        std::make_shared<const SavedSearchList>(list->begin(), list->begin() + SAVED_SEARCH_LIMIT);
  w.list = std::move(list);
  w.file = file;
  // Makes matches and counts from the earlier list stale, so the next refresh_watch works them out
  // unless take_kept_matches supplies the matches first.
  ++w.version;
}

SavedSearch current_search(const FilterPart& filters, const NewcomerFilters& newcomer) {
  SavedSearch parts;
  parts.newcomer = newcomer;
  parts.text = filters.search_text;
  parts.city = filters.city;
  parts.occupation_field = filters.occupation_field;
  parts.working_hours_type = filters.working_hours;
  parts.employment_type = filters.employment;
  return search_to_watch(std::move(parts));
}

WatchOutcome watch_current_search(AppState& state) {
  const SavedSearch search = current_search(state.filters, state.preferences.record.newcomer);
  const SavedSearchList& old = *state.watched.list;
  // Looked for before the limit is checked, so a duplicate in a full list is reported as already
  // watched.
  for (const SavedSearch& s : old)
    if (same_search(s, search)) return WatchOutcome::already_watched;
  if (old.size() >= SAVED_SEARCH_LIMIT) return WatchOutcome::full;
  SavedSearchList list = old;
  list.push_back(search);
  // Appending leaves the earlier searches' bits alone: with three watched already, the new one
  // gets bit 3.
  const auto bit = static_cast<std::uint32_t>(list.size() - 1);
  // Only the new search is matched, on this thread, once.
  searches_changed(state, std::move(list), [&](WatchMatches& matches) {
    refresh_hidden_ads(state.ads, state.hidden);
    std::string query;
    mark_matching_ads(state.ads.view.index, search_filter(search, query), bit, matches);
  });
  return WatchOutcome::added;
}

void show_watched_search(AppState& state, const SavedSearch& search) {
  state.filters.search_text = search.text;
  state.filters.city = search.city;
  state.filters.occupation_field = search.occupation_field;
  state.filters.working_hours = search.working_hours_type;
  state.filters.employment = search.employment_type;
  state.filters.published = Published::any;
  state.filters.favorites_only = false;
  state.filters.new_only = false;
  // The newcomer's boxes live in the preferences, not in the filters, and this call also saves
  // them when they differ.
  choose_newcomer_filters(state.preferences, state.env, search.newcomer);
  state.applied.shown = false;
}

void rename_watched_search(AppState& state, std::size_t index, std::string_view name) {
  const SavedSearchList& old = *state.watched.list;
  if (index >= old.size()) return;
  std::string text = search_renamed(old[index], name);
  // An unchanged name causes no save and no new version.
  if (text == old[index].name) return;
  SavedSearchList list = old;
  list[index].name = std::move(text);
  // A name plays no part in matching and the order stays, so the masks are kept as they are.
  searches_changed(state, std::move(list), [](WatchMatches&) {});
}

void remove_watched_search(AppState& state, std::size_t index) {
  const SavedSearchList& old = *state.watched.list;
  if (index >= old.size()) return;
  SavedSearchList list = old;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  // The searches after it move up one bit.
  const std::uint32_t below = (1u << index) - 1;
  searches_changed(state, std::move(list), [&](WatchMatches& matches) {
    // This is already the shortened list. Without searches the matches are empty, as match_watched
    // returns them.
    if (state.watched.list->empty()) {
      matches.clear();
      return;
    }
    for (std::uint32_t& m : matches) m = (m & below) | ((m >> (index + 1)) << index);
  });
}

void refresh_watch(WatchedSearches& w, AdsPart& ads) {
  AdListView& view = ads.view;
  const SavedSearchList& list = *w.list;
  if (w.matches_version != w.version || w.matches_ads != ads.version) {
    // The view is refreshed first because the matching reads its index.
    refresh_ad_view(view, ads.list, ads.version);
    w.matches = match_watched(view.index, list);
    w.matches_version = w.version;
    w.matches_ads = ads.version;
  }
  // The matching ads change with the list, the hidden ads and the searches; the new ones also
  // with every opened ad, so those are counted apart, from the few marked ads alone.
  const WatchedSearches::CountedFor now{ads.version, view.hidden_version, w.version};
  // The hidden flags count only when there is one per ad; otherwise no ad is treated as hidden.
  const bool hiding = view.hidden.size() == ads.list.size();
  // Guards the indexing below: without searches, or with masks for another number of ads, the
  // counts stay zero.
  const bool usable = !list.empty() && w.matches.size() == ads.list.size();
  if (w.counted_for != now || w.counts.size() != list.size()) {
    w.counted_for = now;
    // The assignment below also zeroes the new ones, so they must be counted again even if the
    // marks did not change.
    w.fresh_counted_for = UINT64_MAX;
    w.counts.assign(list.size(), WatchCount{});
    for (std::size_t i = 0; usable && i < w.matches.size(); ++i) {
      std::uint32_t m = w.matches[i];
      if (m == 0 || (hiding && view.hidden[i])) continue;
      // Each round takes the lowest set bit as a search's place and then clears it: 0b1010 counts
      // for searches 1 and 3.
      for (; m != 0; m &= m - 1) ++w.counts[static_cast<std::size_t>(std::countr_zero(m))].matching;
    }
  }
  if (w.fresh_counted_for == view.marks_version) return;
  w.fresh_counted_for = view.marks_version;
  // Zeroed before the early return, so that the counts drop to zero when the last mark goes.
  for (WatchCount& count : w.counts) count.fresh = 0;
  if (!usable || view.marked.size() != ads.list.size() || view.marked_count == 0) return;
  for (std::size_t i = 0; i < view.marked.size(); ++i) {
    if (view.marked[i] == 0) continue;
    std::uint32_t m = w.matches[i];
    if (m == 0 || (hiding && view.hidden[i])) continue;
    for (; m != 0; m &= m - 1) ++w.counts[static_cast<std::size_t>(std::countr_zero(m))].fresh;
  }
}

// May move the matches out of `message`, so they are to be taken from it only once.
WatchMatches fetched_matches(const WatchedSearches& w, Ads& message) {
  // The worker's matches hold unless the searches changed while it ran: then they are worked
  // out here, once.
  WatchMatches watch = message.watch_version == w.version ? std::move(message.watch)
                                                          : match_watched(message.index, *w.list);
  // Matches that do not fit the result's length are replaced using an index built from the result
  // itself, since callers look masks up by an ad's place. With no searches, empty matches are
  // right and the result is not touched.
  if (!w.list->empty() && watch.size() != message.result->size())
    watch = match_watched(build_ad_index(*message.result), *w.list);
  return watch;
}

void note_notice_search(WatchedSearches& w, const WatchMatches& watch,
                        const std::vector<std::uint32_t>& announced) {
  // A click shows the search the newest ad named matched (the first of them in the list).
  w.notice_search.reset();
  // The order of the tests matters: without searches `watch` is empty and must not be indexed, and
  // a zero mask has no lowest bit to name a search.
  if (!w.list->empty() && !announced.empty() && watch[announced.front()] != 0)
    w.notice_search =
        (*w.list)[static_cast<std::size_t>(std::countr_zero(watch[announced.front()]))];
}

void take_matches(WatchedSearches& w, WatchMatches matches, std::uint64_t ads_version) {
  w.matches = std::move(matches);
  // Marks the matches as current, so refresh_watch does no matching of its own. The caller must
  // pass matches made for the present searches.
  w.matches_version = w.version;
  w.matches_ads = ads_version;
}

void take_kept_matches(WatchedSearches& w, KeptAdList& message, const AdsPart& ads) {
  // The worker matched the searches the state still holds: no pass over the list here.
  if (message.watched && message.watched == w.list && message.watch.size() == ads.list.size())
    take_matches(w, std::move(message.watch), ads.version);
}

std::string_view watched_file_notice(const WatchedSearches& w) {
  switch (w.file) {
    case SearchesFile::usable:
      return {};
    case SearchesFile::damaged:
      // A damaged file has two notices, and searches_changed switches from the first to the
      // second.
      return tr(w.file_set_aside ? NOTICE_SEARCHES_SET_ASIDE : NOTICE_SEARCHES_DAMAGED);
    case SearchesFile::unreadable:
      return tr(NOTICE_SEARCHES_UNREADABLE);
  }
  return {};
}

}  // namespace kvarnlo
