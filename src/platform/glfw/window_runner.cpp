// GLFW runner for ImGui, event-driven: it sleeps until input, a window event or the 5-second
// deadline, and draws a few extra frames after each event for ImGui's one-frame lags. The
// renderer behind it is the system's own (renderer.hpp).
#include "platform/window_runner.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>

#if defined(_WIN32)
#define GLFW_EXPOSE_NATIVE_WIN32
#else
#define GLFW_EXPOSE_NATIVE_X11
#endif
#include <GLFW/glfw3native.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/glfw/key_queue.hpp"
#include "platform/glfw/renderer.hpp"
#include "platform/glfw/window_placement.hpp"
#include "platform/glfw/window_system.hpp"
#include "platform/window_look.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

constexpr double MAX_IDLE_SECONDS = 5.0;
constexpr int SETTLE_FRAMES = 3;
constexpr double FRAME_SECONDS = 1.0 / 60.0;

struct LoopState {
  GLFWwindow* window = nullptr;
  const WindowHooks* hooks = nullptr;
  float scale = 1.0f;
  bool had_event = false;
  bool ready = false;     // the renderer and the application are set up: frames may be drawn
  bool in_frame = false;  // a frame is being drawn: a callback from inside it must not draw
  bool more = false;      // the last frame asked for a few more
  KeyQueue keys;          // keys and characters not yet handed to ImGui
};

// What other threads may ask of the one running window. The mutex keeps a wake from reaching
// GLFW while the window is being torn down.
std::mutex running_mutex;
GLFWwindow* running_window = nullptr;
std::atomic<bool> wake_requested{false};
std::atomic<bool> close_requested{false};  // may come before the window exists
// A raise is asked for under the mutex and taken by the loop under it, so that the one asking
// learns whether the window came forward or closed first.
bool raise_requested = false;
bool window_closing = false;  // the loop has ended: a raise would come to nothing
std::condition_variable raise_taken;
// How long a raise waits for a busy loop; after that it counts as done, as it will be.
constexpr auto RAISE_WAIT = std::chrono::seconds(2);

void set_running_window(GLFWwindow* window) {
  const std::lock_guard lock(running_mutex);
  running_window = window;
  window_closing = false;
}

void set_window_closing() {
  {
    const std::lock_guard lock(running_mutex);
    window_closing = true;
  }
  raise_taken.notify_all();
}

/// Whether a raise was asked for since the last look; tells those waiting that it was taken.
bool take_raise_request() {
  bool asked = false;
  {
    const std::lock_guard lock(running_mutex);
    asked = std::exchange(raise_requested, false);
  }
  if (asked) raise_taken.notify_all();
  return asked;
}

void post_to_loop(std::atomic<bool>& flag) {
  const std::lock_guard lock(running_mutex);
  if (!running_window) return;
  flag = true;
  glfwPostEmptyEvent();
}

/// Restored, shown and focused; the window manager or Windows may still refuse the focus.
void bring_to_front(GLFWwindow* window) {
  if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) glfwRestoreWindow(window);
  glfwShowWindow(window);
  glfwFocusWindow(window);
}

LoopState* loop_of(GLFWwindow* window) {
  return static_cast<LoopState*>(glfwGetWindowUserPointer(window));
}

float content_scale(GLFWwindow* window) {
  float x = 1.0f, y = 1.0f;
  glfwGetWindowContentScale(window, &x, &y);
  return std::clamp(std::max(x, y), 0.5f, 4.0f);
}

/// The content scale of the primary monitor: what the window will have on most systems.
float monitor_scale() {
  float x = 1.0f, y = 1.0f;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &x, &y);
  return std::clamp(std::max(x, y), 0.5f, 4.0f);
}

