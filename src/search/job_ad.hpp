// One job ad: the program's whole picture of an ad, as seven texts taken from one search hit.
#pragma once

#include <string>
#include <string_view>

namespace kvarnlo {

struct JobAd {
  std::string id;  // never empty
  std::string headline;
  std::string employer;
  std::string municipality;
  std::string city;
  std::string publication_date;  // the service's text; text order is time order
  std::string url;

  bool operator==(const JobAd&) const = default;
};

/// The Platsbanken page of an ad: base + "/platsbanken/annonser/" + id, the id unencoded.
std::string platsbanken_link(std::string_view platsbanken_url, std::string_view id);

}  // namespace kvarnlo
