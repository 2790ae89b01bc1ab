// Desktop notifications.
#pragma once

#include <string>

namespace kvarnlo {

/// Shows a desktop notification with a title and a body, off the calling thread. Returns at
/// once; every failure (no notification service, no session bus) is ignored.
void show_desktop_notification(std::string title, std::string body);

}  // namespace kvarnlo
