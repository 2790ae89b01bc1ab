// A monotonic clock that keeps counting while the machine sleeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kvarnlo {

/// Seconds and fractions since an arbitrary fixed point; never goes backwards, counts suspend time.
using MonoTime = std::chrono::duration<double>;

/// The current time of the monotonic clock.
MonoTime monotonic_now();

/// The local wall-clock time of day as "%H:%M".
std::string local_time_hhmm();

/// A wall-clock time (seconds since 1970, UTC) in local time as "YYYY-MM-DD HH:MM".
std::string local_date_time(std::int64_t seconds);

}  // namespace kvarnlo
