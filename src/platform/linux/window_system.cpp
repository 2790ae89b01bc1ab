// The window runner's Linux side: failures go to the error output; the session's end arrives as
// the closing of the display connection or a signal, and X11 never holds the event loop.
#include "platform/glfw/window_system.hpp"

#include <GLFW/glfw3.h>

#include <cstdio>

namespace kvarnlo {

void tell_start_failure(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

void watch_session_end(GLFWwindow*, FlushPending) {}

void stop_watching_session_end(GLFWwindow*) {}

bool program_places_first_window() { return false; }

bool system_holds_loop_during_drag() { return false; }

void wait_for_events(double seconds) { glfwWaitEventsTimeout(seconds); }

}  // namespace kvarnlo
