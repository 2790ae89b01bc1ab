// The real window through Windows' own resize loop: the window asks for a keyboard resize
// (SC_SIZE), the arrow keys grow it and Return ends it, all while the runner's loop waits inside
// the system's. Frames must still be drawn, at the new size, while that loop runs.
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <imgui.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/window_runner.hpp"
#include "ui/theme.hpp"

using namespace kvarnlo;

namespace {

std::atomic<bool> in_drag{false};
int frames_in_drag = 0;
int widest_frame_in_drag = 0;
int width_before = 0;

LRESULT CALLBACK watch_drag(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                            DWORD_PTR) {
  if (message == WM_ENTERSIZEMOVE) in_drag = true;
  if (message == WM_EXITSIZEMOVE) in_drag = false;
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace

int main() {
  std::thread([] {
    Sleep(30000);
    std::puts("no end within 30 s");
    std::fflush(stdout);
    ExitProcess(2);
  }).detach();

  WindowHooks hooks;
  hooks.rescale = [](float scale) {
    install_theme(scale);
    load_fonts(scale);
  };
  int frames = 0;
  hooks.create = [] {};
  hooks.frame = [&] {
    ImGui::Begin("probe");
    ImGui::TextUnformatted("Kvarnlo");
    ImGui::End();
    const int width = static_cast<int>(ImGui::GetIO().DisplaySize.x);
    if (in_drag) {
      ++frames_in_drag;
      widest_frame_in_drag = std::max(widest_frame_in_drag, width);
    }
    if (++frames == 5) {
      width_before = width;
      auto* hwnd = static_cast<HWND>(native_window_handle());
      SetWindowSubclass(hwnd, watch_drag, 0x7E57, 0);
      PostMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE | 2 /* right edge */, 0);
      std::thread([hwnd] {
        Sleep(1500);
        for (int i = 0; i < 8; ++i) {
          PostMessageW(hwnd, WM_KEYDOWN, VK_RIGHT, 0);
          Sleep(100);
        }
        PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
        Sleep(1500);
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
      }).detach();
    }
    return false;
  };
  hooks.idle = [] { return false; };
  run_window(WindowOptions{"Kvarnlo", 800, 500}, hooks);
  std::printf("frames drawn inside the resize loop: %d, widest %d (before %d)\n", frames_in_drag,
              widest_frame_in_drag, width_before);
  if (frames_in_drag == 0) return 1;
  if (widest_frame_in_drag <= width_before) return 1;  // the drag did not grow it while drawn
  return 0;
}
