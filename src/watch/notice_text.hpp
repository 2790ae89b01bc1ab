// The text of the notice about new ads: how many came, and which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "search/job_ad.hpp"

namespace kvarnlo {

struct NoticeText {
  std::string title;  // "Kvarnlo"
  std::string body;
};

/// One line of a notice: `text` is what may be shortened with "…", `tail` what follows it whole.
struct NoticeLine {
  std::string text;
  std::string tail;
};

/// A notice's body: `head` (left out when empty), the lines, then "… och {m} till" for the
/// `total` less those named. The lines are cut to 100 characters, then dropped from the end and
/// shortened to one common length (never under 12 UTF-16 code units) until the body is within
/// `body_limit` UTF-16 code units; the head, the tails and the rest line stay whole.
std::string notice_body(std::string_view head, std::vector<NoticeLine> lines, std::size_t total,
                        std::size_t body_limit);

/// A service's text for a notice: control characters as spaces, an invalid byte as U+FFFD,
/// white space trimmed at both ends.
std::string clean_notice_text(std::string_view text);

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
