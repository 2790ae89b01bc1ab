#include "platform/windows/message_window.hpp"

#include <future>
#include <system_error>
#include <thread>

namespace kvarnlo {

HWND start_message_window(const wchar_t* class_name, WNDPROC window_proc, MessageWindowKind kind) {
  std::promise<HWND> made;
  std::future<HWND> created = made.get_future();
  try {
    // The promise goes with the thread, so that nothing here is used after the wait ends.
    std::thread([made = std::move(made), class_name, window_proc, kind]() mutable {
      const HINSTANCE instance = ::GetModuleHandleW(nullptr);
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = window_proc;
      window_class.hInstance = instance;
      window_class.lpszClassName = class_name;
      ::RegisterClassExW(&window_class);
      const bool message_only = kind == MessageWindowKind::MessageOnly;
      HWND window = ::CreateWindowExW(
          message_only ? 0 : WS_EX_TOOLWINDOW, class_name, L"", message_only ? 0 : WS_POPUP, 0, 0,
          0, 0, message_only ? HWND_MESSAGE : nullptr, nullptr, instance, nullptr);
      made.set_value(window);
      if (!window) return;
      MSG message;
      while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    }).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  return created.get();
}

}  // namespace kvarnlo
