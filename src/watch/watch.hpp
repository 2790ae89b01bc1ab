// New-ad watch: the seen set, the count of new ads, the 30-minute check and its notification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "search/job_ad.hpp"
#include "settings/settings.hpp"
#include "watch/hidden_ads.hpp"

namespace kvarnlo {

constexpr std::size_t SEEN_LIMIT = 100000;
constexpr long long CHECK_INTERVAL_SECS = 1800;
/// A list this old is fetched whole again at the next check, so that ads taken down leave it.
constexpr long long FULL_FETCH_AGE_SECS = 6 * 3600;

/// Shows a desktop notification with a title and a body.
using ShowNotification = std::function<void(std::string title, std::string body)>;

/// A result merged into a seen set: worked out on the ad worker, so that the GUI thread only
/// swaps the new set in.
struct SeenMerge {
  std::shared_ptr<const IdSet> before;   // the seen set it was worked out from
  std::shared_ptr<const IdSet> after;    // `before` with the result's ids, limited to SEEN_LIMIT
  std::size_t fresh = 0;                 // ids of the result that are not in `before`
  std::vector<std::uint32_t> fresh_ads;  // where in the result those ads are
  bool done = false;                     // false: never worked out, not to be used
};

/// Merges the ids of `ads` into `before`: the count of new ids, and the merged set, or only the
/// result's ids when the merged set would hold more than SEEN_LIMIT. `before` is not changed.
SeenMerge merge_seen(std::shared_ptr<const IdSet> before, const AdList& ads);

/// What decides which new ads of a result are news, and how the notice names them.
struct NoticeRules {
  const HiddenMask* hidden = nullptr;  // a mask of the result: ads the user never wants are no news
  /// Per ad of the result, the watched searches that match it (a bit each); null when none are
  /// watched. With it only the new ads that match one are news.
  const std::vector<std::uint32_t>* watched = nullptr;
  std::size_t body_limit = 255;  // the longest body the system shows, in UTF-16 code units
  std::vector<std::uint32_t>* announced = nullptr;  // gets the places of the ads it announced
};

/// Merges a successful result into settings.seen (the first one silently) and announces the new
/// ads of a background fetch when notifications are on: those `rules` count as news, named as
/// new_ads_notice names them; none, no notice. `prepared` is used when it was worked out from the
/// current seen set; otherwise the merge is done here. `fresh_ads`, when given, gets the places
/// in `ads` of the new ads (none for the first result). The caller saves the settings.
void track_seen_ads(Settings& settings, const AdList& ads, bool background,
                    const ShowNotification& show, const SeenMerge* prepared = nullptr,
                    std::vector<std::uint32_t>* fresh_ads = nullptr, const NoticeRules& rules = {});

/// True when notifications are on and 1800 s have passed since `last_fetch`: a background fetch
/// is due.
bool periodic_check(bool notify, MonoTime last_fetch, MonoTime now);

/// True when the whole list was last fetched FULL_FETCH_AGE_SECS or more before `now`.
bool full_fetch_due(MonoTime last_full_fetch, MonoTime now);

/// Shows the notice naming the ads at `places` (newest first); `watched` when they are news by the
/// watched searches. Failures are ignored.
void notify_new_ads(const ShowNotification& show, const AdList& ads,
                    const std::vector<std::uint32_t>& places, bool watched,
                    std::size_t body_limit = 255);

}  // namespace kvarnlo
