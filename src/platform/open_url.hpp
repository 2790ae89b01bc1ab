// Opening a web address in the user's default browser.
#pragma once

#include <string>

namespace kvarnlo {

/// Hands `url` to the desktop's opener as one argument, never through a shell. Returns at once
/// and ignores failures.
void open_url(const std::string& url);

}  // namespace kvarnlo
