// GetTickCount64: documented to keep counting through sleep and hibernation (unlike
// QueryUnbiasedInterruptTime, and QueryPerformanceCounter makes no such promise); its 10–16 ms
// steps are ample for a 30-minute check.
#include "platform/clock.hpp"

#include <windows.h>

#include <cstdio>

namespace kvarnlo {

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

}  // namespace kvarnlo
