// The ad list on screen: replacing it, taking in a fetched or kept list, and its new marks.
#include "app/ads_part.hpp"

#include <utility>

#include "app/app_state.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

/// What a new ad list replaces; freeing 87,000 ads takes longer than a frame.
struct ReplacedAds {
  AdList ads;
  AdIndex index;
  std::shared_ptr<const IdSet> seen;
  std::shared_ptr<const AdList> listed;
};

/// Leaves `thing` to be freed with the rest of this frame's garbage.
void throw_away(std::vector<std::shared_ptr<void>>& garbage, std::shared_ptr<void> thing) {
  if (thing) garbage.push_back(std::move(thing));
}

/// Marks the ads at `places` in the list as new, and only those.
void mark_ads_at(AdsPart& ads, const std::vector<std::uint32_t>& places,
                 std::vector<std::shared_ptr<void>>& garbage) {
  AdListView& view = ads.view;
  const std::size_t n = ads.list.size();
  std::shared_ptr<IdSet> old = std::const_pointer_cast<IdSet>(ads.marks.share());
  auto marks = std::make_shared<IdSet>();
  view.marked.assign(n, 0);
  for (const std::uint32_t i : places) {
    if (i >= n || view.marked[i]) continue;
    view.marked[i] = 1;
    marks->emplace(ads.list[i].id());
  }
  ads.marks = SharedIdSet(std::move(marks));
  view.marked_count = ads.marks.size();
  view.marks_version = ++ads.marks_version;
  throw_away(garbage, std::move(old));
}

/// Takes in the new list's marks as the worker worked them out; when marks were cleared while it
/// ran, or the result is the first, only those still standing.
void adopt_marks(AdsPart& ads, Ads& message, bool first,
                 std::vector<std::shared_ptr<void>>& garbage) {
  AdListView& view = ads.view;
  const std::size_t n = ads.list.size();
  std::shared_ptr<IdSet> old = std::const_pointer_cast<IdSet>(ads.marks.share());
  if (message.marked.size() == n && message.marks && !first &&
      message.marks_version == ads.marks_version) {
    ads.marks = SharedIdSet(std::move(message.marks));
    view.marked = std::move(message.marked);
  } else {
    auto marks = std::make_shared<IdSet>();
    view.marked.assign(n, 0);
    if (message.marked.size() == n) {
      for (std::size_t i = 0; i < n; ++i) {
        if (message.marked[i] == 0) continue;
        const std::string_view id = ads.list[i].id();
        const bool keep = message.marked[i] == 2
                              ? !first
                              : old && old->contains(absl::string_view(id.data(), id.size()));
        if (!keep) continue;
        view.marked[i] = 1;
        marks->emplace(id);
      }
    }
    ads.marks = SharedIdSet(std::move(marks));
  }
  view.marked_count = ads.marks.size();
  view.marks_version = ++ads.marks_version;
  // Tens of thousands of ids can go with the old marks.
  throw_away(garbage, std::move(old));
}

}  // namespace

void swap_in_ads(AdsPart& ads, AdList list, AdIndex* index, std::shared_ptr<const IdSet> old_seen,
                 std::vector<std::shared_ptr<void>>& garbage) {
  auto old = std::make_shared<ReplacedAds>();
  old->ads = std::exchange(ads.list, std::move(list));
  old->index = std::move(ads.view.index);
  // The card heights' buffer stays: refilling it touches no fresh pages on the GUI thread.
  old->seen = std::move(old_seen);
  old->listed = std::move(ads.listed);
  ads.listed_ids.clear();
  ads.kept_time.reset();  // whatever comes in its place is no longer the kept list
  ++ads.version;
  reset_ad_view(ads.view, ads.list, ads.version, index);
  throw_away(garbage, std::move(old));
}

void replace_ads(AppState& state, AdList ads, AdIndex* index) {
  swap_in_ads(state.ads, std::move(ads), index, nullptr, state.garbage);
  dispose_garbage(state);
}

