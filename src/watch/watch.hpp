// New-ad watch: the seen set, the count of new ads, the 30-minute check and its notification.
#pragma once

#include <cstddef>
#include <vector>

#include "search/job_ad.hpp"

namespace kvarnlo {

struct AppState;
struct AppEnv;

constexpr std::size_t SEEN_LIMIT = 100000;
constexpr long long CHECK_INTERVAL_SECS = 1800;

/// Merges a successful result into settings.seen (the first one silently), announces new ads of a
/// background fetch when notifications are on, and saves the settings.
void track_seen_ads(AppState& state, const std::vector<JobAd>& ads, bool background);

/// Starts a background fetch when notifications are on and 1800 s have passed since last_fetch.
void periodic_check(AppState& state);

/// Shows "Kvarnlo" / "{n} nya jobbannonser i dina valda kommuner"; failures are ignored.
void notify_new_ads(const AppEnv& env, std::size_t n);

}  // namespace kvarnlo
