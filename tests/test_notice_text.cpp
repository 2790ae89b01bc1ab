// The notice about new ads: its count line, the ads it names and how it is shortened to fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "texts/translate.hpp"
#include "watch/notice_text.hpp"

namespace kvarnlo {
namespace {

/// UTF-16 code units of UTF-8 text; -1 when the text is not valid UTF-8.
long utf16_units(const std::string& text) {
  long n = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return -1;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return -1;
    n += length == 4 ? 2 : 1;
    i += length;
  }
  return n;
}

std::vector<std::string> lines_of(const std::string& body) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(body.substr(start, end - start));
  lines.push_back(body.substr(start));
  return lines;
}

std::string repeat(const std::string& text, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += text;
  return out;
}

JobAdTexts ad(std::string headline, std::string employer, std::string municipality,
              std::string city) {
  static int id = 0;
  return {std::to_string(++id),
          std::move(headline),
          std::move(employer),
          std::move(municipality),
          std::move(city),
          "2026-12-17T08:00:00",
          "u"};
}

const std::string X300(300, 'x');
const std::string X65(65, 'x');

// The ads as they come from a search; places pick from them.
const AdList ADS = {
    ad("Lärare i svenska", "Umeå kommun", "Umeå", "Umeå"),  // 0
    ad("Kock", "Café Linné", "Uppsala", ""),                // 1: no city, the municipality
    ad("Snickare", "", "Kiruna", " Kiruna C "),             // 2: no employer
    ad("Lager\nmedarbetare\t", "Bygg & Co", "", ""),        // 3: no place
    ad(" \r", "", "", ""),                                  // 4: nothing at all
    ad("Sjuk\x01sköterska\x7F", "Region\u2028Norr", "Luleå",
       "\x1F"
       "by"),                                        // 5
    ad(X300, "Bemanning AB", "Malmö", "Malmö"),      // 6
    ad(X300, "", "", ""),                            // 7
    ad(repeat("å", 64) + "😀" + X300, "", "", ""),    // 8
    ad("Städare", "Rent & Fint", "Gävle", "Gävle"),  // 9
    ad(repeat("😀", 20), "", "", ""),                 // 10
    ad("Vd", "", "", ""),                            // 11
    // 12: C1 controls (U+0080, U+0085 NEL, U+009F), which some systems break lines at
    ad("Bagare\xC2\x85natt",
       "Mj\xC3\xB6l\xC2\x80"
       "AB",
       "Kalix",
       "\xC2\x9F"
       "Kalix"),
};

