// The built-in catalogue: lookups, plural forms, placeholders kept, and the language switch.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

/// Restores Swedish whatever a test chose.
struct InLanguage {
  // The language is one setting for the whole process, so a test that changes it would otherwise
  // affect the ones that follow.
  explicit InLanguage(Language language) { set_language(language); }
  // Goes back to Swedish, not to the language before, so an inner guard also ends an outer one's
  // choice. As a destructor it runs even when an ASSERT leaves the test early.
  ~InLanguage() { set_language(Language::sv); }
};

// Collects the names between braces, without the braces. Being a set, it ignores order and
// repeats, so a translation may move a placeholder or use it twice.
std::set<std::string> placeholders(std::string_view text) {
  std::set<std::string> names;
  // The search goes on just after the opening brace, not after the closing one, so "{a{b}" yields
  // both "a{b" and "b".
  for (std::size_t open = text.find('{'); open != std::string_view::npos;
       open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    // With no closing brace after this point, no later opening brace can have one either: "{x} {n"
    // yields only "x".
    if (close == std::string_view::npos) break;
    names.emplace(text.substr(open + 1, close - open - 1));
  }
  return names;
}

TEST(Translate, SwedishIsTheMessageIdItselfAndEnglishComesFromTheCatalogue) {
  const char* id = "Uppdatera";
  // Both sides are char pointers, so this compares addresses, not characters; a copy of the text
  // would fail.
  EXPECT_EQ(tr(id), id);  // the very same text: Swedish costs nothing
  const InLanguage english(Language::en);
  EXPECT_STREQ(tr(id), "Refresh");
  // The record of missing texts is shared too, so it is emptied first to make the exact comparison
  // below depend on this lookup alone.
  clear_untranslated_texts();
  EXPECT_STREQ(tr("en text som inte finns"), "en text som inte finns");
  EXPECT_EQ(untranslated_texts(), std::vector<std::string>{"en text som inte finns"});
  clear_untranslated_texts();
}

TEST(Translate, KeptTextFollowsTheLanguage) {
  // The lambda makes each call run the same TR expression, so a text kept from the Swedish call
  // would show up in the English one.
  auto label = [] { return std::string(TR("Uppdatera")); };
  EXPECT_EQ(label(), "Uppdatera");
  {
    const InLanguage english(Language::en);
    EXPECT_EQ(label(), "Refresh");
    EXPECT_EQ(label(), "Refresh");
  }
  EXPECT_EQ(label(), "Uppdatera");
}

TEST(Translate, OneSwedishTextTwoEnglishOnesByContext) {
  const InLanguage english(Language::en);
  clear_untranslated_texts();
  EXPECT_STREQ(TR("Arbetsgivare"), "Employer");  // a column of the log
  EXPECT_STREQ(TRC("hidden list", "Arbetsgivare"), "Employers");
  // An unknown context does not fall back to the translation without context, "Employer": the
  // Swedish id comes back and is recorded as missing.
  EXPECT_STREQ(trc("no such sense", "Arbetsgivare"), "Arbetsgivare");
  EXPECT_EQ(untranslated_texts().size(), 1u);
  clear_untranslated_texts();
}

TEST(Translate, PluralFormsAsATable) {
  struct Row {
    Language language;
    long long n;
    const char* expected;
  };
  const Row rows[] = {
      {Language::sv, 0, "0 nya jobbannonser i dina valda kommuner"},
      {Language::sv, 1, "1 nya jobbannonser i dina valda kommuner"},
      {Language::sv, 2, "2 nya jobbannonser i dina valda kommuner"},
      {Language::en, 0, "0 new job ads in your chosen municipalities"},
      {Language::en, 1, "1 new job ad in your chosen municipalities"},
      {Language::en, 2, "2 new job ads in your chosen municipalities"},
      {Language::en, 5, "5 new job ads in your chosen municipalities"},
  };
  for (const Row& row : rows) {
    const InLanguage language(row.language);
    const std::string n = std::to_string(row.n);
    // trn only picks the form and leaves {n} in it; fill then puts in the number. Both Swedish
    // texts are the same here, which is why 1 also reads "1 nya jobbannonser".
    EXPECT_EQ(fill(trn("{n} nya jobbannonser i dina valda kommuner",
                       "{n} nya jobbannonser i dina valda kommuner", row.n),
                   {{"n", n}}),
              row.expected);
  }
  EXPECT_EQ(plural_form(Language::en, 1), 0u);
  // English looks at the whole number, so 21 takes the plural form, whereas the Russian rule below
  // gives 21 the same form as 1.
  EXPECT_EQ(plural_form(Language::en, 21), 1u);
}

