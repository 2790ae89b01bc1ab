// Lower-casing checked against ICU as the reference (ICU is only at hand on Linux).
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "catalogue/text_keys.hpp"

namespace kvarnlo {
namespace {

std::string icu_lower(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// Full lower-casing must agree with ICU's root locale, multi-character and context rules included.
TEST(TextKeys, LowerCasingMatchesIcu) {
  const char* texts[] = {
      "İSTANBUL",  "ΟΔΟΣ",           "ΣΑΣ ΣΑΣ.",      "Σ", "ΑΣ'Σ",  "ΑΣ\u0301",
      "Σ.Α",       "ÅÄÖÉÜØÆ",        "ǅ Ǆ",           "ẞ", "Ω K Å", "Ⅻ Ⓐ",
      "ΌΣΟΣ ΌΣΟΣ", "Mixed ÅSA-Lisa", "\u0130i\u0307",
  };
  for (const char* text : texts) {
    EXPECT_EQ(to_lower_full(text), icu_lower(text)) << text;
    // normalize_text lower-cases the same way (these texts have no white space runs or end marks).
    if (!std::string_view(text).ends_with(".")) {
      EXPECT_EQ(normalize_text(text), icu_lower(text)) << text;
    }
  }
}

}  // namespace
}  // namespace kvarnlo
