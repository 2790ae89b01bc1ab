// One whole ad as the service's ad answer gives it (what the reading view shows and a kept copy
// proves), and the strict reader of that answer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "search/job_ad.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {

/// The largest ad answer read (and kept): real ones are 5–30 KB.
constexpr std::size_t AD_ANSWER_LIMIT = 2u << 20;
/// The deepest nesting of arrays and objects an ad answer may have (a real one has four).
constexpr std::size_t AD_MAX_DEPTH = 64;

/// What every answer that is not the ad asked for fails with (translated).
constexpr const char* NOT_AN_AD_TEXT = N_("Platsbanken svarade med något som inte är en annons.");

/// Skills, languages and experience an ad asks for (or counts as merits): their labels, in the
/// answer's order.
struct AdQualifications {
  std::vector<std::string> skills;
  std::vector<std::string> languages;
  std::vector<std::string> work_experiences;

  bool empty() const { return skills.empty() && languages.empty() && work_experiences.empty(); }
  bool operator==(const AdQualifications&) const = default;
};

/// How to apply, as the employer wrote it.
struct AdApplicationDetails {
  std::string url;  // the employer's application page, any scheme: checked where it is opened
  std::string email;
  std::string reference;
  std::string information;  // free text, may hold line breaks
  std::string other;        // free text, may hold line breaks

  bool operator==(const AdApplicationDetails&) const = default;
};

/// One ad in full. Texts are the service's own (empty where the answer has none, or has null or
/// another type); line breaks and control characters are left in, for ad_text_blocks to handle.
struct AdRecord {
  std::string id;  // never empty
  std::string headline;
  std::string employer;   // employer.name
  std::string workplace;  // employer.workplace: may differ from the employer's name
  std::string municipality;
  std::string city;
  // The terms, by their labels.
  std::string occupation;
  std::string occupation_field;
  std::string working_hours_type;
  std::string employment_type;
  std::string duration;
  std::string publication_date;      // the service's date-time text
  std::string application_deadline;  // the service's date-time text, or empty
  std::string salary_description;
  std::string salary_type;  // its label
  std::string text;         // description.text
  std::string conditions;   // description.conditions
  AdQualifications must_have;
  AdQualifications nice_to_have;
  AdApplicationDetails application;
  std::string webpage_url;
  // What the ad says it asks for; nothing where it does not say (a missing member or null).
  std::optional<bool> experience_required;
  std::optional<bool> driving_license_required;
  bool removed = false;  // the service still answers for an ad it took down, saying so here

  bool operator==(const AdRecord&) const = default;
};

/// An ad as fetched: the record, and the answer exactly as the service sent it (kept on disk as
/// proof).
struct FetchedAd {
  AdRecord record;
  std::string answer;

  bool operator==(const FetchedAd&) const = default;
};

/// Reads an ad answer strictly: one JSON object of at most AD_ANSWER_LIMIT bytes whose `id` is
/// the string `id`. Any other answer fails with NOT_AN_AD_TEXT; missing and null members do not.
Result<AdRecord> read_ad(std::string_view answer, std::string_view id);

/// True for an id that may name an ad in a request and a file: 1–64 ASCII letters, digits, '-'
/// and '_' (the service's ids are digits), so it is its own percent-encoding and path segment.
bool is_plain_ad_id(std::string_view id);

/// What the ad list would hold for this ad: the card's texts, the address of the ad's page
/// (webpage_url when it is https, else the Platsbanken page built from `platsbanken_url`), and
/// its facts (its language judged by ad_language).
JobAdTexts job_ad_texts(const AdRecord& ad, std::string_view platsbanken_url);

}  // namespace kvarnlo