// Rules of other languages, read as a catalogue's header is: every operator of gettext's C subset,
// its precedence and its grouping, and what is not in it refused.
TEST(Translate, PluralRulesOfGettextsCSubset) {
  // 103 leaves 3 after % 100 and takes form 3. 102 leaves 2, which is below both ranges, and the
  // test for n==2 looks at the whole number, so it falls through to form 5.
  const char* arabic =
      "nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 "
      "? 4 : 5;";
  // The inner parentheses matter because && binds tighter than ||. 112 ends in 2, but 112 % 100 is
  // 12, neither below 10 nor at least 20, so it takes form 2; 104 takes form 1.
  const char* polish =
      "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);";
  const char* russian =
      "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || "
      "n%100>=20) ? 1 : 2);";
  // 0 matches none of the conditions and ends in the last form, 4.
  const char* irish =
      "nplurals=5; plural=n==1 ? 0 : n==2 ? 1 : (n>2 && n<7) ? 2 :(n>6 && n<11) ? 3 : 4;";
  const char* slovenian =
      "nplurals=4; plural=(n%100==1 ? 0 : n%100==2 ? 1 : n%100==3 || n%100==4 ? 2 : 3);";
  // * and / before + and -, each grouped from the left; ! of a difference.
  const char* arithmetic = "nplurals=9; plural=(n * 3 + 1) / 4 - !(n - 1);";
  // For n = 5: 8 - 5 - 2 is 1, 5 / 2 / 2 * 2 is 2, and the sum is 3. Grouped from the right, 8 -
  // (5 - 2) would already be 5.
  const char* from_the_left = "nplurals=9; plural=8 - n - 2 + n / 2 / 2 * 2;";
  struct Case {
    const char* rule;
    std::vector<std::pair<long long, unsigned long>> forms;  // n, its form
  } cases[] = {
      {"nplurals=2; plural=(n != 1);", {{0, 1}, {1, 0}, {2, 1}, {21, 1}}},
      {"nplurals=2; plural=n>1;", {{0, 0}, {1, 0}, {2, 1}}},
      {"nplurals=1; plural=0;", {{0, 0}, {1, 0}, {7, 0}}},
      {arabic,
       {{0, 0},
        {1, 1},
        {2, 2},
        {3, 3},
        {10, 3},
        {11, 4},
        {99, 4},
        {100, 5},
        {102, 5},
        {103, 3},
        {111, 4}}},
      {polish,
       {{0, 2},
        {1, 0},
        {2, 1},
        {4, 1},
        {5, 2},
        {12, 2},
        {14, 2},
        {22, 1},
        {25, 2},
        {104, 1},
        {112, 2}}},
      {russian, {{1, 0}, {2, 1}, {5, 2}, {11, 2}, {12, 2}, {21, 0}, {22, 1}, {101, 0}, {111, 2}}},
      {irish, {{1, 0}, {2, 1}, {3, 2}, {6, 2}, {7, 3}, {10, 3}, {11, 4}, {0, 4}}},
      {slovenian, {{1, 0}, {101, 0}, {202, 1}, {303, 2}, {4, 2}, {5, 3}, {11, 3}}},
      {arithmetic, {{0, 0}, {1, 0}, {2, 1}, {5, 4}, {10, 7}}},
      {from_the_left, {{1, 5}, {4, 4}, {5, 3}}},
      {"nplurals=3; plural=!n ? 2 : n <= 2 ? 0 : n >= 5 ? 1 : 2;",
       {{0, 2}, {2, 0}, {3, 2}, {5, 1}}},
      // A form the catalogue lacks is the first one.
      {"nplurals=2; plural=n;", {{1, 1}, {2, 0}}},
  };
  for (const Case& c : cases)
    for (const auto& [n, form] : c.forms)
      EXPECT_EQ(plural_form_of_rule(c.rule, n), form) << c.rule << " n=" << n;
  // A refused rule gives no value rather than form 0, so it can't be mistaken for a valid answer.
  // The last one begins with a complete expression, n, so whatever is left over after parsing must
  // be refused as well.
  for (const char* rule :
       {"nplurals=2; plural=n %% 2;", "nplurals=2; plural=(n != 1;", "nplurals=2; plural=n ? 1;",
        "nplurals=2; plural=n = 1;", "nplurals=2; plural=n & 1;", "nplurals=2; plural=k;",
        "nplurals=2; plural=;", "nplurals=2;", "nplurals=2; plural=n 1;"})
    EXPECT_EQ(plural_form_of_rule(rule, 1), std::nullopt) << rule;
}

// Arabic's six forms: zero, one, two, a few (3-10), many (11-99), and the hundreds' own.
TEST(Translate, ArabicPluralFormsAsATable) {
  struct Row {
    long long n;
    unsigned long form;
    const char* expected;
  };
  const Row rows[] = {
      {0, 0, "0 \u0625\u0639\u0644\u0627\u0646"},
      {1, 1, "1 \u0625\u0639\u0644\u0627\u0646"},
      {2, 2, "2 \u0625\u0639\u0644\u0627\u0646\u0627\u0646"},
      {3, 3, "3 \u0625\u0639\u0644\u0627\u0646\u0627\u062a"},
      {10, 3, "10 \u0625\u0639\u0644\u0627\u0646\u0627\u062a"},
      {11, 4, "11 \u0625\u0639\u0644\u0627\u0646\u064b\u0627"},
      {99, 4, "99 \u0625\u0639\u0644\u0627\u0646\u064b\u0627"},
      {100, 5, "100 \u0625\u0639\u0644\u0627\u0646"},
      {102, 5, "102 \u0625\u0639\u0644\u0627\u0646"},
      {103, 3, "103 \u0625\u0639\u0644\u0627\u0646\u0627\u062a"},
      {111, 4, "111 \u0625\u0639\u0644\u0627\u0646\u064b\u0627"},
  };
  const InLanguage arabic(Language::ar);
  for (const Row& row : rows) {
    // The form number is checked apart from the text because forms 0, 1 and 5 share the same word
    // here, and the text alone would not reveal a mix-up between them.
    EXPECT_EQ(plural_form(Language::ar, row.n), row.form) << row.n;
    const std::string n = std::to_string(row.n);
    // The two Swedish texts only identify the entry; the count then chooses among six Arabic
    // forms.
    EXPECT_EQ(fill(trn("{n} annons", "{n} annonser", row.n), {{"n", n}}), row.expected) << row.n;
  }
}

