// Preloaded into the program: fsync() of a settings file being written takes
// $KVARNLO_SYNC_DELAY_MS milliseconds, as on a slow or busy disk, so that a save is surely still
// on its way when the window closes.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern "C" {

int fsync(int fd) {
  using Sync = int (*)(int);
  static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  const char* delay = std::getenv("KVARNLO_SYNC_DELAY_MS");
  if (delay && n > 0) {
    target[n] = '\0';
    // The temporary file a save writes first: ".settings.json.<pid>.<random>".
    if (std::strstr(target, "/.settings.json.") != nullptr)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
  }
  return real(fd);
}
}
