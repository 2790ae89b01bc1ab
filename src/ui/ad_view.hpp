// What the ad list and the side panel derive from the ads: filters, card texts, the city list,
// and the derived data kept between frames for speed (rebuilt whenever the ads change).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/job_ad.hpp"
#include "settings/settings.hpp"

namespace kvarnlo {

/// Whether an ad passes the city filter, the favourites switch and the (normalised) query.
bool ad_matches_filters(const JobAd& ad, std::string_view normalized_query, std::string_view city_filter,
                        bool favorites_only, const IdSet& favorites);

/// "{employer}  •  {city} / {municipality}".
std::string place_line(const JobAd& ad);

/// The publication date with every T made a blank, cut to 16 characters (not bytes).
std::string publication_text(std::string_view publication_date);

/// Trimmed cities of the ads, one per normalised form (first spelling kept), in Swedish order.
std::vector<std::string> build_city_list(const std::vector<JobAd>& ads);

/// Derived data of the ad list. Everything here follows from `ads` (and the list width) and is
/// rebuilt when `ads_version` or the width changes; the shown list itself is filtered every frame.
struct AdListView {
  std::uint64_t ads_version = UINT64_MAX;
  std::size_t ads_count = 0;
  std::vector<std::string> normalized_city;  // per ad
  std::vector<std::string> normalized_text;  // per ad: headline, employer, city, municipality joined
  std::vector<std::string> cities;           // the side panel's city list

  // Card heights at `width`, measured when a card is drawn; negative means not measured yet.
  float width = -1.0f;
  std::vector<float> heights;
  float estimated_height = 0.0f;

  // Per frame: indices into `ads` of the shown list, and the top of each card in the list.
  std::vector<std::uint32_t> shown;
  std::vector<float> tops;

  // The card at the top of the view last frame and where it stood, to keep the view steady
  // when heights above it are measured or change.
  std::uint32_t anchor = UINT32_MAX;
  float anchor_top = 0.0f;
};

/// Rebuilds the derived texts and the city list when the ads have changed.
void refresh_ad_view(AdListView& view, const std::vector<JobAd>& ads, std::uint64_t ads_version);

/// Fills view.shown with the indices of the ads that pass the filters, in the order of `ads`.
void filter_ads(AdListView& view, const std::vector<JobAd>& ads, std::string_view normalized_query,
                std::string_view city_filter, bool favorites_only, const IdSet& favorites);

}  // namespace kvarnlo