void take_fetched_list(AdsPart& ads, Ads& message, HiddenMask hidden, std::uint64_t hidden_version,
                       bool first, std::vector<std::shared_ptr<void>>& garbage) {
  if (ads.marks_from_kept) {
    // Marks came back with a kept list after this fetch started: they count as well (the
    // changed marks version takes them through the careful path).
    ads.marks_from_kept = false;
    const AdList& list = *message.result;
    if (message.marked.size() == list.size())
      for (std::size_t i = 0; i < list.size() && !ads.marks.empty(); ++i)
        if (message.marked[i] == 0 && ads.marks.contains(list[i].id())) message.marked[i] = 1;
  }
  // A refused fetch of every ad brought part of them: the next check still merges into the whole
  // list before it, and the fetch goes again at the pause's end.
  const bool partial = message.refused && message.full;
  std::shared_ptr<const AdList> whole = partial ? ads.listed : nullptr;
  std::vector<std::string> whole_ids = partial ? ads.listed_ids : std::vector<std::string>{};
  // The seen set it replaced goes with the old list, away from the GUI thread.
  swap_in_ads(ads, std::move(*message.result), &message.index, std::move(message.seen.before),
              garbage);
  ads.view.hidden = std::move(hidden);
  ads.view.hidden_version = hidden_version;
  if (partial) {
    ads.listed = std::move(whole);
    ads.listed_ids = std::move(whole_ids);
  } else {
    ads.listed = std::move(message.listed);
    ads.listed_ids = message.ids;
    // A check that missed pages asks again from the same time next.
    if (!message.refused && !message.cut_short) ads.listed_since = message.started_wall;
    if (message.full) ads.last_full_fetch = message.started;
  }
  adopt_marks(ads, message, first, garbage);
}

void take_kept_list(AdsPart& ads, KeptAdList& message,
                    std::vector<std::shared_ptr<void>>& garbage) {
  // Tracked as seen when it was fetched: shown as it was, marks and all.
  swap_in_ads(ads, std::move(message.kept->ads), &message.index, nullptr, garbage);
  ads.kept_time = message.kept->fetched_at;
  mark_ads_at(ads, message.marked, garbage);
}

std::vector<std::uint32_t> marked_places(const AdList& ads, const std::vector<std::string>& ids) {
  std::vector<std::uint32_t> places;
  if (ids.empty()) return places;
  const absl::flat_hash_set<std::string_view> wanted(ids.begin(), ids.end());
  for (std::size_t i = 0; i < ads.size(); ++i)
    if (wanted.contains(ads[i].id())) places.push_back(static_cast<std::uint32_t>(i));
  return places;
}

void drop_hidden_marks(AdsPart& ads) {
  AdListView& view = ads.view;
  const AdList& list = ads.list;
  if (ads.marks.empty() || view.hidden.size() != list.size()) return;
  refresh_marks(view, list, ads.marks.get(), ads.marks_version);
  bool dropped = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!view.hidden[i] || !view.marked[i]) continue;
    const std::string_view id = list[i].id();
    ads.marks.edit().erase(absl::string_view(id.data(), id.size()));
    view.marked[i] = 0;
    --view.marked_count;
    dropped = true;
  }
  if (dropped) view.marks_version = ++ads.marks_version;
}

void clear_new_mark(AdsPart& ads, std::size_t index) {
  if (index >= ads.list.size()) return;
  const std::string_view id = ads.list[index].id();
  if (!ads.marks.contains(id)) return;
  ads.marks.edit().erase(absl::string_view(id.data(), id.size()));
  ++ads.marks_version;
  // The view follows at once, without a pass over every ad.
  AdListView& view = ads.view;
  if (view.marked.size() == ads.list.size() && view.marks_version + 1 == ads.marks_version) {
    view.marks_version = ads.marks_version;
    if (view.marked[index]) {
      view.marked[index] = 0;
      --view.marked_count;
    }
  }
}

void clear_new_marks(AdsPart& ads, const AppEnv& env) {
  if (ads.marks.empty()) return;
  std::shared_ptr<IdSet> old = std::const_pointer_cast<IdSet>(ads.marks.share());
  ads.marks.clear();
  ++ads.marks_version;
  if (env.dispose) env.dispose(std::move(old));
}

}  // namespace kvarnlo
