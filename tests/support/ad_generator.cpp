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
// Pieces of an ad's text, as employers write them. "{yrke}" stands for the occupation,
// "{arbetsgivare}" for the employer.
const char* const INTRO[] = {
    "Vill du arbeta som {yrke} hos en arbetsgivare som sätter människor först?",
    "Nu söker vi en engagerad {yrke} som vill vara med och utveckla vår verksamhet.",
    "Är du en {yrke} som trivs med ansvar och gillar att samarbeta? Då kan det här vara "
    "jobbet för dig!",
    "Vi växer och söker därför ytterligare en {yrke} till vårt team.",
};
const char* const ABOUT[] = {
    "{arbetsgivare} är en arbetsplats med omkring 250 medarbetare och ett tydligt fokus på "
    "kvalitet.",
    "Hos oss arbetar du i ett engagerat team där vi hjälper varandra och delar med oss av "
    "kunskap.",
    "Vår verksamhet växer och vi behöver fler kollegor som vill vara med på resan.",
    "Vi arbetar aktivt med arbetsmiljö, jämställdhet och mångfald, och vi ser gärna sökande "
    "med olika bakgrund.",
    "Vi tror på korta beslutsvägar och på att ge varje medarbetare ansvar och förtroende.",
    "Lokalerna är nyrenoverade och ligger nära både kollektivtrafik och service.",
    "Under de senaste åren har vi byggt upp ett arbetssätt där kunden alltid står i centrum.",
    "Arbetet sker mestadels dagtid, men vissa kvällar och helger kan förekomma.",
    "Vi har ett nära samarbete med andra verksamheter i kommunen och i regionen.",
    "Introduktionen anpassas efter dina tidigare erfarenheter och pågår under de första "
    "veckorna.",
    "Varje medarbetare har en egen utvecklingsplan som följs upp vid medarbetarsamtalet.",
    "Vi har låg personalomsättning, och många av våra medarbetare har varit hos oss i över tio "
    "år.",
    "På arbetsplatsen finns personalrum, omklädningsrum och parkering.",
    "Vi har friskvårdstimme och gemensamma aktiviteter som pingis, fika och after work.",
    "Våra kunder finns i hela länet och uppdragen varierar i storlek och längd.",
    "Vi utbildar löpande i digitala verktyg, arbetsmiljö och säkerhet.",
};
const char* const TASKS[] = {
    "Planera och genomföra det dagliga arbetet tillsammans med dina kollegor",
    "Dokumentera enligt våra rutiner",
    "Delta i arbetsplatsträffar och utvecklingsarbete",
    "Ha kontakt med kunder, brukare och samarbetspartner",
    "Bidra till att utveckla arbetssätt och rutiner",
    "Ansvara för beställningar och materialhantering",
    "Handleda nya medarbetare och praktikanter",
    "Följa upp kvalitet och säkerhet i det dagliga arbetet",
};
const char* const REQUIREMENTS[] = {
    "Relevant utbildning för tjänsten",
    "Minst två års erfarenhet av liknande arbete",
    "Goda kunskaper i svenska, i tal och skrift",
    "B-körkort",
    "God datorvana",
    "Förmåga att arbeta både självständigt och i grupp",
};
const char* const MERITS[] = {
    "Erfarenhet från liknande verksamhet",
    "Kunskaper i engelska",
    "Truckkort (A+B)",
    "Erfarenhet av digitala journal- eller affärssystem",
    "Utbildning inom arbetsmiljö och säkerhet",
};
const char* const OFFERS[] = {
    "Kollektivavtal och tjänstepension",
    "Friskvårdsbidrag på 3 000 kronor per år",
    "Flexibel arbetstid",
    "Introduktion med en erfaren handledare",
    "Möjlighet till kompetensutveckling",
    "Personalrabatter och gemensamma aktiviteter",
};
const char* const PERSONAL[] = {
    "Som person är du noggrann, ansvarstagande och har lätt för att samarbeta.",
    "Du är lugn och trygg i dig själv och har förmåga att se helheten.",
    "Vi lägger stor vikt vid personlig lämplighet.",
    "Du är flexibel och trivs när det händer mycket omkring dig.",
    "Du tar egna initiativ och driver ditt arbete framåt.",
};
const char* const CLOSING[] = {
    "Tillträde enligt överenskommelse.",
    "Urval sker löpande, så skicka gärna din ansökan redan idag.",
    "Vi undanber oss kontakt med rekryterings- och annonsföretag.",
    "Har du frågor om tjänsten är du välkommen att kontakta rekryterande chef.",
    "Inför anställning görs en kontroll i belastningsregistret.",
    "Välkommen med din ansökan!",
};
// Lead-ins of the lists, in the order the text takes them.
struct ListPart {
  const char* lead;
  const char* const* items;
  std::size_t count;
};
const ListPart LISTS[] = {
    {"Arbetsuppgifter:", TASKS, std::size(TASKS)},
    {"Vi söker dig som har:", REQUIREMENTS, std::size(REQUIREMENTS)},
    {"Det är meriterande om du har:", MERITS, std::size(MERITS)},
    {"Vi erbjuder:", OFFERS, std::size(OFFERS)},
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

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

/// An ad's text of at least `length` bytes, written in one of the ways real ads are: lines
/// indented as pasted, lists with "*", "-" and a tab, or "•", CRLF line ends, runs of blank
/// lines; paragraphs, lead-ins and lists in the usual order, more about the employer to fill up.
std::string generated_text(const GeneratedAd& ad, std::uint64_t r, std::size_t length) {
  const int style = static_cast<int>((r >> 52) % 4);
  const std::string indent = style == 0 ? "            " : "";
  const std::string eol = style == 2 ? "\r\n" : "\n";
  const char* marker = style == 1 ? "-\t" : style == 2 ? "• " : "* ";
  std::string occupation = ad.occupation.empty() ? ad.headline : ad.occupation;
  if (!occupation.empty() && occupation[0] >= 'A' && occupation[0] <= 'Z')
    occupation[0] = static_cast<char>(occupation[0] - 'A' + 'a');
  std::uint64_t w = r;
  const auto next = [&] { return w = mix(w); };
  std::string text;
  const auto line = [&](std::string_view content) {
    if (!text.empty()) text += indent;
    text += content;
    text += eol;
  };
  // A paragraph of `sentences` from `pool`, now and then broken after a sentence.
  const auto paragraph = [&](const char* const* pool, std::size_t size, std::size_t sentences,
                             std::size_t stop_at = SIZE_MAX) {
    std::string para;
    const std::size_t first = next() % size;
    for (std::size_t i = 0; i < sentences && text.size() + para.size() < stop_at; ++i) {
      if (!para.empty()) {
        if (next() % 5 == 0) {
          line(para);
          para.clear();
        } else {
          para += ' ';
        }
      }
      para += pool[(first + i) % size];
    }
    line(para);
    // Mostly one blank line after a paragraph, sometimes two or three.
    const std::size_t blanks = next() % 6 == 0 ? 2 + next() % 2 : 1;
    for (std::size_t i = 0; i < blanks; ++i) line("");
  };
  paragraph(INTRO, std::size(INTRO), 1);
  paragraph(ABOUT, std::size(ABOUT), 3);
  for (const ListPart& list : LISTS) {
    line(list.lead);
    if (next() % 3 == 0) line("");
    const std::size_t first = next() % list.count;
    const std::size_t count = 3 + next() % (list.count - 2);
    for (std::size_t i = 0; i < count; ++i)
      line(std::string(marker) + list.items[(first + i) % list.count]);
    line("");
    if (&list == &LISTS[2]) paragraph(PERSONAL, std::size(PERSONAL), 3);
  }
  // The closing words come last, after more about the employer to fill up.
  const std::size_t closing_at = text.size();
  paragraph(CLOSING, std::size(CLOSING), 3);
  const std::string closing = text.substr(closing_at);
  text.resize(closing_at);
  // Escaped in the answer, the many line breaks weigh a byte more each than the text's length
  // counts: stop that much short, so an answer weighs what it did when its text was one run.
  const std::size_t fill_to = length - std::min(length, 125 + closing.size());
  if (text.size() < fill_to) {
    line("Om oss");
    while (text.size() < fill_to) paragraph(ABOUT, std::size(ABOUT), 4, fill_to);
  }
  text += closing;
  replace_all(text, "{yrke}", occupation);
  replace_all(text, "{arbetsgivare}", ad.employer);
  return text;
}

const char* const ENGLISH_PARAGRAPHS[] = {
    "We are looking for a {yrke} who wants to grow with us. You will join a friendly team at "
    "{arbetsgivare} and work with colleagues from all over the world.",
    "As our new colleague you will be responsible for your own tasks and you will have the "
    "support of an experienced team. The working language is English.",
    "Who are you? You are curious, reliable and you like to work with people. We think that you "
    "have a positive attitude and that you can plan your own day.",
    "What we offer: a permanent position, collective agreement, wellness allowance and the chance "
    "to learn Swedish at work if you want to.",
    "Selection and interviews are held on an ongoing basis, so do not wait to send in your "
    "application. We look forward to hearing from you!",
};

/// The same ad written in English, as employers who hire abroad do, Swedish terms left in.
std::string generated_english_text(const GeneratedAd& ad, std::uint64_t r, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; text.size() < length; ++i) {
    text += ENGLISH_PARAGRAPHS[(r + i) % std::size(ENGLISH_PARAGRAPHS)];
    text += i % 4 == 3 ? "\n\nKörkort: B. Kollektivavtal finns.\n\n" : "\n\n";
  }
  replace_all(text, "{yrke}", ad.occupation.empty() ? "colleague" : ad.occupation);
  replace_all(text, "{arbetsgivare}", ad.employer);
  return text;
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
  const std::string description = ad.in_english
                                      ? generated_english_text(ad, r, 5000 + (r >> 24) % 5000)
                                      : generated_text(ad, r, 5000 + (r >> 24) % 5000);
  if (ad.requirements_missing) {
    hit.erase("experience_required");
    hit.erase("driving_license_required");
  } else {
    hit["experience_required"] = ad.experience_required;
    hit["driving_license_required"] = ad.driving_license_required;
  }
  hit["description"]["text"] = description;
  hit["description"]["text_formatted"] = description;
  hit["employer"]["workplace"] = ad.employer;
  // How to apply, as employers write it: a web page, an e-mail address or both.
  const std::uint64_t how = (r >> 56) % 4;
  json& apply = hit["application_details"];
  apply["url"] = how == 1 ? json(nullptr) : json("https://jobb.example.com/ansok/" + ad.id);
  apply["email"] = how == 0 ? json(nullptr) : json("rekrytering@example.com");
  apply["reference"] = "2026/" + ad.id.substr(ad.id.size() - 3);
  apply["information"] = "Bifoga CV och personligt brev.";
  apply["other"] = how == 2 ? json("Intervjuer sker löpande.") : json(nullptr);
  const char* const salaries[] = {nullptr, "Individuell lönesättning.", "Enligt kollektivavtal."};
  const char* salary = salaries[(r >> 60) % 3];
  hit["salary_description"] = salary ? json(salary) : json(nullptr);
  // The fixture's requirements, relabelled to fit the job.
  const char* const skills[] = {"Kundbemötande",  "Dokumentation", "Planering",
                                "Truckkörning",   "Bokföring",     "Kassahantering",
                                "Projektledning", "Programmering"};
  json& must = hit["must_have"];
  json& nice = hit["nice_to_have"];
  must["skills"][0]["label"] = pick(skills, r >> 12);
  nice["skills"][0]["label"] = pick(skills, (r >> 12) + 1);
  must["languages"][0]["label"] = "Svenska";
  nice["languages"][0]["label"] = "Engelska";
  nice["work_experiences"][0]["label"] =
      ad.occupation_field.empty() ? "Arbete med kunder" : ad.occupation_field;
  if (ad.occupation.empty())
    must["work_experiences"] = json::array();
  else
    must["work_experiences"][0]["label"] = ad.occupation;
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
  // Drawn apart from the rest, so every other text stays as it was.
  const std::uint64_t n = mix(r ^ 0x6E6577636F6D6572ull);
  ad.experience_required = n % 3 != 0;
  ad.driving_license_required = (n >> 8) % 4 != 0;
  ad.requirements_missing = (n >> 16) % 20 == 0;
  ad.in_english = (n >> 24) % 8 == 0;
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

std::string generate_ad_answer(std::string_view municipality_id, std::size_t index) {
  return make_hit(municipality_id, index).dump();
}

std::optional<HitPick> find_generated_ad(std::string_view id) {
  // Ids are 20000000 + (hash of the municipality % 70000) * 1000 + index.
  static const std::unordered_map<std::uint64_t, std::vector<std::string>> by_block = [] {
    std::unordered_map<std::uint64_t, std::vector<std::string>> blocks;
    for (const auto& [municipality, name] : municipality_names().by_id)
      blocks[std::hash<std::string_view>{}(municipality) % 70000].push_back(municipality);
    return blocks;
  }();
  std::uint64_t number = 0;
  if (id.empty() || id.size() > 12) return std::nullopt;
  for (const char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number < 20000000) return std::nullopt;
  const auto found = by_block.find((number - 20000000) / 1000);
  if (found == by_block.end()) return std::nullopt;
  const std::size_t index = number % 1000;
  for (const std::string& municipality : found->second)
    if (index < generated_ad_count(municipality) && generated_ad(municipality, index).id == id)
      return HitPick{municipality, index};
  return std::nullopt;
}

}  // namespace kvarnlo::testing
