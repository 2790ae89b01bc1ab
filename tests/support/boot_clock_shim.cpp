// Preloaded into the program: every SIGUSR1 moves CLOCK_BOOTTIME, the clock the periodic check
// counts on, 31 minutes ahead, so that a test can make the check fall due at once.
#include <dlfcn.h>
#include <signal.h>
#include <time.h>

#include <atomic>

namespace {

std::atomic<long> seconds_ahead{0};

void on_usr1(int) { seconds_ahead.fetch_add(31 * 60, std::memory_order_relaxed); }

__attribute__((constructor)) void install_handler() {
  struct sigaction action {};
  action.sa_handler = on_usr1;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) {
  using Get = int (*)(clockid_t, struct timespec*);
  static const Get real = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "clock_gettime"));
  const int status = real(clock, ts);
  if (status == 0 && clock == CLOCK_BOOTTIME)
    ts->tv_sec += seconds_ahead.load(std::memory_order_relaxed);
  return status;
}
