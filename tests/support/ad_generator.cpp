// Ad generator seeded from the fixture hit; deterministic for a municipality and an index.
#include "ad_generator.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kvarnlo::testing {
namespace {

std::uint64_t ad_random(std::string_view municipality_id, std::size_t index);

using json = nlohmann::json;

const char* const HEADLINES[] = {
    "Lärare i svenska och engelska",
    "Undersköterska till hemtjänsten",
    "Java-utvecklare",
    "Sjuksköterska, natt",
    "Lagerarbetare sökes till Enköping",
    "Elektriker med B-körkort",
    "Förskollärare",
    "Ekonomiassistent",
    "Barnskötare till Äppelgårdens förskola",
    "Personlig assistent",
    "Systemutvecklare .NET",
    "Kock till restaurang i Örebro",
    "Busschaufför",
    "Lärare i matematik, åk 7–9",
    "Säljare — fältsälj",
    "Städare, deltid",
    "Projektledare bygg",
    "Fysioterapeut",
    "Truckförare, 2-skift",
    "Kundtjänstmedarbetare",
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
const char* const CITIES[] = {
    "Stockholm",
    "STOCKHOLM",
    " Stockholm ",
    "Stockholm,",
    "Stockholm-Arlanda",
    "Uppsala",
    "Enköping",
    "Upplands  Väsby",
    "Upplands Väsby",
    "Åre",
    "Älmhult",
    "Örebro",
    "Västerås",
    "Umeå",
    "Göteborg",
    "Malmö",
    "Lidingö",
    "Solna",
    "",
    "Södertälje",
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

json make_hit(std::string_view municipality_id, std::size_t index) {
  const GeneratedAd ad = generated_ad(municipality_id, index);
  const std::uint64_t r = ad_random(municipality_id, index);
  json hit = fixture_hit();
  hit["id"] = ad.id;
  hit["webpage_url"] = ad.webpage_url;
  hit["headline"] = ad.headline;
  hit["employer"]["name"] = ad.employer;
  hit["workplace_address"]["municipality"] = ad.municipality;
  hit["workplace_address"]["city"] = ad.city;
  hit["publication_date"] = ad.publication_date;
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
  ad.headline = pick(HEADLINES, r);
  ad.employer = pick(EMPLOYERS, r >> 8);
  ad.municipality = std::string("Kommun ") + std::string(municipality_id.substr(0, 4));
  ad.city = pick(CITIES, r >> 16);
  // Newest first, as the service sorts with "pubdate-desc": later indices are older.
  const std::size_t minutes = index * 37 + (base % 600);
  char date[32];
  std::snprintf(date, sizeof date, "2026-12-%02zuT%02zu:%02zu:%02zu",
                15 - std::min<std::size_t>(14, minutes / 1440), 23 - (minutes / 60) % 24,
                59 - minutes % 60, static_cast<std::size_t>(r % 60));
  ad.publication_date = date;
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

std::string generate_search_page(std::string_view municipality_id, std::size_t offset,
                                 std::size_t limit) {
  const std::size_t total = generated_ad_count(municipality_id);
  const std::size_t count = offset >= total ? 0 : std::min(limit, total - offset);
  return generate_hits_page(municipality_id, offset, count);
}

}  // namespace kvarnlo::testing
