// The new-ads notice in the notification area of Wine's shell (on a virtual display): the icon
// stays while the program runs, comes back after Explorer restarts, leaves at exit, and a click on
// the notice calls the handler.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <shellapi.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/notify.hpp"
#include "watch/watch.hpp"

namespace kvarnlo {
namespace {

// How the program registers its icon: its hidden window's class, the icon's id and the message
// the notification area reports events with.
constexpr wchar_t NOTICE_WINDOW_CLASS[] = L"KvarnloNotification";
constexpr UINT ICON_ID = 1;
constexpr UINT CALLBACK_MESSAGE = WM_APP + 1;

/// Whether the notification area holds the program's icon: changing nothing on it succeeds.
bool icon_shown(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = ICON_ID;
  return ::Shell_NotifyIconW(NIM_MODIFY, &data);
}

/// Waits a while for `condition`; true when it came.
template <typename Condition>
bool soon(Condition condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

TEST(WindowsNotification, IconStaysUntilExitAndTheNoticeLeadsToTheWindow) {
  if (!::FindWindowW(L"Shell_TrayWnd", nullptr))
    GTEST_SKIP() << "needs a notification area: runs again on a virtual display";
  std::atomic<int> clicks{0};
  set_notification_click_handler([&clicks] { ++clicks; });
  const auto announce = [](int count) {
    show_desktop_notification("Kvarnlo",
                              std::to_string(count) + " nya jobbannonser i dina valda kommuner");
  };

  announce(2);
  HWND window = nullptr;
  ASSERT_TRUE(soon([&] { return (window = ::FindWindowW(NOTICE_WINDOW_CLASS, nullptr)); }));
  ASSERT_TRUE(soon([&] { return icon_shown(window); }));

  // The balloon ends; the icon stays, and the next notice still finds it.
  ::SendMessageW(window, CALLBACK_MESSAGE, 0, NIN_BALLOONTIMEOUT);
  announce(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(icon_shown(window));

  // A click on the notice leads to the window.
  EXPECT_EQ(clicks, 0);
  ::SendMessageW(window, CALLBACK_MESSAGE, 0, NIN_BALLOONUSERCLICK);
  EXPECT_EQ(clicks, 1);

  // Explorer restarted and lost the icon: its broadcast brings the icon back.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = ICON_ID;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &data));
  EXPECT_FALSE(icon_shown(window));
  ::SendMessageW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(icon_shown(window));

  end_desktop_notifications();
  EXPECT_FALSE(icon_shown(window));
  set_notification_click_handler(nullptr);
}

}  // namespace
}  // namespace kvarnlo
