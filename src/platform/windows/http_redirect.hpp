// Where a redirect leads: the Location header resolved against the address that answered.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"

namespace kvarnlo {

/// The absolute address `location` points to from `from`. Fails when it would leave https for
/// plain http or names a scheme other than http and https.
Result<std::string> follow_location(std::string_view from, std::string_view location);

}  // namespace kvarnlo
