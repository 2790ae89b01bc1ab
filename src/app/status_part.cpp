// The status line's changes, and making it again in another language.
#include "app/status_part.hpp"

#include <utility>

#include "search/search_ads.hpp"

namespace kvarnlo {

void set_status(StatusPart& status, std::string text) {
  status.text = std::move(text);
  status.is_progress = false;
  status.make_text = nullptr;
  status.make_detail = nullptr;
}

void make_status(StatusPart& status, StatusMaker make) {
  status.text = make();
  status.is_progress = false;
  status.make_text = std::move(make);
  status.make_detail = nullptr;
  status.made = status.text;
}

void make_status_text(StatusPart& status, const char* msgid) {
  make_status(status, [msgid] { return std::string(tr(msgid)); });
}

void make_status_detail(StatusPart& status, StatusMaker make) {
  status.detail = make();
  status.detail_for = status.text;
  status.make_detail = std::move(make);
}

void retranslate_status(StatusPart& status) {
  // A text put in place without a maker (by a panel, say) is not this maker's any more.
  if (!status.make_text || status.text != status.made) return;
  const bool has_detail = status.make_detail && status.detail_for == status.text;
  status.text = status.make_text();
  status.made = status.text;
  if (!has_detail) return;
  status.detail = status.make_detail();
  status.detail_for = status.text;
}

std::string_view shown_error(std::string_view error) {
  for (const char* own : {NO_THREAD_ERROR, NOT_ASKED_ERROR, INVALID_ANSWER_ERROR})
    if (error == own) return tr(own);
  return error;
}

std::string status_with(std::string status, std::string_view more) {
  status += status.ends_with('.') ? " " : ". ";
  status += more;
  return status;
}

}  // namespace kvarnlo
