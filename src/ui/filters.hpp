// The drop-downs that narrow the ad list, and the search row above it.
#pragma once

#include <string>
#include <vector>

#include "app/app_state.hpp"

namespace kvarnlo {

/// A drop-down of `all` and the texts of `entries`; `chosen` is empty for `all`. Entries are drawn
/// as they are (they may hold "##"), and only those in view. The caller sets its width.
void choice_combo(const char* id, const char* name, const char* all,
                  const std::vector<std::string>& entries, std::string& chosen);

/// The row above the list: "Sök:" with its field, the four filters each with its label,
/// "Bevaka den här sökningen", the order and the newcomer's boxes; it wraps where the panel is too
/// narrow.
void show_search_row(AppState& state);

}  // namespace kvarnlo
