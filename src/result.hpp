// The one result type of the program: a value or one human-readable error text.
#pragma once

#include <string>
#include <tl/expected.hpp>

namespace kvarnlo {

template <typename T>
using Result = tl::expected<T, std::string>;

/// Builds the failed form of any Result from an error text.
inline tl::unexpected<std::string> fail(std::string text) {
  return tl::unexpected<std::string>(std::move(text));
}

}  // namespace kvarnlo
