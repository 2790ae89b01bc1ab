// Job ad helpers that need no JSON.
#include "search/job_ad.hpp"

namespace kvarnlo {

std::string platsbanken_link(std::string_view platsbanken_url, std::string_view id) {
  std::string url;
  url.reserve(platsbanken_url.size() + 22 + id.size());
  url.append(platsbanken_url).append("/platsbanken/annonser/").append(id);
  return url;
}

}  // namespace kvarnlo
