// Windows: a dark title bar from the desktop window manager. The icon needs no call: GLFW gives
// its window class the executable's GLFW_ICON resource, in every size the ICO holds.
#include "platform/window_look.hpp"

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <dwmapi.h>
// clang-format on

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace kvarnlo {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE since Windows 10 20H1; builds 1809 to 1909 took the same switch
// under 19. Older systems refuse both, and the frame stays light.
constexpr DWORD USE_IMMERSIVE_DARK_MODE = 20;
constexpr DWORD USE_IMMERSIVE_DARK_MODE_BEFORE_20H1 = 19;

}  // namespace

void apply_window_look(GLFWwindow* window) {
  HWND handle = glfwGetWin32Window(window);
  if (!handle) return;
  const BOOL dark = TRUE;
  if (FAILED(::DwmSetWindowAttribute(handle, USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark)) &&
      FAILED(
          ::DwmSetWindowAttribute(handle, USE_IMMERSIVE_DARK_MODE_BEFORE_20H1, &dark, sizeof dark)))
    return;
  // The window is already shown: have its frame redrawn now rather than at the next activation.
  ::SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void apply_window_icon(GLFWwindow*) {}  // the window class carries it

}  // namespace kvarnlo
