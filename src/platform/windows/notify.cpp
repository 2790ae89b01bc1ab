// Notification-area balloon (shown as a toast on Windows 10 and 11). The icon is added with the
// first notice and stays while the program runs, so the notice stays in the Action Center; it
// is added again when Explorer restarts and taken away at exit. A hidden window on a thread of
// its own owns it and hears the click on the notice.
#include "platform/notify.hpp"

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <cwchar>
#include <memory>
#include <mutex>

#include "platform/windows/message_window.hpp"
#include "platform/windows/wide.hpp"

namespace kvarnlo {
namespace {

constexpr UINT CALLBACK_MESSAGE = WM_APP + 1;  // from the notification area
constexpr UINT SHOW_MESSAGE = WM_APP + 2;      // a notice to show; lparam owns a Notice
constexpr UINT ICON_ID = 1;
constexpr wchar_t CLASS_NAME[] = L"KvarnloNotification";

struct Notice {
  std::wstring title;
  std::wstring body;
};

struct Service {
  std::mutex mutex;
  std::function<void()> on_click;
  HWND window = nullptr;     // the hidden window; set once, never destroyed
  bool started = false;      // the thread was tried, successfully or not
  UINT taskbar_created = 0;  // Explorer's broadcast after it (re)starts
  bool icon_shown = false;   // used on the window's thread only
};

Service& service() {
  static Service* instance = new Service;  // the window's thread uses it until the process ends
  return *instance;
}

/// Copies as much of `text` as fits with its terminating zero, never half a surrogate pair.
template <std::size_t N>
void copy_truncated(wchar_t (&field)[N], const std::wstring& text) {
  std::size_t n = std::min(text.size(), N - 1);
  // A high surrogate whose low half is cut off would show as a box.
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::wmemcpy(field, text.data(), n);
  field[n] = L'\0';
}

/// The program's own icon from the executable's resources, at the notification area's size; the
/// system's default where the resource is missing. Loaded once, kept while the program runs.
HICON program_icon() {
  static const HICON icon = [] {
    const auto loaded = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), L"GLFW_ICON",
                                                        IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                        ::GetSystemMetrics(SM_CYSMICON), 0));
    return loaded ? loaded : ::LoadIconW(nullptr, IDI_APPLICATION);
  }();
  return icon;
}

NOTIFYICONDATAW icon_data(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = ICON_ID;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = CALLBACK_MESSAGE;
  data.hIcon = program_icon();
  copy_truncated(data.szTip, L"Kvarnlo");
  return data;
}

void show(HWND window, const Notice& notice) {
  Service& s = service();
  NOTIFYICONDATAW data = icon_data(window);
  data.uFlags |= NIF_INFO;
  copy_truncated(data.szInfoTitle, notice.title);
  copy_truncated(data.szInfo, notice.body);
  data.dwInfoFlags = NIIF_NONE;
  // The icon may be gone (Explorer restarted without telling us): add it again then.
  if (s.icon_shown && ::Shell_NotifyIconW(NIM_MODIFY, &data)) return;
  s.icon_shown = ::Shell_NotifyIconW(NIM_ADD, &data);
}

void clicked() {
  Service& s = service();
  std::function<void()> on_click;
  {
    const std::lock_guard lock(s.mutex);
    on_click = s.on_click;
  }
  if (on_click) on_click();
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Service& s = service();
  if (message == CALLBACK_MESSAGE) {
    switch (LOWORD(lparam)) {
      case NIN_BALLOONUSERCLICK:  // the notice, or its entry in the Action Center
      case WM_LBUTTONUP:          // the icon itself
        clicked();
        return 0;
      default:
        return 0;
    }
  }
  if (message == SHOW_MESSAGE) {
    const std::unique_ptr<Notice> notice(reinterpret_cast<Notice*>(lparam));
    show(window, *notice);
    return 0;
  }
  if (message == s.taskbar_created && s.taskbar_created != 0) {
    if (s.icon_shown) {
      NOTIFYICONDATAW data = icon_data(window);
      s.icon_shown = ::Shell_NotifyIconW(NIM_ADD, &data);
    }
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

/// The hidden window, made on first use. A top-level window (never shown), since a message-only
/// one would not hear Explorer's broadcast.
HWND notification_window() {
  Service& s = service();
  const std::lock_guard lock(s.mutex);
  if (s.started) return s.window;
  s.started = true;
  s.taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
  // Without the window there are no notifications: they are only ever a courtesy.
  s.window = start_message_window(CLASS_NAME, window_proc, MessageWindowKind::Hidden);
  return s.window;
}

}  // namespace

void show_desktop_notification(std::string title, std::string body, std::string) {
  // A balloon or toast of the notification area has no button to name.
  HWND window = notification_window();
  if (!window) return;
  auto notice = std::make_unique<Notice>(Notice{widen(title), widen(body)});
  if (::PostMessageW(window, SHOW_MESSAGE, 0, reinterpret_cast<LPARAM>(notice.get())))
    notice.release();  // the window's thread owns it now
}

std::size_t notice_body_limit() {
  // szInfo holds 256 WCHARs, the terminating zero among them.
  return sizeof(NOTIFYICONDATAW::szInfo) / sizeof(wchar_t) - 1;
}

void set_notification_click_handler(std::function<void()> on_click) {
  Service& s = service();
  const std::lock_guard lock(s.mutex);
  s.on_click = std::move(on_click);
}

void end_desktop_notifications() {
  Service& s = service();
  HWND window = nullptr;
  {
    const std::lock_guard lock(s.mutex);
    window = s.window;
  }
  if (!window) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = ICON_ID;
  ::Shell_NotifyIconW(NIM_DELETE, &data);  // no stale icon stays behind
}

}  // namespace kvarnlo
