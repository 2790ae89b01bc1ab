// The native window, its renderer and the ImGui main loop that sleeps when nothing happens.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace kvarnlo {

struct WindowOptions {
  std::string title;
  int width = 0;
  int height = 0;
  /// Starts minimised (iconified, on the taskbar) instead of shown, as at log-on.
  bool minimized = false;
};

struct WindowHooks {
  /// Called once the ImGui context exists, before the first frame.
  std::function<void()> create;
  /// Called at start and whenever the monitor's content scale changes; rebuilds fonts and style.
  std::function<void(float scale)> rescale;
  /// Draws one frame between NewFrame and Render; true asks for a few more frames.
  std::function<bool()> frame;
  /// Called instead of a frame when a wait ended with no input or window event: does the
  /// frame's non-drawing work and returns true when something changed that must be drawn.
  std::function<bool()> idle;
  /// Called when the desktop session ends (log-off, shutdown) where the system tells the
  /// program: waits, at most the given time, until what is pending is on disk; true when nothing
  /// is left. The window closes afterwards. Optional.
  std::function<bool(std::chrono::milliseconds)> session_ending;
  /// Called once the window was closed, while it and the ImGui context still exist. Optional.
  std::function<void()> closing;
};

/// Opens the window, as large as asked where that fits the screen's work area, and runs frames
/// until it is closed: waits for input with a time-out so a frame still comes at least every 5
/// seconds. Returns 0, or non-zero when no window or renderer could be made; the user is told
/// why (a message box on Windows, the error output on Linux).
int run_window(const WindowOptions& options, const WindowHooks& hooks);

/// Makes the running window draw a frame soon, as an input event would. Safe from any thread;
/// does nothing when no window runs.
void wake_window();

/// Brings the running window to the front, restoring it when minimised. Safe from any thread;
/// false (and nothing done) when no window runs or it is closing.
bool raise_window();

/// Closes the running window as the user's close would (the run then ends as after one). Safe
/// from any thread; asked before the window exists, it closes as soon as it is open.
void close_window();

/// The window's native handle (HWND on Windows, the X11 window id on Linux), or null when no
/// window runs. GUI thread only.
void* native_window_handle();

/// Where the window's client area begins on the screen, in pixels. GUI thread only; {0, 0} when
/// no window runs.
struct ScreenPoint {
  int x = 0;
  int y = 0;
};
ScreenPoint window_screen_origin();

}  // namespace kvarnlo
