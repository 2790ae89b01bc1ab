// The window runner's Linux side: failures go to the error output; the session's end arrives as
// the closing of the display connection or a signal, and X11 never holds the event loop.
#include "platform/glfw/window_system.hpp"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace kvarnlo {

void tell_start_failure(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

void watch_session_end(GLFWwindow*, FlushPending) {}

void stop_watching_session_end(GLFWwindow*) {}

bool program_places_first_window() { return false; }

bool system_holds_loop_during_drag() { return false; }

// ICCCM: a window mapped with the initial state Iconic starts iconified; a window manager that
// keeps no icons shows it as usual, and so does a display without one. Mapped here rather than
// by glfwShowWindow, which would wait for the window to become visible, and an iconic one never
// does. The hint stays: the window manager reads it whenever it gets to the map request.
void show_window_minimized(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  const Window handle = glfwGetX11Window(window);
  XWMHints* hints = XGetWMHints(display, handle);
  XWMHints fresh{};
  XWMHints* set = hints ? hints : &fresh;
  set->flags |= StateHint;
  set->initial_state = IconicState;
  XSetWMHints(display, handle, set);
  if (hints) XFree(hints);
  XMapWindow(display, handle);
  XFlush(display);
}

void wait_for_events(double seconds) { glfwWaitEventsTimeout(seconds); }

}  // namespace kvarnlo
