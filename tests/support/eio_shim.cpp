// Preloaded into a test program: read() of any file named settings.json, hidden.json,
// searches.json or applications.json, or of a kept ad's copy (ads/{id}.json), fails with EIO while
// the file named by $KVARNLO_EIO_WHILE exists, as a failing disk or a lost network share would.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" {

/// Lets a test see that the shim is loaded.
int kvarnlo_eio_shim = 1;

ssize_t read(int fd, void* buffer, size_t size) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  const char* flag = std::getenv("KVARNLO_EIO_WHILE");
  if (flag && ::access(flag, F_OK) == 0) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    const auto ends_with = [&](const char* name) {
      const auto length = static_cast<ssize_t>(std::strlen(name));
      return n >= length && std::memcmp(target + n - length, name, length) == 0;
    };
    bool fails = false;
    for (const char* name :
         {"/settings.json", "/hidden.json", "/searches.json", "/applications.json"})
      fails = fails || ends_with(name);
    if (n > 0) target[n] = '\0';
    fails = fails || (n > 0 && ends_with(".json") && std::strstr(target, "/ads/") != nullptr);
    if (fails) {
      errno = EIO;
      return -1;
    }
  }
  return real(fd, buffer, size);
}
}
