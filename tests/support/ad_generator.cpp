// Ad generator seeded from the fixture hit; deterministic for a municipality and an index.
#include "ad_generator.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace kvarnlo::testing {
namespace {

std::uint64_t ad_random(std::string_view municipality_id, std::size_t index);

using json = nlohmann::json;

// Headline, occupation and occupation field, as the service labels them.
struct Job {
  const char* headline;
  const char* occupation;
  const char* field;
};
const Job JOBS[] = {
    {"Lärare i svenska och engelska", "Gymnasielärare", "Pedagogik"},
    {"Undersköterska till hemtjänsten", "Undersköterska, hemtjänst", "Hälso- och sjukvård"},
    {"Java-utvecklare", "Backend-utvecklare", "Data/IT"},
    {"Sjuksköterska, natt", "Sjuksköterska, grundutbildad", "Hälso- och sjukvård"},
    {"Lagerarbetare sökes till Enköping", "Lagerarbetare", "Transport"},
    {"Elektriker med B-körkort", "Installationselektriker", "Installation, drift, underhåll"},
    {"Förskollärare", "Förskollärare", "Pedagogik"},
    {"Ekonomiassistent", "Ekonomiassistent", "Administration, ekonomi, juridik"},
    {"Barnskötare till Äppelgårdens förskola", "Barnskötare", "Pedagogik"},
    {"Personlig assistent", "Personlig assistent", "Socialt arbete"},
    {"Systemutvecklare .NET", "Systemutvecklare/Programmerare", "Data/IT"},
    {"Kock till restaurang i Örebro", "Kock, à la carte", "Hotell, restaurang, storhushåll"},
    {"Busschaufför", "Bussförare/Busschaufför", "Transport"},
    {"Lärare i matematik, åk 7–9", "Grundskollärare", "Pedagogik"},
    {"Säljare — fältsälj", "Fältsäljare", "Försäljning, inköp, marknadsföring"},
    {"Städare, deltid", "Städare", "Sanering och renhållning"},
    {"Projektledare bygg", "Projektledare, bygg", "Bygg och anläggning"},
    {"Fysioterapeut", "Fysioterapeut", "Hälso- och sjukvård"},
    {"Truckförare, 2-skift", "Truckförare", "Transport"},
    {"Kundtjänstmedarbetare", "Kundtjänstmedarbetare", "Försäljning, inköp, marknadsföring"},
    {"Enhetschef inom äldreomsorgen", "Enhetschef, äldreomsorg", "Chefer och verksamhetsledare"},
    {"CNC-operatör", "CNC-operatör", "Industriell tillverkning"},
    {"Snickare till renoveringsuppdrag", "Snickare", "Bygg och anläggning"},
    {"Frisör med egen kundkrets", "Frisör", "Kropps- och skönhetsvård"},
    {"Grafisk formgivare", "Grafisk formgivare", "Kultur, media, design"},
    {"Skogsmaskinförare", "Skogsmaskinförare", "Naturbruk"},
    {"Laboratorieassistent", "Laboratorieassistent", "Naturvetenskap"},
    {"Väktare", "Väktare", "Säkerhet och bevakning"},
    {"Bagare", "Bagare", "Hantverk"},
    {"Drifttekniker", "Drifttekniker, data", "Tekniskt arbete"},
    {"Gruppbefäl", "Gruppbefäl", "Militärt arbete"},
};
const char* const WORKING_HOURS[] = {"Heltid", "Heltid", "Heltid", "Deltid", "Deltid"};
const char* const EMPLOYMENT_TYPES[] = {
    "Vanlig anställning", "Vanlig anställning",     "Vanlig anställning", "Vikariat",
    "Behovsanställning",  "Sommarjobb / feriejobb", "Arbete utomlands",   "Säsongsanställning",
};
const char* const EMPLOYERS[] = {
    "Uppsala kommun",
    "Enköpings kommun",
    "Region Stockholm",
    "Arbetsförmedlingen",
    "Åhléns AB",
    "Östgöta Bygg & Montage AB",
    "Vård i Hemmet Sverige AB",
    "Nordic IT-Konsult AB",
    "ICA Kvantum Älvsjö",
    "Skolverket",
    "Bemanningsbolaget Öst",
    "Café Ström HB",
};
// Where in the municipality: mostly its seat, sometimes spelt as real ads do, or left out.
const char* const PLACE_FORMS[] = {
    "{}", "{}", "{}", "{}", "{}", "{}", " {} ", "{},", "{} C", "",
};
const char* const WORDS[] = {
    "vi",
    "söker",
    "dig",
    "som",
    "har",
    "erfarenhet",
    "av",
    "arbete",
    "med",
    "människor",
    "och",
    "trivs",
    "i",
    "en",
    "miljö",
    "där",
    "du",
    "får",
    "ta",
    "ansvar",
    "för",
    "verksamhetens",
    "utveckling",
    "tjänsten",
    "är",
    "en",
    "tillsvidareanställning",
    "på",
    "heltid",
    "med",
    "tillträde",
    "enligt",
    "överenskommelse",
    "välkommen",
    "med",
    "din",
    "ansökan",
    "redan",
    "idag",
    "urval",
    "sker",
    "löpande",
    "kollektivavtal",
    "friskvårdsbidrag",
    "kompetens",
    "körkort",
    "svenska",
    "engelska",
    "både",
    "tal",
    "skrift",
    "€",
    "™",
    "—",
};

/// The catalogue fixture's names by municipality id, and every name in its order.
struct Names {
  std::unordered_map<std::string, std::string> by_id;
  std::vector<std::string> all;
};

const Names& municipality_names() {
  static const Names names = [] {
    Names n;
    const json doc = json::parse(read_fixture("taxonomy-municipalities.json"));
    for (const json& country : doc["data"]["concepts"])
      for (const json& region : country["narrower"])
        for (const json& m : region["narrower"]) {
          n.by_id.emplace(m["id"].get<std::string>(), m["preferred_label"].get<std::string>());
          n.all.push_back(m["preferred_label"].get<std::string>());
        }
    return n;
  }();
  return names;
}

const json& fixture_hit() {
  static const json hit = json::parse(read_fixture("jobsearch-hits-example.json"))["hits"][0];
  return hit;
}

std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

template <typename T, std::size_t N>
const char* pick(const T (&list)[N], std::uint64_t r) {
  return list[r % N];
}

std::uint64_t ad_random(std::string_view municipality_id, std::size_t index) {
  return mix(std::hash<std::string_view>{}(municipality_id) ^ (index * 0x100000001B3ull));
}

json make_hit(std::string_view municipality_id, std::size_t index,
              std::string_view publication_date = {}) {
  GeneratedAd ad = generated_ad(municipality_id, index);
  if (!publication_date.empty()) ad.publication_date = publication_date;
  const std::uint64_t r = ad_random(municipality_id, index);
  json hit = fixture_hit();
  hit["id"] = ad.id;
  hit["webpage_url"] = ad.webpage_url;
  hit["headline"] = ad.headline;
  hit["employer"]["name"] = ad.employer;
  hit["workplace_address"]["municipality"] = ad.municipality;
  hit["workplace_address"]["city"] = ad.city;
  hit["publication_date"] = ad.publication_date;
  // A hit without a value leaves the member out or null, as the service does.
  const auto label = [&](const char* key, const std::string& text, bool as_null) {
    if (!text.empty())
      hit[key]["label"] = text;
    else if (as_null)
      hit[key] = nullptr;
    else
      hit.erase(key);
  };
  label("occupation", ad.occupation, r % 2 == 0);
  label("occupation_field", ad.occupation_field, r % 2 == 1);
  label("working_hours_type", ad.working_hours_type, r % 2 == 0);
  label("employment_type", ad.employment_type, r % 2 == 1);
  if (ad.application_deadline.empty())
    hit["application_deadline"] = nullptr;
  else
    hit["application_deadline"] = ad.application_deadline;
  std::string description;
  const std::size_t length = 5000 + (r >> 24) % 5000;
  std::uint64_t w = r;
  while (description.size() < length) {
    w = mix(w);
    description += pick(WORDS, w);
    description += (w % 17 == 0) ? ".\n" : " ";
  }
  hit["description"]["text"] = description;
  hit["description"]["text_formatted"] = description;
  return hit;
}

}  // namespace