TEST(NoticeText, Table) {
  const std::string COUNT7 = "7 nya jobbannonser i dina valda kommuner";
  struct Case {
    const char* name;
    std::vector<std::uint32_t> places;
    bool watched;
    std::size_t limit;
    std::string body;
  } cases[] = {
      {"none", {}, false, 255, ""},
      {"one",
       {0},
       false,
       255,
       "1 nya jobbannonser i dina valda kommuner\nLärare i svenska – Umeå kommun, Umeå"},
      {"one watched",
       {0},
       true,
       255,
       "1 nya jobbannonser som matchar dina bevakningar\nLärare i svenska – Umeå kommun, Umeå"},
      {"lines shorter than any cut",
       {11, 4},
       false,
       255,
       "2 nya jobbannonser i dina valda kommuner\nVd\nAnnons"},
      {"three, parts missing",
       {1, 2, 3},
       false,
       255,
       "3 nya jobbannonser i dina valda kommuner\nKock – Café Linné, Uppsala\n"
       "Snickare, Kiruna C\nLager medarbetare – Bygg & Co"},
      {"three watched, control characters",
       {4, 5, 9},
       true,
       255,
       "3 nya jobbannonser som matchar dina bevakningar\nAnnons\n"
       "Sjuk sköterska – Region Norr, by\nStädare – Rent & Fint, Gävle"},
      {"C1 control characters",
       {12},
       false,
       255,
       "1 nya jobbannonser i dina valda kommuner\nBagare natt – Mjöl AB, Kalix"},
      {"seven",
       {0, 1, 2, 3, 4, 5, 9},
       false,
       255,
       COUNT7 + "\nLärare i svenska – Umeå kommun, Umeå\nKock – Café Linné, Uppsala\n"
                "Snickare, Kiruna C\n… och 4 till"},
      {"seven watched",
       {9, 0, 1, 2, 3, 4, 5},
       true,
       255,
       "7 nya jobbannonser som matchar dina bevakningar\nStädare – Rent & Fint, Gävle\n"
       "Lärare i svenska – Umeå kommun, Umeå\nKock – Café Linné, Uppsala\n… och 4 till"},
      // A line over 100 characters is cut there, whatever room the body has.
      {"long headline",
       {6, 0, 1, 2, 3, 4, 5},
       false,
       1000,
       COUNT7 + "\n" + std::string(99, 'x') +
           "…\nLärare i svenska – Umeå kommun, Umeå\n"
           "Kock – Café Linné, Uppsala\n… och 4 till"},
      // 56 units of fixed lines leave 199 for three lines of 100: each is cut to 66 units.
      {"three long headlines",
       {6, 7, 6, 0, 1, 2, 3},
       false,
       255,
       COUNT7 + "\n" + X65 + "…\n" + X65 + "…\n" + X65 + "…\n… och 4 till"},
      // The cut falls inside the emoji (two units): it goes whole, the line ends a unit short.
      {"emoji at the cut",
       {8, 7, 6, 0, 1, 2, 3},
       false,
       255,
       COUNT7 + "\n" + repeat("å", 64) + "…\n" + X65 + "…\n" + X65 + "…\n… och 4 till"},
      // Each emoji takes two of the 29 units left after the count line.
      {"emoji count two",
       {10},
       false,
       70,
       "1 nya jobbannonser i dina valda kommuner\n" + repeat("😀", 14) + "…"},
      // The shorter line stays whole; the longer ones share what is left.
      {"longest cut first",
       {7, 1, 6},
       false,
       125,
       "3 nya jobbannonser i dina valda kommuner\n" + std::string(27, 'x') +
           "…\n"
           "Kock – Café Linné, Uppsala\n" +
           std::string(27, 'x') + "…"},
      // Three lines of at least 12 units do not fit in 60: fewer ads are named, then none.
      {"lines dropped",
       {0, 1, 2},
       false,
       60,
       "3 nya jobbannonser i dina valda kommuner\n… och 3 till"},
      {"one line kept",
       {0, 1, 2},
       false,
       70,
       "3 nya jobbannonser i dina valda kommuner\nLärare i svensk…\n… och 2 till"},
      {"lines dropped, more than three",
       {6, 0, 1, 2, 3},
       false,
       70,
       "5 nya jobbannonser i dina valda kommuner\n" + std::string(15, 'x') + "…\n… och 4 till"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NoticeText notice = new_ads_notice(ADS, c.places, c.watched, c.limit);
    EXPECT_EQ(notice.title, "Kvarnlo");
    EXPECT_EQ(notice.body, c.body);
    const long units = utf16_units(notice.body);
    EXPECT_GE(units, 0) << "not valid UTF-8";
    EXPECT_LE(units, static_cast<long>(c.limit));
    for (const std::string& line : lines_of(notice.body)) EXPECT_LE(utf16_units(line), 100);
  }
}

// The notice in English: the count line by the catalogue's plural rule, for the chosen
// municipalities and for watched searches, and the rest line; Swedish keeps "nya jobbannonser"
// for one.
TEST(NoticeText, CountAndRestLinesFollowTheLanguage) {
  struct Case {
    Language language;
    std::size_t n;
    bool watched;
    const char* body;
  };
  const AdList ads = {ad("", "Acme", "Umeå", ""), ad("Kock", "", "Umeå", "Holmsund"),
                      ad("Lärare", "Skolan", "", ""), ad("Fyra", "E", "", ""),
                      ad("Fem", "E", "", "")};
  const std::vector<Case> cases = {
      {Language::en, 0, false, ""},
      {Language::en, 1, false,
       "1 new job ad in your chosen municipalities\nAd \xE2\x80\x93 Acme, Umeå"},
      {Language::en, 2, false,
       "2 new job ads in your chosen municipalities\nAd \xE2\x80\x93 Acme, Umeå\nKock, Holmsund"},
      {Language::en, 5, false,
       "5 new job ads in your chosen municipalities\nAd \xE2\x80\x93 Acme, Umeå\nKock, Holmsund\n"
       "Lärare \xE2\x80\x93 Skolan\n\xE2\x80\xA6 and 2 more"},
      {Language::en, 0, true, ""},
      {Language::en, 1, true,
       "1 new job ad matching your watched searches\nAd \xE2\x80\x93 Acme, Umeå"},
      {Language::en, 2, true,
       "2 new job ads matching your watched searches\nAd \xE2\x80\x93 Acme, Umeå\nKock, Holmsund"},
      {Language::en, 5, true,
       "5 new job ads matching your watched searches\nAd \xE2\x80\x93 Acme, Umeå\nKock, Holmsund\n"
       "Lärare \xE2\x80\x93 Skolan\n\xE2\x80\xA6 and 2 more"},
      {Language::sv, 1, false,
       "1 nya jobbannonser i dina valda kommuner\nAnnons \xE2\x80\x93 Acme, Umeå"},
      {Language::sv, 5, true,
       "5 nya jobbannonser som matchar dina bevakningar\nAnnons \xE2\x80\x93 Acme, Umeå\n"
       "Kock, Holmsund\nLärare \xE2\x80\x93 Skolan\n\xE2\x80\xA6 och 2 till"},
  };
  clear_untranslated_texts();
  for (const Case& c : cases) {
    set_language(c.language);
    std::vector<std::uint32_t> places;
    for (std::uint32_t i = 0; i < c.n; ++i) places.push_back(i);
    const NoticeText notice = new_ads_notice(ads, places, c.watched, 1000);
    set_language(Language::sv);
    EXPECT_EQ(notice.title, "Kvarnlo");
    EXPECT_EQ(notice.body, c.body) << c.n << (c.watched ? " watched" : "");
  }
  EXPECT_EQ(untranslated_texts(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kvarnlo
