// X11: the icon as _NET_WM_ICON through GLFW, and the dark frame through _GTK_THEME_VARIANT, which
// GNOME's and other window managers read.
#include "platform/window_look.hpp"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <stb_image.h>

#include <cstddef>
#include <vector>

extern const unsigned char kvarnlo_icon_16[];
extern const std::size_t kvarnlo_icon_16_size;
extern const unsigned char kvarnlo_icon_32[];
extern const std::size_t kvarnlo_icon_32_size;
extern const unsigned char kvarnlo_icon_48[];
extern const std::size_t kvarnlo_icon_48_size;
extern const unsigned char kvarnlo_icon_64[];
extern const std::size_t kvarnlo_icon_64_size;
extern const unsigned char kvarnlo_icon_128[];
extern const std::size_t kvarnlo_icon_128_size;

namespace kvarnlo {
namespace {

struct EmbeddedPng {
  const unsigned char* bytes;
  std::size_t size;
};

// Several sizes, so that the window manager scales none of them far: 16 px is drawn apart.
void set_icon(GLFWwindow* window) {
  const EmbeddedPng pngs[] = {
      {kvarnlo_icon_16, kvarnlo_icon_16_size},   {kvarnlo_icon_32, kvarnlo_icon_32_size},
      {kvarnlo_icon_48, kvarnlo_icon_48_size},   {kvarnlo_icon_64, kvarnlo_icon_64_size},
      {kvarnlo_icon_128, kvarnlo_icon_128_size},
  };
  std::vector<GLFWimage> images;
  for (const EmbeddedPng& png : pngs) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels =
        stbi_load_from_memory(png.bytes, static_cast<int>(png.size), &width, &height, &channels, 4);
    if (pixels) images.push_back(GLFWimage{width, height, pixels});
  }
  // GLFW copies the pixels into the window property.
  if (!images.empty()) glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
  for (const GLFWimage& image : images) stbi_image_free(image.pixels);
}

void ask_for_dark_frame(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  const Window x_window = glfwGetX11Window(window);
  if (!display || x_window == 0) return;
  static const char dark[] = "dark";
  XChangeProperty(display, x_window, XInternAtom(display, "_GTK_THEME_VARIANT", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(dark), sizeof dark - 1);
  XFlush(display);
}

}  // namespace

void apply_window_look(GLFWwindow* window) { ask_for_dark_frame(window); }

void apply_window_icon(GLFWwindow* window) { set_icon(window); }

}  // namespace kvarnlo
