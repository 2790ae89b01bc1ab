// xdg-open through posix_spawnp; a detached thread reaps it so no zombie is left behind.
#include "platform/open_url.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace kvarnlo {

void open_url(const std::string& url) {
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread, reap it without waiting; at worst one zombie until the program ends.
    int status = 0;
    ::waitpid(pid, &status, WNOHANG);
  }
}

}  // namespace kvarnlo
