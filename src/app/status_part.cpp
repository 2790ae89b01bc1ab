// The status line's changes.
#include "app/status_part.hpp"

#include <utility>

namespace kvarnlo {

void set_status(StatusPart& status, std::string text) {
  status.text = std::move(text);
  status.is_progress = false;
}

}  // namespace kvarnlo
