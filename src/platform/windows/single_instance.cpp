// One copy per user on Windows: a named mutex in the session tells a later start that a copy
// runs; that copy's hidden message window takes the request to come forward, and the later
// start lets it take the foreground first. The same window takes the installer's request to
// close before it replaces the program.
#include "platform/single_instance.hpp"

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <shobjidl.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <functional>

#include "platform/windows/message_window.hpp"

namespace kvarnlo {
namespace {

constexpr wchar_t MUTEX_NAME[] = L"Local\\se.kvarnlo.Kvarnlo";
constexpr wchar_t CLASS_NAME[] = L"se.kvarnlo.Kvarnlo.Instance";
// The shell's name for the program: the Start menu shortcut the installer makes carries it too.
constexpr wchar_t APP_ID[] = L"se.kvarnlo.Kvarnlo";
constexpr UINT ACTIVATE_MESSAGE = WM_APP + 1;
constexpr LRESULT ACTIVATED = 1;
// From the installer (packaging/windows/kvarnlo.nsi sends WM_APP + 2 to the window of
// CLASS_NAME): the window closes as the user would close it, and the process ends after its saves.
constexpr UINT CLOSE_MESSAGE = WM_APP + 2;
constexpr LRESULT CLOSING = 1;
// The running copy may still be starting (its window not yet made), or closing (its mutex about
// to go): look again this long.
constexpr auto CLAIM_FOR = std::chrono::seconds(5);
constexpr DWORD CLAIM_RETRY_PAUSE_MS = 50;
constexpr UINT ACTIVATE_TIMEOUT_MS = 5000;

std::function<bool()>* activate_hook = nullptr;  // set once, before the window exists
std::function<void()>* close_hook = nullptr;     // likewise
std::atomic<bool> released{false};
HANDLE claimed_mutex = nullptr;

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == ACTIVATE_MESSAGE) {
    // A copy whose window is closing says so: the new start then waits for the mutex instead of
    // ending with no window at all.
    if (released || !activate_hook || !*activate_hook || !(*activate_hook)()) return 0;
    return ACTIVATED;
  }
  if (message == CLOSE_MESSAGE) {
    if (close_hook && *close_hook) (*close_hook)();
    return CLOSING;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

/// The message-only window later starts find by its class, on a thread of its own for the run.
void serve_later_starts(std::function<bool()> on_activate, std::function<void()> on_close) {
  // Both live as long as the process.
  activate_hook = new std::function<bool()>(std::move(on_activate));
  close_hook = new std::function<void()>(std::move(on_close));
  // Without the window this is still the one copy; a later start just cannot bring the window
  // forward.
  start_message_window(CLASS_NAME, window_proc, MessageWindowKind::MessageOnly);
}

/// Asks every running copy's window in turn (a closing one may still be there) to come forward:
/// true once one did, or when one does not answer in time (a hung copy is not waited for).
bool ask_running_copy_forward() {
  for (HWND window = nullptr;
       (window = ::FindWindowExW(HWND_MESSAGE, window, CLASS_NAME, nullptr)) != nullptr;) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    // This start came from the user, so it may take the foreground; it lends that right to
    // the running copy.
    ::AllowSetForegroundWindow(pid);
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(window, ACTIVATE_MESSAGE, 0, 0, SMTO_ABORTIFHUNG,
                               ACTIVATE_TIMEOUT_MS, &result)) {
      if (::GetLastError() == ERROR_TIMEOUT) return true;
      continue;  // the window went away meanwhile
    }
    if (result == ACTIVATED) return true;
  }
  return false;
}

}  // namespace

InstanceClaim claim_single_instance(std::function<bool()> on_activate,
                                    std::function<void()> on_close) {
  // Before any window exists, so that the shell files them all under the id. A failure leaves
  // the id the shell makes up from the program's path: the notices then show apart.
  ::SetCurrentProcessExplicitAppUserModelID(APP_ID);
  const auto give_up = std::chrono::steady_clock::now() + CLAIM_FOR;
  for (;;) {
    // Kept open until the window closes; Windows closes it when the process ends, however it
    // ends.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, MUTEX_NAME);
    if (!mutex) return InstanceClaim::First;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      claimed_mutex = mutex;
      serve_later_starts(std::move(on_activate), std::move(on_close));
      return InstanceClaim::First;
    }
    ::CloseHandle(mutex);
    if (ask_running_copy_forward() || std::chrono::steady_clock::now() >= give_up)
      return InstanceClaim::HandedOver;
    ::Sleep(CLAIM_RETRY_PAUSE_MS);
  }
}

void release_single_instance() {
  released = true;
  if (claimed_mutex) {
    ::CloseHandle(claimed_mutex);
    claimed_mutex = nullptr;
  }
}

}  // namespace kvarnlo
