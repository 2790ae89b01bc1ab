// New-ad watch: the seen set, the count of new ads, the 30-minute check and its notification.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "search/job_ad.hpp"
#include "settings/settings.hpp"

namespace kvarnlo {

constexpr std::size_t SEEN_LIMIT = 100000;
constexpr long long CHECK_INTERVAL_SECS = 1800;

/// Shows a desktop notification with a title and a body.
using ShowNotification = std::function<void(std::string title, std::string body)>;

/// Merges a successful result into settings.seen (the first one silently) and announces the new
/// ads of a background fetch when notifications are on. The caller saves the settings.
void track_seen_ads(Settings& settings, const std::vector<JobAd>& ads, bool background,
                    const ShowNotification& show);

/// True when notifications are on and 1800 s have passed since `last_fetch`: a background fetch
/// is due.
bool periodic_check(bool notify, MonoTime last_fetch, MonoTime now);

/// Shows "Kvarnlo" / "{n} nya jobbannonser i dina valda kommuner"; failures are ignored.
void notify_new_ads(const ShowNotification& show, std::size_t n);

}  // namespace kvarnlo
