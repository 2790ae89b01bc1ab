// Seen-ad tracking and the periodic check.
#include "watch/watch.hpp"

#include <absl/container/flat_hash_set.h>

#include <cmath>

#include "app/app_state.hpp"

namespace kvarnlo {

void track_seen_ads(AppState& state, const std::vector<JobAd>& ads, bool background) {
  Settings& settings = state.settings;
  absl::flat_hash_set<std::string_view> current;
  current.reserve(ads.size());
  for (const JobAd& ad : ads) current.insert(ad.id);

  if (settings.initialized) {
    std::size_t fresh = 0;
    for (const std::string_view id : current)
      if (!settings.seen.contains(absl::string_view(id.data(), id.size()))) ++fresh;
    if (background && settings.notify && fresh > 0) notify_new_ads(state.env, fresh);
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
  state.env.save_settings(settings);
}

void periodic_check(AppState& state) {
  if (!state.settings.notify) return;
  const double elapsed = (state.env.now() - state.last_fetch).count();
  if (static_cast<long long>(std::floor(elapsed)) >= CHECK_INTERVAL_SECS)
    start_ad_fetch(state, true);
}

void notify_new_ads(const AppEnv& env, std::size_t n) {
  env.show_notification("Kvarnlo", std::to_string(n) + " nya jobbannonser i dina valda kommuner");
}

}  // namespace kvarnlo
