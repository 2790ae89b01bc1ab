// Preloaded into a window program by the start-up benchmark: after the first buffer swap it
// writes the monotonic time to the descriptor named in KVARNLO_FIRST_FRAME_FD and ends the
// process. With KVARNLO_FIRST_FRAME_CARD set it waits instead for the first frame that shows an
// ad card, found by the card's fill colour in a column of the picture; with
// KVARNLO_FIRST_FRAME_LINGER_MS it lets the program run that long before ending it. The program
// itself carries no measuring code.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

struct GLFWwindow;

namespace {

// The card's fill (ui/ad_card.cpp); no other surface has it, and text edges never make a run of
// it this long.
constexpr unsigned char CARD_GREY = 23;
constexpr int CARD_RUN = 12;

bool shows_a_card(GLFWwindow* window) {
  using Size = void (*)(GLFWwindow*, int*, int*);
  using Read = void (*)(int, int, int, int, unsigned, unsigned, void*);
  static const Size size = reinterpret_cast<Size>(dlsym(RTLD_DEFAULT, "glfwGetFramebufferSize"));
  static const Read read = reinterpret_cast<Read>(dlsym(RTLD_DEFAULT, "glReadPixels"));
  if (!size || !read) return false;
  int width = 0, height = 0;
  size(window, &width, &height);
  if (width < 80 || height <= 0) return false;
  // A column near the right edge of the ad list: inside every card's right padding.
  std::vector<unsigned char> column(static_cast<std::size_t>(height) * 4);
  read(width - 40, 0, 1, height, 0x1908 /* GL_RGBA */, 0x1401 /* GL_UNSIGNED_BYTE */,
       column.data());
  int run = 0;
  for (int y = 0; y < height; ++y) {
    const unsigned char* p = &column[static_cast<std::size_t>(y) * 4];
    run = p[0] == CARD_GREY && p[1] == CARD_GREY && p[2] == CARD_GREY ? run + 1 : 0;
    if (run >= CARD_RUN) return true;
  }
  return false;
}

}  // namespace

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
  using Swap = void (*)(GLFWwindow*);
  static const Swap real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
  const char* fd = std::getenv("KVARNLO_FIRST_FRAME_FD");
  const bool wait_for_card = std::getenv("KVARNLO_FIRST_FRAME_CARD") != nullptr;
  const bool card =
      fd && wait_for_card && shows_a_card(window);  // the back buffer, before the swap
  real(window);
  if (!fd || (wait_for_card && !card)) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  [[maybe_unused]] const ssize_t n = ::write(std::atoi(fd), &ns, sizeof ns);
  if (const char* linger = std::getenv("KVARNLO_FIRST_FRAME_LINGER_MS"))
    ::usleep(static_cast<useconds_t>(std::atoi(linger)) * 1000);
  _exit(0);
}