TEST(Translate, ArabicIsReadRightToLeftAndKeepsItsCoreTerms) {
  // The direction follows from the argument, not from the language in force, which is still
  // Swedish here.
  EXPECT_EQ(text_direction(Language::sv), TextDirection::left_to_right);
  EXPECT_EQ(text_direction(Language::en), TextDirection::left_to_right);
  EXPECT_EQ(text_direction(Language::ar), TextDirection::right_to_left);
  const InLanguage arabic(Language::ar);
  const std::pair<const char*, const char*> terms[] = {
      {"Kommuner", "\u0627\u0644\u0628\u0644\u062f\u064a\u0627\u062a"},
      {"Uppdatera", "\u062a\u062d\u062f\u064a\u062b"},
      {"\u00d6ppna annons", "\u0641\u062a\u062d \u0627\u0644\u0625\u0639\u0644\u0627\u0646"},
      {"Jag har s\u00f6kt", "\u062a\u0642\u062f\u0645\u062a \u0628\u0637\u0644\u0628"},
      {"Favorit", "\u0627\u0644\u0645\u0641\u0636\u0644\u0629"},
  };
  for (const auto& [swedish, arabic_text] : terms) EXPECT_STREQ(tr(swedish), arabic_text);
  // Swedish names stay in Latin letters.
  EXPECT_NE(std::string_view(tr("Annonsen finns inte l\u00e4ngre p\u00e5 Platsbanken."))
                .find("Platsbanken"),
            std::string_view::npos);
}

TEST(Translate, EveryTranslationKeepsItsPlaceholders) {
  for (const Language language : {Language::en, Language::ar}) {
    const auto entries = catalogue_entries(language);
    // Without this an empty catalogue would pass, since the loop would check nothing.
    ASSERT_FALSE(entries.empty());
    for (const CatalogueEntry& entry : entries) {
      // For an entry with a plural, the plural id sets the expected names, and both the singular
      // id and each translated form must match it. A form for one that spells the number out and
      // drops {n} would therefore fail.
      const auto expected =
          placeholders(entry.msgid_plural.empty() ? entry.msgid : entry.msgid_plural);
      if (!entry.msgid_plural.empty()) {
        EXPECT_EQ(placeholders(entry.msgid), expected) << entry.msgid;
      }
      for (std::string_view form : entry.forms) {
        EXPECT_EQ(placeholders(form), expected) << entry.msgid << " -> " << form;
      }
    }
  }
}

// Workers make texts (errors, notices) while the user may switch: each answer is one language's.
TEST(Translate, WorkersLookUpWhileTheLanguageChanges) {
  std::atomic<bool> stop{false};
  // Workers only count wrong answers; the main thread checks the total once they have been joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&] {
      while (!stop.load()) {
        // The language may change between these two lookups, so the texts may differ from each
        // other; each is only required to be whole and in one of the two languages.
        const std::string kept = TR("Uppdatera");
        const std::string looked_up = tr("Uppdatera");
        for (const std::string& text : {kept, looked_up})
          if (text != "Uppdatera" && text != "Refresh") wrong.fetch_add(1);
      }
    });
  // Even steps choose English and odd ones Swedish, so the last step, 1999, ends in Swedish.
  for (int i = 0; i < 2000; ++i) set_language(i % 2 == 0 ? Language::en : Language::sv);
  stop = true;
  for (std::thread& t : workers) t.join();
  set_language(Language::sv);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_STREQ(TR("Uppdatera"), "Uppdatera");
}

TEST(Translate, FillReplacesOnlyKnownPlaceholders) {
  EXPECT_EQ(fill("Visar {n} av {m}", {{"n", "3"}, {"m", "10"}}), "Visar 3 av 10");
  // A name without a value and a brace that is never closed both stay in the text as written, even
  // though a value for n is given.
  EXPECT_EQ(fill("{x} {n", {{"n", "3"}}), "{x} {n");
  EXPECT_EQ(fill("{n}{n}", {{"n", "{n}"}}), "{n}{n}");  // a value is never filled again
  std::string out;
  fill_into(out, "Sökt {date}", {{"date", "2026-12-18"}});
  EXPECT_EQ(out, "Sökt 2026-12-18");
}

}  // namespace
}  // namespace kvarnlo