/// Style and fonts for `scale`, with the font texture converted to the renderer's RGBA form.
void prepare_fonts(const WindowHooks& hooks, float scale) {
  hooks.rescale(scale);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

/// Draws and shows one frame, after taking in a new content scale; returns whether the frame
/// asked for a few more.
bool draw_frame(LoopState& loop) {
  loop.in_frame = true;
  if (const float s = content_scale(loop.window); s != loop.scale) {
    loop.scale = s;
    loop.hooks->rescale(s);
    renderer_reload_fonts();
  }
  renderer_new_frame();
  const bool keys_waiting = apply_key_queue(loop.keys, ImGui::GetIO());
  ImGui::NewFrame();
  const bool more = loop.hooks->frame() || keys_waiting;
  ImGui::Render();
  renderer_present(loop.window, ImGui::GetDrawData());
  loop.in_frame = false;
  return more;
}

// Installed before ImGui's backend, which chains to them: they only note that something happened.
void on_any_event(GLFWwindow* window) { loop_of(window)->had_event = true; }
void on_cursor(GLFWwindow* w, double, double) { on_any_event(w); }
void on_button(GLFWwindow* w, int, int, int) { on_any_event(w); }
void on_scroll(GLFWwindow* w, double, double) { on_any_event(w); }

// Keys and characters go through our queue instead of ImGui's backend, whose callbacks do no more
// than set the keys down (and the modifiers from them) and add the character: both are done when
// the queue is handed over. Installed after the backend, replacing its own.
void on_key(GLFWwindow* w, int key, int, int action, int) {
  LoopState& loop = *loop_of(w);
  loop.had_event = true;
  // A repeat is no change: ImGui repeats a held key by itself.
  if (action == GLFW_PRESS || action == GLFW_RELEASE)
    post_key(loop.keys, key, action == GLFW_PRESS);
}
void on_char(GLFWwindow* w, unsigned int c) {
  LoopState& loop = *loop_of(w);
  loop.had_event = true;
  post_char(loop.keys, c);
}
void on_focus(GLFWwindow* w, int) { on_any_event(w); }
void on_enter(GLFWwindow* w, int) { on_any_event(w); }

// Where the system runs its own loop while the window is dragged or resized, the loop below
// waits inside it, so the picture must follow from here: a resize, a repaint or a new scale
// (moved onto another monitor mid-drag) draws a frame at once.
void on_window_change(GLFWwindow* window) {
  LoopState& loop = *loop_of(window);
  loop.had_event = true;
  if (!system_holds_loop_during_drag() || !loop.ready || loop.in_frame) return;
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  if (width > 0 && height > 0) loop.more = draw_frame(loop) || loop.more;
}
void on_size(GLFWwindow* w, int, int) { on_window_change(w); }
void on_refresh(GLFWwindow* w) { on_window_change(w); }
void on_scale(GLFWwindow* w, float, float) { on_window_change(w); }

/// The monitor whose area holds the point, else the primary one.
GLFWmonitor* monitor_at(int x, int y) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; i < count; ++i) {
    int mx = 0, my = 0;
    glfwGetMonitorPos(monitors[i], &mx, &my);
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    if (mode && x >= mx && y >= my && x < mx + mode->width && y < my + mode->height)
      return monitors[i];
  }
  return glfwGetPrimaryMonitor();
}

/// Sizes the still hidden window to the points asked for at its monitor's scale, or to the
/// largest size whose frame fits the monitor's work area, and keeps it on that area where the
/// window manager does not.
void place_first_window(GLFWwindow* window, int points_width, int points_height) {
  int x = 0, y = 0;
  glfwGetWindowPos(window, &x, &y);
  GLFWmonitor* monitor = monitor_at(x, y);
  if (!monitor) return;
  PixelRect work;
  glfwGetMonitorWorkarea(monitor, &work.x, &work.y, &work.width, &work.height);
  float sx = 1.0f, sy = 1.0f;
  glfwGetMonitorContentScale(monitor, &sx, &sy);
  FrameMargins frame;
  glfwGetWindowFrameSize(window, &frame.left, &frame.top, &frame.right, &frame.bottom);
  if (work.width <= 0 || work.height <= 0) return;
  const PixelRect rect = first_window_rect(work, std::clamp(std::max(sx, sy), 0.5f, 4.0f), frame,
                                           points_width, points_height, x, y);
  glfwSetWindowSize(window, rect.width, rect.height);
  if (program_places_first_window() && (rect.x != x || rect.y != y))
    glfwSetWindowPos(window, rect.x, rect.y);
}

}  // namespace

void wake_window() { post_to_loop(wake_requested); }

void close_window() {
  const std::lock_guard lock(running_mutex);
  close_requested = true;
  if (running_window) glfwPostEmptyEvent();
}

bool raise_window() {
  std::unique_lock lock(running_mutex);
  if (!running_window || window_closing) return false;
  raise_requested = true;
  glfwPostEmptyEvent();
  raise_taken.wait_for(lock, RAISE_WAIT, [] { return !raise_requested || window_closing; });
  if (!raise_requested) return true;
  if (!window_closing) return true;  // the busy loop takes it later
  raise_requested = false;
  return false;
}

void* native_window_handle() {
  GLFWwindow* window = running_window;  // written by the GUI thread only
  if (!window) return nullptr;
#if defined(_WIN32)
  return glfwGetWin32Window(window);
#else
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(glfwGetX11Window(window)));
#endif
}

ScreenPoint window_screen_origin() {
  ScreenPoint at;
  if (GLFWwindow* window = running_window) glfwGetWindowPos(window, &at.x, &at.y);
  return at;
}

