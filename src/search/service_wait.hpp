// A service that asks Kvarnlo to wait (429 or 503): how long, from its Retry-After or, without
// one, by doubling pauses with jitter.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kvarnlo {

constexpr std::chrono::seconds MIN_SERVICE_WAIT{60};
constexpr std::chrono::seconds MAX_SERVICE_WAIT{3600};
constexpr std::chrono::seconds MAX_BACKOFF{1800};

/// An answer that asked for a pause: its status and its Retry-After as sent (empty: none).
struct ServiceRefusal {
  long status = 0;
  std::string retry_after;

  bool operator==(const ServiceRefusal&) const = default;
};

/// True for the statuses that ask a client to come back later: 429 and 503.
bool asks_to_wait(long status);

/// A Retry-After value as the time from `now` until the service may be asked again: a number of
/// seconds (however many digits; a huge one reads as a huge delay), or an HTTP date (IMF-fixdate,
/// RFC 850 or asctime form). Nothing when it is neither; a date in the past gives zero.
std::optional<std::chrono::seconds> retry_after_delay(std::string_view value,
                                                      std::chrono::system_clock::time_point now);

/// How long to leave the service alone after the `refusals`-th refusal in a row (1: the first).
/// A readable Retry-After holds, but never less than a minute nor more than an hour; without one,
/// 1, 2, 4 … minutes up to 30, each scaled by `jitter` (0 to 1) to between three quarters and all
/// of it, so that many copies do not come back in step.
std::chrono::seconds service_wait(const ServiceRefusal& refusal, int refusals,
                                  std::chrono::system_clock::time_point now, double jitter);

}  // namespace kvarnlo
