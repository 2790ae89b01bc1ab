// Seen-ad tracking and the periodic check.
#include "watch/watch.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>

#include "watch/notice_text.hpp"

namespace kvarnlo {

SeenMerge merge_seen(std::shared_ptr<const IdSet> before, const AdList& ads) {
  static const IdSet none;
  const IdSet& old = before ? *before : none;
  // The result's ids that the set lacks, each once.
  absl::flat_hash_set<std::string_view> fresh;
  fresh.reserve(ads.size());
  SeenMerge merge;
  for (std::size_t i = 0; i < ads.size(); ++i) {
    const std::string_view id = ads[i].id();
    if (!old.contains(absl::string_view(id.data(), id.size())) && fresh.insert(id).second)
      merge.fresh_ads.push_back(static_cast<std::uint32_t>(i));
  }

  merge.done = true;
  merge.fresh = fresh.size();
  if (fresh.empty()) {
    merge.after = before;  // nothing to add: the same set, shared
  } else if (old.size() + fresh.size() > SEEN_LIMIT) {
    // Past the limit only this result's ids are kept.
    auto current = std::make_shared<IdSet>();
    current->reserve(ads.size());
    for (const JobAd& ad : ads) current->emplace(ad.id());
    merge.after = std::move(current);
  } else {
    auto merged = std::make_shared<IdSet>();
    merged->reserve(old.size() + fresh.size());
    merged->insert(old.begin(), old.end());
    for (const std::string_view id : fresh) merged->emplace(id);
    merge.after = std::move(merged);
  }
  merge.before = std::move(before);
  return merge;
}

void track_seen_ads(Settings& settings, const AdList& ads, bool background,
                    const ShowNotification& show, const SeenMerge* prepared,
                    std::vector<std::uint32_t>* fresh_ads, const NoticeRules& rules) {
  SeenMerge here;
  if (!prepared || !prepared->done || prepared->before != settings.seen.share()) {
    here = merge_seen(settings.seen.share(), ads);
    prepared = &here;
  }
  if (settings.initialized) {
    if (fresh_ads) *fresh_ads = prepared->fresh_ads;
    if (background && settings.notify) {
      const HiddenMask* hidden =
          rules.hidden && rules.hidden->size() == ads.size() ? rules.hidden : nullptr;
      const std::vector<std::uint32_t>* watched =
          rules.watched && rules.watched->size() == ads.size() ? rules.watched : nullptr;
      // Ads the user said they never want are no news; with watched searches, nor are the
      // ads none of them matches. The places come in the list's order: newest first.
      std::vector<std::uint32_t> news;
      news.reserve(prepared->fresh_ads.size());
      for (const std::uint32_t i : prepared->fresh_ads)
        if ((!hidden || (*hidden)[i] == 0) && (!watched || (*watched)[i] != 0)) news.push_back(i);
      if (!news.empty()) notify_new_ads(show, ads, news, watched != nullptr, rules.body_limit);
      if (rules.announced) *rules.announced = std::move(news);
    }
  } else {
    settings.initialized = true;
  }
  settings.seen = SharedIdSet(prepared->after);
}

bool periodic_check(bool notify, MonoTime last_fetch, MonoTime now) {
  if (!notify) return false;
  const double elapsed = (now - last_fetch).count();
  return static_cast<long long>(std::floor(elapsed)) >= CHECK_INTERVAL_SECS;
}

bool full_fetch_due(MonoTime last_full_fetch, MonoTime now) {
  return static_cast<long long>(std::floor((now - last_full_fetch).count())) >= FULL_FETCH_AGE_SECS;
}

void notify_new_ads(const ShowNotification& show, const AdList& ads,
                    const std::vector<std::uint32_t>& places, bool watched,
                    std::size_t body_limit) {
  if (!show || places.empty()) return;
  NoticeText notice = new_ads_notice(ads, places, watched, body_limit);
  show(std::move(notice.title), std::move(notice.body));
}

}  // namespace kvarnlo
