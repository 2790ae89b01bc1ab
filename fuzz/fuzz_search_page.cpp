// Fuzz target: one search answer into job ads. Whatever the body, the reader returns; when a
// general JSON parser accepts the body, both must find the same ads (repeated keys keep their
// last value, numbers are never read).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "search/ad_language.hpp"
#include "search/json_text.hpp"
#include "search/search_ads.hpp"
#include "search/swedish_time.hpp"

namespace {

using json = nlohmann::json;
constexpr const char* PB = "https://pb.example";

void check(bool condition) {
  if (!condition) std::abort();
}

std::size_t depth_of(const json& value) {
  std::size_t deepest = 0;
  if (value.is_structured())
    for (const auto& element : value) deepest = std::max(deepest, depth_of(element));
  return value.is_structured() ? deepest + 1 : 0;
}

std::string text_at(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

/// The ad rules read off a general parser's tree.
std::unordered_map<std::string, kvarnlo::JobAdTexts> expected_ads(const json& hits) {
  std::unordered_map<std::string, kvarnlo::JobAdTexts> ads;
  for (const json& hit : hits) {
    const std::string id = text_at(hit, "id");
    if (id.empty()) continue;
    kvarnlo::JobAdTexts ad;
    ad.id = id;
    ad.headline = text_at(hit, "headline");
    const json* employer = member(hit, "employer");
    ad.employer = employer ? text_at(*employer, "name") : "";
    const json* place = member(hit, "workplace_address");
    ad.municipality = place ? text_at(*place, "municipality") : "";
    ad.city = place ? text_at(*place, "city") : "";
    ad.publication_date = text_at(hit, "publication_date");
    const std::string page = text_at(hit, "webpage_url");
    ad.url = page.starts_with("https://") ? page : kvarnlo::platsbanken_link(PB, id);
    const auto label = [&](const char* key) {
      const json* term = member(hit, key);
      return term ? text_at(*term, "label") : "";
    };
    ad.occupation = label("occupation");
    ad.occupation_field = label("occupation_field");
    ad.working_hours_type = label("working_hours_type");
    ad.employment_type = label("employment_type");
    // Only the Swedish day is kept of the deadline, and only of a well-formed one.
    const std::string deadline = text_at(hit, "application_deadline");
    ad.application_deadline =
        kvarnlo::packed_date(deadline) != 0 ? kvarnlo::swedish_date_text(deadline) : "";
    // "Needs none" only where the ad says false; the language from the headline and the text.
    const auto says_false = [&](const char* key) {
      const json* flag = member(hit, key);
      return flag && flag->is_boolean() && !flag->get<bool>();
    };
    const json* description = member(hit, "description");
    ad.facts = kvarnlo::pack_facts(
        says_false("experience_required"), says_false("driving_license_required"),
        kvarnlo::ad_language(ad.headline, description ? text_at(*description, "text") : ""));
    ads.insert_or_assign(id, ad);
  }
  return ads;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto parser = kvarnlo::make_page_parser();
  const std::string body(reinterpret_cast<const char*>(data), size);
  kvarnlo::AdMerge ads;
  const auto count = kvarnlo::merge_search_page(*parser, body, PB, ads);
  if (count) {
    check(ads.ads.size() <= *count && ads.at.size() == ads.ads.size());
    for (const kvarnlo::JobAd& ad : ads.ads) {
      check(!ad.id().empty());
      check(ad.url().starts_with("https://"));
    }
    auto sorted = kvarnlo::sorted_ads(std::move(ads));
    for (std::size_t i = 1; i < sorted.size(); ++i)
      check(sorted[i - 1].publication_date() >= sorted[i].publication_date());
  }

  // The same body through a general parser, numbers it cannot hold nulled out as the reader
  // does.
  if (body.starts_with("\xEF\xBB\xBF") || body.find('\0') != std::string::npos) {
    check(!count || body.starts_with("\xEF\xBB\xBF"));
    return 0;
  }
  std::string tamed = body;
  kvarnlo::null_out_unholdable_numbers(tamed, true);
  const json document = json::parse(tamed, nullptr, false);
  if (document.is_discarded()) {
    check(!count && count.error().not_json);
    return 0;
  }
  if (depth_of(document) > 512) return 0;
  check(count.has_value() || !count.error().not_json);
  const json* hits = member(document, "hits");
  const bool has_hits = hits && hits->is_array();
  check(count.has_value() == has_hits);
  if (!has_hits) return 0;
  check(*count == hits->size());
  kvarnlo::AdMerge again;
  kvarnlo::merge_search_page(*parser, body, PB, again);
  std::unordered_map<std::string, kvarnlo::JobAdTexts> by_id;
  for (const kvarnlo::JobAd& ad : again.ads)
    check(by_id.emplace(std::string(ad.id()), kvarnlo::texts_of(ad)).second);
  check(by_id == expected_ads(*hits));
  return 0;
}
