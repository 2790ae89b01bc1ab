// CLOCK_BOOTTIME, so a check that fell due during a laptop's sleep runs right after waking.
#include "platform/clock.hpp"

#include <time.h>

namespace kvarnlo {

MonoTime monotonic_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return MonoTime(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9);
}

std::string local_time_hhmm() {
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  const std::size_t n = ::strftime(text, sizeof text, "%H:%M", &local);
  return std::string(text, n);
}

std::string local_date_time(std::int64_t seconds) {
  const time_t at = static_cast<time_t>(seconds);
  tm local{};
  if (!::localtime_r(&at, &local)) return "?";
  char text[32];
  const std::size_t n = ::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return std::string(text, n);
}

}  // namespace kvarnlo
