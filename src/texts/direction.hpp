// The direction a language is written in.
#pragma once

#include <cstdint>

namespace kvarnlo {

/// The direction a paragraph runs in when its own letters do not settle it: the language's.
enum class TextDirection : std::uint8_t { left_to_right, right_to_left };

}  // namespace kvarnlo
