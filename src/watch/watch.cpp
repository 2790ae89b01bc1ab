// Seen-ad tracking and the periodic check.
#include "watch/watch.hpp"

#include <absl/container/flat_hash_set.h>

#include <cmath>

namespace kvarnlo {

void track_seen_ads(Settings& settings, const std::vector<JobAd>& ads, bool background,
                    const ShowNotification& show) {
  absl::flat_hash_set<std::string_view> current;
  current.reserve(ads.size());
  for (const JobAd& ad : ads) current.insert(ad.id);

  if (settings.initialized) {
    std::size_t fresh = 0;
    for (const std::string_view id : current)
      if (!settings.seen.contains(absl::string_view(id.data(), id.size()))) ++fresh;
    if (background && settings.notify && fresh > 0) notify_new_ads(show, fresh);
  } else {
    settings.initialized = true;
  }
  for (const std::string_view id : current) settings.seen.emplace(id);

  if (settings.seen.size() > SEEN_LIMIT) {
    IdSet replaced;
    replaced.reserve(current.size());
    for (const std::string_view id : current) replaced.emplace(id);
    settings.seen = std::move(replaced);
  }
}

bool periodic_check(bool notify, MonoTime last_fetch, MonoTime now) {
  if (!notify) return false;
  const double elapsed = (now - last_fetch).count();
  return static_cast<long long>(std::floor(elapsed)) >= CHECK_INTERVAL_SECS;
}

void notify_new_ads(const ShowNotification& show, std::size_t n) {
  if (show) show("Kvarnlo", std::to_string(n) + " nya jobbannonser i dina valda kommuner");
}

}  // namespace kvarnlo