GeneratedAd generated_ad(std::string_view municipality_id, std::size_t index) {
  const std::uint64_t base = std::hash<std::string_view>{}(municipality_id);
  const std::uint64_t r = ad_random(municipality_id, index);
  GeneratedAd ad;
  const std::uint64_t id = 20000000 + (base % 70000) * 1000 + index;
  ad.id = std::to_string(id);
  ad.webpage_url = "https://arbetsformedlingen.se/platsbanken/annonser/" + ad.id;
  const Job& job = JOBS[r % std::size(JOBS)];
  ad.headline = job.headline;
  ad.employer = pick(EMPLOYERS, r >> 8);
  // A municipality the catalogue does not know still gets a real name.
  const Names& names = municipality_names();
  const auto known = names.by_id.find(std::string(municipality_id));
  ad.municipality = known != names.by_id.end() ? known->second : names.all[base % names.all.size()];
  std::string place = pick(PLACE_FORMS, r >> 16);
  if (const std::size_t at = place.find("{}"); at != std::string::npos)
    place.replace(at, 2, ad.municipality);
  ad.city = place;
  // About one hit in twelve lacks each of the terms.
  const auto unless = [&](int shift, std::string text) {
    return (r >> shift) % 12 == 0 ? std::string() : text;
  };
  ad.occupation = unless(20, job.occupation);
  ad.occupation_field = unless(24, job.field);
  ad.working_hours_type = unless(28, pick(WORKING_HOURS, r >> 32));
  ad.employment_type = unless(36, pick(EMPLOYMENT_TYPES, r >> 40));
  // Newest first, as the service sorts with "pubdate-desc": later indices are older.
  const std::size_t minutes = index * 37 + (base % 600);
  char date[32];
  std::snprintf(date, sizeof date, "2026-12-%02zuT%02zu:%02zu:%02zu",
                15 - std::min<std::size_t>(14, minutes / 1440), 23 - (minutes / 60) % 24,
                59 - minutes % 60, static_cast<std::size_t>(r % 60));
  ad.publication_date = date;
  if ((r >> 44) % 12 != 0) {
    // 1–60 days after publication, at the end of the day as the service writes it.
    const std::chrono::year_month_day published{
        std::chrono::year{2026}, std::chrono::month{12},
        std::chrono::day{static_cast<unsigned>(15 - std::min<std::size_t>(14, minutes / 1440))}};
    const std::chrono::year_month_day last{std::chrono::sys_days{published} +
                                           std::chrono::days{1 + (r >> 48) % 60}};
    char deadline[32];
    std::snprintf(deadline, sizeof deadline, "%04d-%02u-%02uT23:59:59",
                  static_cast<int>(last.year()), static_cast<unsigned>(last.month()),
                  static_cast<unsigned>(last.day()));
    ad.application_deadline = deadline;
  }
  return ad;
}

