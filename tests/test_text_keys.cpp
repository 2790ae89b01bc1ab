// Swedish sort key and text normalisation, checked against worked cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "catalogue/text_keys.hpp"

namespace kvarnlo {
namespace {

// The key trims white space at both ends (the no-break, em and ideographic spaces too),
// lower-cases, and writes å, ä, ö as "{a", "{b", "{c". '{' is the ASCII character right after 'z',
// so plain string comparison puts the three letters last, in order. É is only lower-cased: "ÉKERÖ"
// gives "éker{c".
TEST(TextKeys, SortKeyWorkedCases) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"Åre", "{are"},
      {"Älvdalen", "{blvdalen"},
      {"Örebro", "{crebro"},
      {"  Ale ", "ale"},
      {"Upplands Väsby", "upplands v{bsby"},
      {"", ""},
      {" \t\u00A0\u3000", ""},
      {"\u2003ÉKERÖ\u2029", "éker{c"},
      {"ÅÄÖ åäö", "{a{b{c {a{b{c"},
  };
  for (const auto& c : cases) EXPECT_EQ(swedish_sort_key(c.name), c.key) << c.name;
}

TEST(TextKeys, SwedishOrder) {
  std::vector<std::string> names = {"Örebro", "Ystad",          "Éstad", "Älmhult", "Upplands-Bro",
                                    "Åre",    "Upplands Väsby", "ale",   "Ale"};
  // "ale" and "Ale" have equal keys, so only a stable sort guarantees that they keep their input
  // order.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return swedish_sort_key(a) < swedish_sort_key(b);
  });
  // A space (0x20) sorts before '-' (0x2D), so "Upplands Väsby" precedes "Upplands-Bro". "Éstad"
  // comes last because é starts with a UTF-8 byte above '{'.
  const std::vector<std::string> expected = {
      "ale", "Ale", "Upplands Väsby", "Upplands-Bro", "Ystad", "Åre", "Älmhult", "Örebro", "Éstad"};
  EXPECT_EQ(names, expected);
}

// Blank runs become one space, and commas and full stops go only at the ends: "..Ab.c,," keeps its
// inner stop. The blank before a removed final mark stays, as in "Stockholm .", yet text of
// nothing but marks and blanks becomes empty.
TEST(TextKeys, NormalizeWorkedCases) {
  struct Case {
    const char* text;
    const char* normal;
  } cases[] = {
      {"   Stockholm, ", "stockholm"},
      {"Upplands\tVäsby", "upplands väsby"},
      {"Stockholm .", "stockholm "},
      {" ., ,. ", ""},
      {"ΟΔΟΣ.", "οδος"},
      {"ÖSTERSUND", "östersund"},
      {"  STOCK  ", "stock"},
      {"Stockholm-Arlanda", "stockholm-arlanda"},
      {"lärare,", "lärare"},
      {"lärare, uppsala", "lärare, uppsala"},
      {"a\u00A0\u2028b\u3000\u205Fc", "a b c"},
      {"..Ab.c,,", "ab.c"},
      {"", ""},
      {"\u00A0ÀÉ×Þ\u0085x ÿ", "àé×þ x ÿ"},           // Latin-1 blanks and capitals
      {"\u00A0ÀÉ×Þ\u0085x ÿ\u2028Ω", "àé×þ x ÿ ω"},  // the same beyond Latin-1
      {"., . ,", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_text(c.text), c.normal) << c.text;
    // The text already in the target must stay as it is, and empty input must add nothing to it.
    std::string appended = "prefix";
    append_normalized(appended, c.text);
    EXPECT_EQ(appended, "prefix" + std::string(c.normal)) << c.text;
  }
}

TEST(TextKeys, InvalidUtf8BecomesReplacementCharacter) {
  struct Case {
    std::string text;
    std::string normal;
  } cases[] = {
      {std::string("a\xFF"
                   "b"),
       "a\xEF\xBF\xBD"
       "b"},
      {std::string("\xC3"), "\xEF\xBF\xBD"},                  // truncated at the end
      {std::string("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // two lone bytes
      {std::string("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {std::string("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {std::string("\xC3\x85", 2), "\xC3\xA5"},  // valid Å still works
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_text(c.text), c.normal);
    EXPECT_FALSE(swedish_sort_key(c.text).empty());
  }
  // Trimming alone leaves an invalid byte as it is; only normalising replaces it.
  EXPECT_EQ(trim_white_space(std::string(" \xFF ")), "\xFF");
}

}  // namespace
}  // namespace kvarnlo
