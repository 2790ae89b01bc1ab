// The text of the notice about new ads: how many came, and which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "search/job_ad.hpp"

namespace kvarnlo {

struct NoticeText {
  std::string title;  // "Kvarnlo"
  std::string body;
};

/// At most this many ads are named in a notice.
constexpr std::size_t NOTICE_AD_LINES = 3;

/// The notice for the new ads at `places` in `ads` (newest first): the count line ("{n} nya
/// jobbannonser i dina valda kommuner", or "… som matchar dina bevakningar" with `watched`), then
/// up to three lines "{headline} – {employer}, {place}" (a missing part left out with its
/// separator; the place is the city, else the municipality), then "… och {m} till" for the rest.
/// Control characters in the ads' texts become spaces. The body never exceeds `body_limit`
/// UTF-16 code units: the ad lines are shortened with "…" (never inside a character) so that the
/// count line and the "och {m} till" line always stay whole.
NoticeText new_ads_notice(const AdList& ads, std::span<const std::uint32_t> places, bool watched,
                          std::size_t body_limit);

}  // namespace kvarnlo
