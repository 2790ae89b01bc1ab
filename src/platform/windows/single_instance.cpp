// One copy per user on Windows: a named mutex in the session tells a later start that a copy
// runs; that copy's hidden message window takes the request to come forward, and the later
// start lets it take the foreground first.
#include "platform/single_instance.hpp"

#include <windows.h>

#include <chrono>

#include "platform/windows/message_window.hpp"

namespace kvarnlo {
namespace {

constexpr wchar_t MUTEX_NAME[] = L"Local\\se.kvarnlo.Kvarnlo";
constexpr wchar_t CLASS_NAME[] = L"se.kvarnlo.Kvarnlo.Instance";
constexpr UINT ACTIVATE_MESSAGE = WM_APP + 1;
// The running copy may still be starting: look for its window this long.
constexpr auto FIND_WINDOW_FOR = std::chrono::seconds(5);
constexpr UINT ACTIVATE_TIMEOUT_MS = 5000;

std::function<void()>* activate_hook = nullptr;  // set once, before the window exists

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == ACTIVATE_MESSAGE) {
    if (activate_hook && *activate_hook) (*activate_hook)();
    return 1;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

/// The message-only window later starts find by its class, on a thread of its own for the run.
void serve_later_starts(std::function<void()> on_activate) {
  activate_hook =
      new std::function<void()>(std::move(on_activate));  // lives as long as the process
  // Without the window this is still the one copy; a later start just cannot bring the window
  // forward.
  start_message_window(CLASS_NAME, window_proc, MessageWindowKind::MessageOnly);
}

void ask_running_copy_forward() {
  const auto give_up = std::chrono::steady_clock::now() + FIND_WINDOW_FOR;
  do {
    if (HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, CLASS_NAME, nullptr)) {
      DWORD pid = 0;
      ::GetWindowThreadProcessId(window, &pid);
      // This start came from the user, so it may take the foreground; it lends that right to
      // the running copy.
      ::AllowSetForegroundWindow(pid);
      DWORD_PTR result = 0;
      ::SendMessageTimeoutW(window, ACTIVATE_MESSAGE, 0, 0, SMTO_ABORTIFHUNG, ACTIVATE_TIMEOUT_MS,
                            &result);
      return;
    }
    ::Sleep(100);
  } while (std::chrono::steady_clock::now() < give_up);
}

}  // namespace

InstanceClaim claim_single_instance(std::function<void()> on_activate) {
  // Kept open for the whole run; Windows closes it when the process ends, however it ends.
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, MUTEX_NAME);
  if (!mutex) return InstanceClaim::First;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    ask_running_copy_forward();
    return InstanceClaim::HandedOver;
  }
  serve_later_starts(std::move(on_activate));
  return InstanceClaim::First;
}

}  // namespace kvarnlo
