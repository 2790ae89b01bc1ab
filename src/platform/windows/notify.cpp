// Notification-area balloon (shown as a toast on Windows 10 and 11) from a hidden message-only
// window on its own short-lived thread; the area's entry is removed again when the balloon ends.
#include "platform/notify.hpp"

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <shellapi.h>
// clang-format on

#include <cwchar>
#include <system_error>
#include <thread>

#include "platform/windows/wide.hpp"

namespace kvarnlo {
namespace {

constexpr UINT CALLBACK_MESSAGE = WM_APP + 1;
constexpr UINT_PTR GIVE_UP_TIMER = 1;
// The shell drops balloons after its own display time; this only bounds the thread's life
// when no end message ever comes (no notification area at all, for one).
constexpr UINT GIVE_UP_MS = 60000;
constexpr wchar_t CLASS_NAME[] = L"KvarnloNotification";

// Ends the thread's message loop when the balloon is gone or the wait is over.
LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == CALLBACK_MESSAGE) {
    switch (LOWORD(lparam)) {
      case NIN_BALLOONTIMEOUT:
      case NIN_BALLOONUSERCLICK:
      case NIN_BALLOONHIDE:
        ::PostQuitMessage(0);
        return 0;
      default:
        return 0;
    }
  }
  if (message == WM_TIMER && wparam == GIVE_UP_TIMER) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

template <std::size_t N>
void copy_truncated(wchar_t (&field)[N], const std::wstring& text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::wmemcpy(field, text.data(), n);
  field[n] = L'\0';
}

void show_balloon(const std::wstring& title, const std::wstring& body) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = CLASS_NAME;
  ::RegisterClassExW(&window_class);  // fails harmlessly when an earlier notification did it
  HWND window = ::CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, nullptr);
  if (!window) return;

  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 1;
  data.uFlags = NIF_INFO | NIF_MESSAGE;
  data.uCallbackMessage = CALLBACK_MESSAGE;
  copy_truncated(data.szInfoTitle, title);
  copy_truncated(data.szInfo, body);
  data.dwInfoFlags = NIIF_NONE;
  // The program's icon, from the executable's resources, marks its entry and its toast.
  data.hIcon = static_cast<HICON>(::LoadImageW(instance, L"GLFW_ICON", IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXSMICON),
                                               ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (data.hIcon) data.uFlags |= NIF_ICON;
  if (::Shell_NotifyIconW(NIM_ADD, &data)) {
    ::SetTimer(window, GIVE_UP_TIMER, GIVE_UP_MS, nullptr);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    ::KillTimer(window, GIVE_UP_TIMER);
    NOTIFYICONDATAW entry{};
    entry.cbSize = sizeof entry;
    entry.hWnd = window;
    entry.uID = 1;
    ::Shell_NotifyIconW(NIM_DELETE, &entry);  // no stale entry stays behind
  }
  ::DestroyWindow(window);
  if (data.hIcon) ::DestroyIcon(data.hIcon);
}

}  // namespace

void show_desktop_notification(std::string title, std::string body) {
  try {
    std::thread([title = widen(title), body = widen(body)] { show_balloon(title, body); }).detach();
  } catch (const std::system_error&) {
    // No thread, no notification: it is only ever a courtesy.
  }
}

}  // namespace kvarnlo
