// Redirect targets for the WinHTTP transport, which follows redirects itself rather than leave
// the https-to-http rule and the redirect count to the system's settings.
#include "platform/windows/http_redirect.hpp"

#include <algorithm>
#include <cctype>

namespace kvarnlo {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The scheme of an absolute address ("https"), or nothing for a relative reference.
std::string scheme_of(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  if (!std::isalpha(static_cast<unsigned char>(address[0]))) return {};
  for (std::size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(address[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return lower(address.substr(0, colon));
}

}  // namespace

Result<std::string> follow_location(std::string_view from, std::string_view location) {
  location = location.substr(0, location.find('#'));
  const std::string from_scheme = scheme_of(from);
  // "scheme://host[:port]" of the address that answered, and its path without the query.
  const std::size_t authority_end = from.find_first_of("/?#", from_scheme.size() + 3);
  const std::string_view origin = from.substr(0, authority_end);
  std::string_view path =
      authority_end == std::string_view::npos ? std::string_view("/") : from.substr(authority_end);
  path = path.substr(0, path.find_first_of("?#"));

  std::string target;
  if (!scheme_of(location).empty()) {
    target = location;
  } else if (location.starts_with("//")) {
    target = from_scheme + ":" + std::string(location);
  } else if (location.starts_with("/")) {
    target = std::string(origin) + std::string(location);
  } else if (location.starts_with("?") || location.empty()) {
    target = std::string(origin) + std::string(path) + std::string(location);
  } else {
    const std::size_t slash = path.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view("/") : path.substr(0, slash + 1);
    target = std::string(origin) + std::string(folder) + std::string(location);
  }

  const std::string to_scheme = scheme_of(target);
  if (to_scheme != "http" && to_scheme != "https")
    return fail("Redirect to an unsupported scheme refused");
  if (from_scheme == "https" && to_scheme == "http")
    return fail("Redirect from https to http refused");
  return target;
}

}  // namespace kvarnlo
