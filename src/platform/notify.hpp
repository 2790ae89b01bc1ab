// Desktop notifications.
#pragma once

#include <functional>
#include <string>

namespace kvarnlo {

/// Shows a desktop notification with a title and a body, off the calling thread. Returns at
/// once; every failure (no notification service, no session bus) is ignored.
void show_desktop_notification(std::string title, std::string body);

/// What a click on one of the program's notifications does (bring the window forward). Called
/// on a thread of the notification service. Set it before the first notification.
void set_notification_click_handler(std::function<void()> on_click);

/// Takes the program's notification-area icon away at exit; nothing where there is none.
void end_desktop_notifications();

}  // namespace kvarnlo
