// GLFW + OpenGL 3 runner for ImGui, event-driven: it sleeps until input, a window event or the
// 5-second deadline, and draws a few extra frames after each event for ImGui's one-frame lags.
#include "platform/window_runner.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#if defined(_WIN32)
#define GLFW_EXPOSE_NATIVE_WIN32
#else
#define GLFW_EXPOSE_NATIVE_X11
#endif
#include <GLFW/glfw3native.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace kvarnlo {
namespace {

constexpr double MAX_IDLE_SECONDS = 5.0;
constexpr int SETTLE_FRAMES = 3;
constexpr double FRAME_SECONDS = 1.0 / 60.0;

struct LoopState {
  bool had_event = false;
};

// What other threads may ask of the one running window. The mutex keeps a wake from reaching
// GLFW while the window is being torn down.
std::mutex running_mutex;
GLFWwindow* running_window = nullptr;
std::atomic<bool> wake_requested{false};
std::atomic<bool> raise_requested{false};

void set_running_window(GLFWwindow* window) {
  const std::lock_guard lock(running_mutex);
  running_window = window;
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

// Installed before ImGui's backend, which chains to them: they only note that something happened.
void on_any_event(GLFWwindow* window) { loop_of(window)->had_event = true; }
void on_cursor(GLFWwindow* w, double, double) { on_any_event(w); }
void on_button(GLFWwindow* w, int, int, int) { on_any_event(w); }
void on_scroll(GLFWwindow* w, double, double) { on_any_event(w); }
void on_key(GLFWwindow* w, int, int, int, int) { on_any_event(w); }
void on_char(GLFWwindow* w, unsigned int) { on_any_event(w); }
void on_size(GLFWwindow* w, int, int) { on_any_event(w); }
void on_focus(GLFWwindow* w, int) { on_any_event(w); }
void on_enter(GLFWwindow* w, int) { on_any_event(w); }
void on_refresh(GLFWwindow* w) { on_any_event(w); }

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

}  // namespace

void wake_window() { post_to_loop(wake_requested); }

void raise_window() { post_to_loop(raise_requested); }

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
  if (!glfwInit()) return 1;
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
  // while the window and its GL context are being made. Nothing else touches ImGui meanwhile.
  float scale = monitor_scale();
  std::thread fonts;
  try {
    fonts = std::thread([&] { prepare_fonts(hooks, scale); });
  } catch (const std::system_error&) {
    prepare_fonts(hooks, scale);
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  glfwWindowHint(GLFW_SAMPLES, 0);
  GLFWwindow* window =
      glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (!window) {
    if (fonts.joinable()) fonts.join();
    ImGui::DestroyContext();
    glfwTerminate();
    return 1;
  }
  LoopState loop;
  glfwSetWindowUserPointer(window, &loop);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  glfwSetCursorPosCallback(window, on_cursor);
  glfwSetMouseButtonCallback(window, on_button);
  glfwSetScrollCallback(window, on_scroll);
  glfwSetKeyCallback(window, on_key);
  glfwSetCharCallback(window, on_char);
  glfwSetWindowSizeCallback(window, on_size);
  glfwSetWindowFocusCallback(window, on_focus);
  glfwSetCursorEnterCallback(window, on_enter);
  glfwSetWindowRefreshCallback(window, on_refresh);

  if (fonts.joinable()) fonts.join();
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");

  if (const float s = content_scale(window); s != scale) {
    scale = s;
    prepare_fonts(hooks, scale);
  }
  set_running_window(window);
  hooks.create();

  int extra_frames = SETTLE_FRAMES;
  double deadline = glfwGetTime() + MAX_IDLE_SECONDS;
  bool animating = false;
  while (!glfwWindowShouldClose(window)) {
    const double now = glfwGetTime();
    if (extra_frames > 0) {
      glfwPollEvents();
    } else if (animating) {
      glfwWaitEventsTimeout(FRAME_SECONDS);
    } else {
      glfwWaitEventsTimeout(std::max(0.0, deadline - now));
    }
    if (raise_requested.exchange(false)) bring_to_front(window);
    if (wake_requested.exchange(false)) loop.had_event = true;
    const bool quiet = !loop.had_event && extra_frames == 0 && !animating;
    if (loop.had_event) {
      loop.had_event = false;
      extra_frames = SETTLE_FRAMES;
    }
    // Nothing happened for 5 seconds: run the frame's own work, and draw only if it changed
    // something, since an unchanged window needs no new picture.
    if (quiet && content_scale(window) == scale) {
      if (!hooks.idle()) {
        deadline = glfwGetTime() + MAX_IDLE_SECONDS;
        continue;
      }
      extra_frames = SETTLE_FRAMES;  // a new status or list may resize the panels
    }
    if (const float s = content_scale(window); s != scale) {
      scale = s;
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      hooks.rescale(scale);
      ImGui_ImplOpenGL3_CreateFontsTexture();
      extra_frames = SETTLE_FRAMES;
    }

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    const bool more = hooks.frame();
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);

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

  if (hooks.closing) hooks.closing();
  set_running_window(nullptr);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}

}  // namespace kvarnlo
