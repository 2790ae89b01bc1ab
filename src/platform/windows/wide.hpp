// UTF-8 and UTF-16 conversions for the Windows API, which takes wide text everywhere.
#pragma once

#include <string>
#include <string_view>

namespace kvarnlo {

/// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring widen(std::string_view text);

/// UTF-16 to UTF-8; lone surrogates become U+FFFD.
std::string narrow(std::wstring_view text);

}  // namespace kvarnlo
