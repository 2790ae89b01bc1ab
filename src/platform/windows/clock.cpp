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

}  // namespace kvarnlo
