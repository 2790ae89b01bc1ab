// The window runner's Windows side: a message box when nothing can draw, the end of the session
// through a subclass of the window (GLFW leaves WM_QUERYENDSESSION and WM_ENDSESSION to the
// default), frames drawn from callbacks while Windows runs its resize and move loop, and a wait
// for events that sent messages also end.
#include "platform/glfw/window_system.hpp"

#include <windows.h>
// After windows.h:
#include <GLFW/glfw3.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

#include "platform/windows/wide.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

// Its own id: other parts of the program subclass the same window for other messages.
constexpr UINT_PTR SESSION_SUBCLASS_ID = 0x4B53;  // "KS"
// Windows lets a program that says why keep the shutdown screen waiting; past this the rest is
// given up rather than holding the user's shutdown for long.
constexpr std::chrono::milliseconds SESSION_END_WAIT{5000};

struct SessionWatch {
  GLFWwindow* window = nullptr;
  FlushPending flush;
};

std::unique_ptr<SessionWatch> session_watch;

/// What the shutdown screen names while a write is under way.
std::wstring saving_reason() { return widen(TR("Kvarnlo sparar dina inställningar.")); }

LRESULT CALLBACK session_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                              DWORD_PTR data) {
  auto* watch = reinterpret_cast<SessionWatch*>(data);
  switch (message) {
    case WM_QUERYENDSESSION:
      // The session may end; a write under way is named on the shutdown screen meanwhile.
      if (!watch->flush(std::chrono::milliseconds(0)))
        ShutdownBlockReasonCreate(hwnd, saving_reason().c_str());
      return TRUE;
    case WM_ENDSESSION:
      if (wparam) {
        // Windows may end the program as soon as this returns: what is pending is written now.
        if (!watch->flush(std::chrono::milliseconds(0))) {
          ShutdownBlockReasonCreate(hwnd, saving_reason().c_str());
          watch->flush(SESSION_END_WAIT);
        }
        glfwSetWindowShouldClose(watch->window, GLFW_TRUE);
      }
      ShutdownBlockReasonDestroy(hwnd);
      return 0;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace

void tell_start_failure(const std::string& text) {
  MessageBoxW(nullptr, widen(text).c_str(), L"Kvarnlo", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void watch_session_end(GLFWwindow* window, FlushPending flush) {
  session_watch = std::make_unique<SessionWatch>(SessionWatch{window, std::move(flush)});
  SetWindowSubclass(glfwGetWin32Window(window), session_proc, SESSION_SUBCLASS_ID,
                    reinterpret_cast<DWORD_PTR>(session_watch.get()));
}

void stop_watching_session_end(GLFWwindow* window) {
  if (!session_watch) return;
  RemoveWindowSubclass(glfwGetWin32Window(window), session_proc, SESSION_SUBCLASS_ID);
  session_watch.reset();
}

bool program_places_first_window() { return true; }

bool system_holds_loop_during_drag() { return true; }

void show_window_minimized(GLFWwindow* window) {
  ::ShowWindow(glfwGetWin32Window(window), SW_SHOWMINNOACTIVE);
}

void wait_for_events(double seconds) {
  // GLFW 3.3 waits for QS_ALLEVENTS, which leaves out sent messages: a WM_GETOBJECT from a
  // screen reader would wait until the idle loop's timeout, seconds later. QS_ALLINPUT has them;
  // glfwPollEvents then handles everything that came, sent messages included.
  const double milliseconds = std::clamp(std::ceil(seconds * 1000.0), 0.0, 86'400'000.0);
  MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(milliseconds), QS_ALLINPUT);
  glfwPollEvents();
}

}  // namespace kvarnlo
