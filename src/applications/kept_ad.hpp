// A kept copy of an ad, proof of what was applied for after the ad is gone: the record, and its
// file's text form (ads/{id}.json in the folder of the applications file).
//
// The file, written whole and read strictly:
//   {
//     "kept": "2026-12-16",
//     "gone": false,
//     "ad": {...}
//   }
// "kept" is the Swedish day the answer was fetched, "gone" whether the service has answered 404
// since, "ad" the service's answer itself, byte for byte (without blanks around it), so that the
// proof is what the service sent, not a rewrite of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "result.hpp"
#include "search/ad_record.hpp"

namespace kvarnlo {

/// The folder of kept copies, beside the applications file.
constexpr const char* KEPT_ADS_FOLDER = "ads";
/// At most this many copies are kept.
constexpr std::size_t KEPT_AD_LIMIT = 25000;
/// A kept copy's file is never larger: the answer and room for the other members.
constexpr std::size_t KEPT_AD_FILE_LIMIT = AD_ANSWER_LIMIT + 256;

/// One kept copy.
struct KeptAd {
  FetchedAd ad;       // the record, and the answer as the service sent it
  std::string kept;   // "YYYY-MM-DD": the Swedish day the answer was fetched
  bool gone = false;  // the service has answered 404 since

  bool operator==(const KeptAd&) const = default;
};

/// "{id}.json" for a plain id (is_plain_ad_id), else empty: no other id ever names a file.
std::string kept_ad_file_name(std::string_view id);

/// The copy's file text. Fails, with the Swedish reason, when the reader would reject the text:
/// an id that is not plain, a date that is not a calendar day, an answer that read_ad refuses
/// for that id, or one over AD_ANSWER_LIMIT.
Result<std::string> kept_ad_to_json(const KeptAd& kept);

/// Reads a copy's file strictly (the rules of the program's other files: each member exactly
/// once, unknown members checked as JSON and skipped): a calendar date, an answer that read_ad
/// accepts for `id`, at most KEPT_AD_FILE_LIMIT bytes. Any other text fails with the reason why.
Result<KeptAd> kept_ad_from_json(std::string_view text, std::string_view id);

}  // namespace kvarnlo
