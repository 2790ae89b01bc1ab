// The ad fetch: whether one runs, one waits behind it, when the last started, and a failure to
// tell again.
#pragma once

#include <optional>
#include <string>

#include "platform/clock.hpp"

namespace kvarnlo {

struct FetchPart {
  bool loading = false;
  bool queued = false;  // another fetch was asked for while one ran
  MonoTime last{};      // when the last fetch started, for the periodic check
  /// The user waits for the running fetch, which reports its progress.
  bool showing_progress = false;
  /// The last ad fetch failed before any list was on screen: told again if a kept list comes.
  std::optional<std::string> failure;
};

}  // namespace kvarnlo
