// The ad answer's reader, with simdjson as the search pages are read.
#include "search/ad_record.hpp"

#include <simdjson.h>

#include <algorithm>
#include <optional>

#include "search/ad_language.hpp"
#include "search/json_text.hpp"
#include "search/swedish_time.hpp"

namespace kvarnlo {

namespace {

using Member = std::optional<simdjson::dom::element>;

/// The last member named `key` of an object, or nothing (also when `value` is not an object):
/// a repeated key keeps its last value, as in the search.
Member last_member(const Member& value, std::string_view key) {
  simdjson::dom::object object;
  if (!value || value->get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  Member found;
  for (const simdjson::dom::key_value_pair field : object)
    if (field.key == key) found = field.value;
  return found;
}

/// A string member's text; empty for a missing member, null or any other type.
std::string text_of(const Member& value) {
  std::string_view text;
  if (!value || value->get_string().get(text) != simdjson::SUCCESS) return {};
  return std::string(text);
}

std::string label_of(const Member& value) { return text_of(last_member(value, "label")); }

/// The non-empty labels of a list of concepts, in order.
std::vector<std::string> labels_of(const Member& list) {
  std::vector<std::string> labels;
  simdjson::dom::array items;
  if (!list || list->get_array().get(items) != simdjson::SUCCESS) return labels;
  for (const simdjson::dom::element item : items)
    if (std::string label = label_of(item); !label.empty()) labels.push_back(std::move(label));
  return labels;
}

/// True or false, or nothing for a missing member, null or any other type.
std::optional<bool> flag_of(const Member& value) {
  bool flag = false;
  if (!value || value->get_bool().get(flag) != simdjson::SUCCESS) return std::nullopt;
  return flag;
}

AdQualifications qualifications_of(const Member& value) {
  return {labels_of(last_member(value, "skills")), labels_of(last_member(value, "languages")),
          labels_of(last_member(value, "work_experiences"))};
}

void read_members(simdjson::dom::object object, AdRecord& ad) {
  Member headline, employer, place, occupation, occupation_field, hours, employment, duration,
      published, deadline, salary, salary_type, description, must_have, nice_to_have, application,
      webpage, removed, experience, licence;
  struct Known {
    std::string_view key;
    Member* value;
  };
  const Known known[] = {{"headline", &headline},
                         {"employer", &employer},
                         {"workplace_address", &place},
                         {"occupation", &occupation},
                         {"occupation_field", &occupation_field},
                         {"working_hours_type", &hours},
                         {"employment_type", &employment},
                         {"duration", &duration},
                         {"publication_date", &published},
                         {"application_deadline", &deadline},
                         {"salary_description", &salary},
                         {"salary_type", &salary_type},
                         {"description", &description},
                         {"must_have", &must_have},
                         {"nice_to_have", &nice_to_have},
                         {"application_details", &application},
                         {"webpage_url", &webpage},
                         {"removed", &removed},
                         {"experience_required", &experience},
                         {"driving_license_required", &licence}};
  for (const simdjson::dom::key_value_pair field : object)
    for (const Known& k : known)
      if (field.key == k.key) *k.value = field.value;

  ad.headline = text_of(headline);
  ad.employer = text_of(last_member(employer, "name"));
  ad.workplace = text_of(last_member(employer, "workplace"));
  ad.municipality = text_of(last_member(place, "municipality"));
  ad.city = text_of(last_member(place, "city"));
  ad.occupation = label_of(occupation);
  ad.occupation_field = label_of(occupation_field);
  ad.working_hours_type = label_of(hours);
  ad.employment_type = label_of(employment);
  ad.duration = label_of(duration);
  ad.publication_date = text_of(published);
  ad.application_deadline = text_of(deadline);
  ad.salary_description = text_of(salary);
  ad.salary_type = label_of(salary_type);
  ad.text = text_of(last_member(description, "text"));
  ad.conditions = text_of(last_member(description, "conditions"));
  ad.must_have = qualifications_of(must_have);
  ad.nice_to_have = qualifications_of(nice_to_have);
  ad.application = {
      text_of(last_member(application, "url")), text_of(last_member(application, "email")),
      text_of(last_member(application, "reference")),
      text_of(last_member(application, "information")), text_of(last_member(application, "other"))};
  ad.webpage_url = text_of(webpage);
  ad.experience_required = flag_of(experience);
  ad.driving_license_required = flag_of(licence);
  bool gone = false;
  ad.removed = removed && removed->get_bool().get(gone) == simdjson::SUCCESS && gone;
}

}  // namespace

Result<AdRecord> read_ad(std::string_view answer, std::string_view id) {
  const auto not_an_ad = [] { return fail(tr(NOT_AN_AD_TEXT)); };
  if (id.empty() || answer.size() > AD_ANSWER_LIMIT) return not_an_ad();
  // An object and nothing else: a byte-order mark or another value up front is no ad.
  const std::size_t first = answer.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || answer[first] != '{') return not_an_ad();
  if (find_nul_byte(answer) != std::string_view::npos) return not_an_ad();

  simdjson::dom::parser parser;
  if (parser.allocate(std::max<std::size_t>(answer.size(), 4096), AD_MAX_DEPTH) !=
      simdjson::SUCCESS)
    return not_an_ad();
  simdjson::dom::element document;
  auto error = parser.parse(answer.data(), answer.size(), true).get(document);
  std::string tamed;
  if (error == simdjson::NUMBER_ERROR) {
    // A number too large for the parser is no reason to refuse an ad: none is read.
    tamed.assign(answer);
    if (null_out_unholdable_numbers(tamed, true)) error = parser.parse(tamed).get(document);
  }
  simdjson::dom::object object;
  if (error != simdjson::SUCCESS || document.get_object().get(object) != simdjson::SUCCESS)
    return not_an_ad();

  AdRecord ad;
  ad.id = text_of(last_member(document, "id"));
  if (ad.id != id) return not_an_ad();
  read_members(object, ad);
  return ad;
}

bool is_plain_ad_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '_';
  });
}

JobAdTexts job_ad_texts(const AdRecord& ad, std::string_view platsbanken_url) {
  JobAdTexts texts;
  texts.id = ad.id;
  texts.headline = ad.headline;
  texts.employer = ad.employer;
  texts.municipality = ad.municipality;
  texts.city = ad.city;
  texts.publication_date = ad.publication_date;
  texts.url = ad.webpage_url.starts_with("https://") ? ad.webpage_url
                                                     : platsbanken_link(platsbanken_url, ad.id);
  texts.occupation = ad.occupation;
  texts.occupation_field = ad.occupation_field;
  texts.working_hours_type = ad.working_hours_type;
  texts.employment_type = ad.employment_type;
  // The list keeps the deadline's Swedish date only: the day a time with a zone falls on in
  // Sweden, as the reading view and the kept copy show it.
  if (packed_date(ad.application_deadline) != 0)
    texts.application_deadline = swedish_date_text(ad.application_deadline);
  texts.facts = pack_facts(ad.experience_required == false, ad.driving_license_required == false,
                           ad_language(ad.headline, ad.text));
  return texts;
}

}  // namespace kvarnlo