std::string fixture_dir() { return KVARNLO_FIXTURE_DIR; }

std::string read_fixture(std::string_view name) {
  std::ifstream in(fixture_dir() + "/" + std::string(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

std::size_t generated_ad_count(std::string_view municipality_id) {
  return 60 + std::hash<std::string_view>{}(municipality_id) % 391;
}

std::string generate_hits_page(std::string_view municipality_id, std::size_t first,
                               std::size_t count) {
  json page = {{"total", {{"value", count}}}, {"positions", count}, {"hits", json::array()}};
  for (std::size_t i = 0; i < count; ++i)
    page["hits"].push_back(make_hit(municipality_id, first + i));
  return page.dump();
}

std::string generate_picked_page(const std::vector<HitPick>& picks, std::size_t total) {
  json page = {{"total", {{"value", total}}}, {"positions", total}, {"hits", json::array()}};
  for (const HitPick& pick : picks)
    page["hits"].push_back(make_hit(pick.municipality, pick.index, pick.publication_date));
  return page.dump();
}

std::string generate_search_page(std::string_view municipality_id, std::size_t offset,
                                 std::size_t limit) {
  const std::size_t total = generated_ad_count(municipality_id);
  const std::size_t count = offset >= total ? 0 : std::min(limit, total - offset);
  return generate_hits_page(municipality_id, offset, count);
}

}  // namespace kvarnlo::testing
