// Desktop notifications.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kvarnlo {

/// Shows a desktop notification with a title and a body, off the calling thread. Returns at
/// once; every failure (no notification service, no session bus) is ignored. `open_label` names
/// the click on it where the system shows that as a button ("Öppna Kvarnlo" when empty).
void show_desktop_notification(std::string title, std::string body, std::string open_label = {});

/// The longest body, in UTF-16 code units, that the system's notices show whole.
std::size_t notice_body_limit();

/// What a click on one of the program's notifications does (bring the window forward). Called
/// on a thread of the notification service. Set it before the first notification.
void set_notification_click_handler(std::function<void()> on_click);

/// Takes the program's notification-area icon away at exit; nothing where there is none.
void end_desktop_notifications();

}  // namespace kvarnlo
