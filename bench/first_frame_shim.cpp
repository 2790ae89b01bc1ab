// Preloaded into a window program by the start-up benchmark: after the first buffer swap it
// writes the monotonic time to the descriptor named in KVARNLO_FIRST_FRAME_FD and ends the
// process. The program itself carries no measuring code.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

struct GLFWwindow;

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
  using Swap = void (*)(GLFWwindow*);
  static const Swap real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
  real(window);
  const char* fd = std::getenv("KVARNLO_FIRST_FRAME_FD");
  if (!fd) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  [[maybe_unused]] const ssize_t n = ::write(std::atoi(fd), &ns, sizeof ns);
  _exit(0);
}
