// The status line's changes.
#include "app/status_part.hpp"

#include <utility>

namespace kvarnlo {

void set_status(StatusPart& status, std::string text) {
  status.text = std::move(text);
  status.is_progress = false;
}

void retranslate_status(StatusPart& status) {
  // Not yet: the status stays in the language it was made in until the next one.
  (void)status;
}

}  // namespace kvarnlo
