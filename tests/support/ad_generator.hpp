// Realistic JobSearch answers made from the fixture hit: Swedish headlines with their occupations,
// employers, the municipality's real name and places in it, terms and deadlines, 5–10 KB
// descriptions, dates in the service's form.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvarnlo::testing {

/// The folder holding the project's fixture files.
std::string fixture_dir();

/// Reads a whole fixture file.
std::string read_fixture(std::string_view name);

/// The texts of one generated ad (what a JobAd record takes from its hit). The municipality is
/// the catalogue fixture's name for the id, the city a place in it; each term is sometimes empty.
struct GeneratedAd {
  std::string id, headline, employer, municipality, city, publication_date, webpage_url;
  std::string occupation, occupation_field, working_hours_type, employment_type;
  std::string application_deadline;  // the service's date-time text, or empty
  // What a newcomer looks for: a third need no experience, a quarter no driving licence, one in
  // eight is written in English; one in twenty leaves both members out.
  bool experience_required = true;
  bool driving_license_required = true;
  bool requirements_missing = false;
  bool in_english = false;
};
GeneratedAd generated_ad(std::string_view municipality_id, std::size_t index);

/// How many ads the generated service holds for a municipality (varies by id, 60–450).
std::size_t generated_ad_count(std::string_view municipality_id);

/// A "/search" answer: the hits from `offset` (at most `limit`) of the municipality's ads.
std::string generate_search_page(std::string_view municipality_id, std::size_t offset,
                                 std::size_t limit);

/// One generated hit: a municipality, an index of its ads and, when not empty, a publication date
/// in place of the generated one.
struct HitPick {
  std::string municipality;
  std::size_t index = 0;
  std::string publication_date = {};
};

/// A "/search" answer with the picked hits in the order given; "total" says `total`.
std::string generate_picked_page(const std::vector<HitPick>& picks, std::size_t total);

/// The "/ad/{id}" answer for one generated ad: its hit, as the service answers.
std::string generate_ad_answer(std::string_view municipality_id, std::size_t index);

/// The generated ad an id names, for the municipalities the catalogue fixture knows; nothing
/// for any other id.
std::optional<HitPick> find_generated_ad(std::string_view id);

/// A "/search" answer with exactly `count` generated hits for the municipality, starting at
/// `first`.
std::string generate_hits_page(std::string_view municipality_id, std::size_t first,
                               std::size_t count);

}  // namespace kvarnlo::testing
