// What the window runner does differently on each system: how a failure to start is told, the
// end of the desktop session, drawing while the system holds the event loop, and the wait for
// events. GUI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <string>

struct GLFWwindow;

namespace kvarnlo {

/// Tells the user why the window cannot open: a message box on Windows, the error output on
/// Linux.
void tell_start_failure(const std::string& text);

/// Waits, at most the given time, until what is pending is written; true when nothing is left.
using FlushPending = std::function<bool(std::chrono::milliseconds)>;

/// From now on, the end of the desktop session (log-off, shutdown, restart) flushes what is
/// pending before the system ends the program, and then closes the window. Nothing where the
/// session's end reaches the program otherwise.
void watch_session_end(GLFWwindow* window, FlushPending flush);

/// Undoes watch_session_end before the window is destroyed.
void stop_watching_session_end(GLFWwindow* window);

/// True where the program must keep its first window on the screen itself (Windows puts a new
/// window at a cascading default place whatever its size); false where the window manager places
/// it (X11).
bool program_places_first_window();

/// True where the system runs a loop of its own while the window is resized or moved (Windows),
/// so frames must be drawn from the window's size and refresh callbacks.
bool system_holds_loop_during_drag();

/// Shows the hidden window minimised, on the taskbar, without taking the focus: the start at
/// log-on, which nobody asked to see.
void show_window_minimized(GLFWwindow* window);

/// Waits at most `seconds` for events and handles those that came, as glfwWaitEventsTimeout
/// does; on Windows it also wakes for messages that other threads and programs send (a screen
/// reader asking for the window's accessibility object), which GLFW 3.3's wait sleeps through.
void wait_for_events(double seconds);

}  // namespace kvarnlo