int run_window(const WindowOptions& options, const WindowHooks& hooks) {
  if (!glfwInit()) {
    const char* why = nullptr;
    glfwGetError(&why);
    tell_start_failure(fill(TR("Kvarnlo kan inte öppna sitt fönster: skärmen går inte att nå "
                               "({error})."),
                            {{"error", why ? why : TR("okänt fel")}}));
    return 1;
  }
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // no GUI state survives a run
  ImGui::GetIO().LogFilename = nullptr;
  // A steady text cursor: a blinking one would wake the program twice a second while a field has
  // focus.
  ImGui::GetIO().ConfigInputTextCursorBlink = false;
  // Tab, arrows, Space and Return reach buttons and checkboxes; keys arrive as events either way,
  // so this wakes the loop no more often.
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;

  // Rasterising the fonts takes tens of milliseconds: do it, for the primary monitor's scale,
  // while the window and its renderer are being made. Nothing else touches ImGui meanwhile.
  float scale = monitor_scale();
  std::thread fonts;
  try {
    fonts = std::thread([&] { prepare_fonts(hooks, scale); });
  } catch (const std::system_error&) {
    prepare_fonts(hooks, scale);
  }
  // Hidden until it has its size and place, so it never shows cut off by the screen's edge.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  Result<GLFWwindow*> opened =
      open_drawing_window(options.width, options.height, options.title.c_str());
  if (!opened) {
    if (fonts.joinable()) fonts.join();
    ImGui::DestroyContext();
    // GLFW is left for the process's end to tidy: glfwTerminate unloads the input libraries it
    // loaded, and Wine's XInput keeps a thread that then runs code no longer there while the
    // message box waits.
    tell_start_failure(opened.error());
    return 1;
  }
  GLFWwindow* window = *opened;
  place_first_window(window, options.width, options.height);
  apply_window_look(window);

  LoopState loop;
  loop.window = window;
  loop.hooks = &hooks;
  loop.scale = scale;
  glfwSetWindowUserPointer(window, &loop);
  // Installed before ImGui's backend, which chains to those it also uses.
  glfwSetCursorPosCallback(window, on_cursor);
  glfwSetMouseButtonCallback(window, on_button);
  glfwSetScrollCallback(window, on_scroll);
  glfwSetWindowSizeCallback(window, on_size);
  glfwSetWindowFocusCallback(window, on_focus);
  glfwSetCursorEnterCallback(window, on_enter);
  glfwSetWindowRefreshCallback(window, on_refresh);
  glfwSetWindowContentScaleCallback(window, on_scale);

  if (fonts.joinable()) fonts.join();
  if (Result<void> started = start_renderer(window); !started) {
    close_drawing_window(window);
    ImGui::DestroyContext();
    tell_start_failure(started.error());  // GLFW left to the process's end, as above
    return 1;
  }
  glfwSetKeyCallback(window, on_key);
  glfwSetCharCallback(window, on_char);
  if (const float s = content_scale(window); s != loop.scale) {
    loop.scale = s;
    prepare_fonts(hooks, s);
  }
  set_running_window(window);
  hooks.create();
  loop.ready = true;
  if (hooks.session_ending) watch_session_end(window, hooks.session_ending);
  if (options.minimized)
    show_window_minimized(window);
  else
    glfwShowWindow(window);

  int extra_frames = SETTLE_FRAMES;
  double deadline = glfwGetTime() + MAX_IDLE_SECONDS;
  bool animating = false;
  bool icon_set = false;
  while (!glfwWindowShouldClose(window)) {
    const double now = glfwGetTime();
    if (extra_frames > 0) {
      glfwPollEvents();
    } else if (animating) {
      wait_for_events(FRAME_SECONDS);
    } else {
      wait_for_events(std::max(0.0, deadline - now));
    }
    if (close_requested.exchange(false)) glfwSetWindowShouldClose(window, GLFW_TRUE);
    // A close that came in with a raise wins: the raise stays untaken, so the new start is told
    // this copy is closing and opens its own window.
    if (glfwWindowShouldClose(window)) break;
    if (take_raise_request()) bring_to_front(window);
    if (wake_requested.exchange(false)) loop.had_event = true;
    const bool quiet = !loop.had_event && extra_frames == 0 && !animating;
    if (loop.had_event) {
      loop.had_event = false;
      extra_frames = SETTLE_FRAMES;
    }
    if (loop.more) {  // a frame drawn from a callback asked for more
      loop.more = false;
      extra_frames = SETTLE_FRAMES;
    }
    // Nothing happened for 5 seconds: run the frame's own work, and draw only if it changed
    // something, since an unchanged window needs no new picture.
    if (quiet && content_scale(window) == loop.scale) {
      if (!hooks.idle()) {
        deadline = glfwGetTime() + MAX_IDLE_SECONDS;
        continue;
      }
      extra_frames = SETTLE_FRAMES;  // a new status or list may resize the panels
    }
    if (content_scale(window) != loop.scale) extra_frames = SETTLE_FRAMES;

    const bool more = draw_frame(loop);
    if (!icon_set) {
      apply_window_icon(window);
      icon_set = true;
    }
    deadline = glfwGetTime() + MAX_IDLE_SECONDS;
    if (more)
      extra_frames = SETTLE_FRAMES;
    else if (extra_frames > 0)
      --extra_frames;
    const ImGuiIO& io = ImGui::GetIO();
    // A drag (the panel edge, a scroll bar) follows the mouse smoothly.
    animating =
        ImGui::IsAnyItemActive() && !io.WantTextInput && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  }

  set_window_closing();
  if (hooks.closing) hooks.closing();
  set_running_window(nullptr);
  stop_watching_session_end(window);
  close_drawing_window(window);
  ImGui::DestroyContext();
  glfwTerminate();
  return 0;
}

}  // namespace kvarnlo
