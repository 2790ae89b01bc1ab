// Ad list filtering, card texts and the city list.
#include "ui/ad_view.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "catalogue/text_keys.hpp"

namespace kvarnlo {
namespace {

// Decides which ads the list shows and derives the texts it needs from them. refresh_ad_view
// normalises each ad's city and joined text when the ads change, and filter_ads then compares
// against those stored strings, so the view must first have been refreshed for the same ads.
// ad_matches_filters puts the same tests to a single ad without a view, normalising on the spot.
// Both expect a query that is already normalised, while the city filter is normalised here.
std::string joined_fields(const JobAd& ad) {
  std::string text;
  text.reserve(ad.headline.size() + ad.employer.size() + ad.city.size() + ad.municipality.size() + 3);
  text.append(ad.headline).append(" ").append(ad.employer).append(" ").append(ad.city).append(" ").append(ad.municipality);
  return text;
}

bool contains(std::string_view haystack, std::string_view needle) {
  // An empty needle matches any text; filter_ads relies on this to let ads through when there is
  // no query.
  if (needle.empty()) return true;
  return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace

bool ad_matches_filters(const JobAd& ad, std::string_view normalized_query, std::string_view city_filter,
                        bool favorites_only, const IdSet& favorites) {
  if (!city_filter.empty() && normalize_text(ad.city) != normalize_text(city_filter)) return false;
  if (favorites_only && !favorites.contains(ad.id)) return false;
  if (normalized_query.empty()) return true;
  return contains(normalize_text(joined_fields(ad)), normalized_query);
}

std::string place_line(const JobAd& ad) {
  std::string line;
  line.reserve(ad.employer.size() + ad.city.size() + ad.municipality.size() + 10);
  line.append(ad.employer).append("  \xE2\x80\xA2  ").append(ad.city).append(" / ").append(ad.municipality);
  return line;
}

std::string publication_text(std::string_view publication_date) {
  std::string text;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < publication_date.size(); ++i) {
    const auto b = static_cast<unsigned char>(publication_date[i]);
    // Count scalar values by their lead bytes; continuation bytes ride along.
    if ((b & 0xC0) != 0x80) {
      // Stops at the lead byte of the 17th character rather than after the 16th, so the 16th keeps
      // its continuation bytes. "2026-03-01T08:15:30" becomes "2026-03-01 08:15".
      if (characters == 16) break;
      ++characters;
    }
    text.push_back(b == 'T' ? ' ' : static_cast<char>(b));
  }
  return text;
}

std::vector<std::string> build_city_list(const std::vector<JobAd>& ads) {
  std::vector<std::string> list;
  std::unordered_set<std::string> keys;
  for (const JobAd& ad : ads) {
    const std::string_view city = trim_white_space(ad.city);
    if (city.empty()) continue;
    if (!keys.insert(normalize_text(city)).second) continue;
    list.emplace_back(city);
  }
  std::vector<std::pair<std::string, std::size_t>> keyed;
  keyed.reserve(list.size());
  // Each sort key is made once and paired with its index in list. Cities with equal keys keep
  // their order of first appearance through the stable sort.
  for (std::size_t i = 0; i < list.size(); ++i) keyed.emplace_back(swedish_sort_key(list[i]), i);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> sorted;
  sorted.reserve(list.size());
  for (const auto& entry : keyed) sorted.push_back(std::move(list[entry.second]));
  return sorted;
}

void refresh_ad_view(AdListView& view, const std::vector<JobAd>& ads, std::uint64_t ads_version) {
  // A view that was never filled holds UINT64_MAX as its version, so its first refresh normally
  // gets past this test.
  if (view.ads_version == ads_version && view.ads_count == ads.size()) return;
  view.ads_version = ads_version;
  view.ads_count = ads.size();
  view.normalized_city.resize(ads.size());
  view.normalized_text.resize(ads.size());
  for (std::size_t i = 0; i < ads.size(); ++i) {
    view.normalized_city[i] = normalize_text(ads[i].city);
    view.normalized_text[i] = normalize_text(joined_fields(ads[i]));
  }
  view.cities = build_city_list(ads);
  // Heights and anchor are tied to positions in the former ads, so both are forgotten.
  view.heights.assign(ads.size(), -1.0f);
  view.anchor = UINT32_MAX;
}

void filter_ads(AdListView& view, const std::vector<JobAd>& ads, std::string_view normalized_query,
                std::string_view city_filter, bool favorites_only, const IdSet& favorites) {
  view.shown.clear();
  const bool by_city = !city_filter.empty();
  const std::string city = by_city ? normalize_text(city_filter) : std::string();
  for (std::size_t i = 0; i < ads.size(); ++i) {
    // Needs one stored string per ad, as refresh_ad_view leaves them.
    if (by_city && view.normalized_city[i] != city) continue;
    if (favorites_only && !favorites.contains(ads[i].id)) continue;
    if (!contains(view.normalized_text[i], normalized_query)) continue;
    view.shown.push_back(static_cast<std::uint32_t>(i));
  }
}

}  // namespace kvarnlo
