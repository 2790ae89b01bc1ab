// GetTickCount64, so a check that fell due during a laptop's sleep runs right after waking.
#include "platform/clock.hpp"

#include <windows.h>

#include <cstdio>

namespace kvarnlo {

// GetTickCount64 is documented to count through sleep and hibernation, unlike
// QueryUnbiasedInterruptTime; QueryPerformanceCounter makes no such promise. Its 10–16 ms steps
// are ample for a 30-minute check.
MonoTime monotonic_now() { return MonoTime(static_cast<double>(::GetTickCount64()) * 1e-3); }

std::string local_time_hhmm() {
  // The system's own time zone, not the C runtime's reading of TZ.
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u", static_cast<unsigned>(local.wHour),
                static_cast<unsigned>(local.wMinute));
  return text;
}

std::string local_date_time(std::int64_t seconds) {
  // The system's own time zone, as for the time of day.
  const ULONGLONG ticks = static_cast<ULONGLONG>(seconds + 11644473600LL) * 10000000ULL;
  FILETIME utc{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME universal{}, local{};
  if (seconds < 0 || !::FileTimeToSystemTime(&utc, &universal) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
    return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", static_cast<unsigned>(local.wYear),
                static_cast<unsigned>(local.wMonth), static_cast<unsigned>(local.wDay),
                static_cast<unsigned>(local.wHour), static_cast<unsigned>(local.wMinute));
  return text;
}

}  // namespace kvarnlo
