// Jobs a newcomer can get: the three boxes over the list, the ad's language as judged while a
// search page is read, and the terms the reading view adds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "ad_generator.hpp"
#include "app/ad_view.hpp"
#include "catalogue/text_keys.hpp"
#include "search/ad_language.hpp"
#include "search/ad_text.hpp"
#include "search/search_ads.hpp"

namespace kvarnlo {
namespace {

// Follows what an ad tells a newcomer from the search answer to the screen. Two facts about
// requirements and a language verdict share one byte: merge_search_page fills it while it reads
// JSON, pack_facts builds the same byte by hand, and the list filter reads it. One test gives
// hand-packed facts to the filter, one measures ad_language against labelled ads, and one checks
// the byte that comes out of a page. The last test covers the reading view, which takes its terms
// from an AdRecord and not from the byte.
constexpr auto SV = AdLanguage::swedish;
constexpr auto EN = AdLanguage::english;
constexpr auto UNKNOWN = AdLanguage::unknown;

// Employer, municipality, date and link are the same for each ad, so a case can tell ads apart by
// headline, city, field and facts alone.
JobAdTexts ad(std::string id, std::string headline, std::string city, std::string field,
              std::uint8_t facts) {
  JobAdTexts a{std::move(id),   std::move(headline),   "Arbetsgivare",      "Uppsala",
               std::move(city), "2026-12-16T08:00:00", "https://example/ad"};
  a.occupation_field = std::move(field);
  a.facts = facts;
  return a;
}

// Each case asks the same question four ways: the list in its default order, the list by deadline,
// the rule applied ad by ad, and the marks for watched searches. A change to one of these paths
// that misses the others fails here.
TEST(AdFilters, NewcomerBoxesTable) {
  // pack_facts takes "no experience needed", "no licence needed" and the language, in that order.
  // The cases name ads by position, one less than the id.
  const AdList ads = {
      ad("1", "Cleaner", "Uppsala", "Städ", pack_facts(true, true, EN)),
      ad("2", "Lagerarbetare", "Uppsala", "Transport", pack_facts(true, false, SV)),
      ad("3", "Driver", "Stockholm", "Transport", pack_facts(false, true, EN)),
      ad("4", "Developer", "Uppsala", "Data/IT", pack_facts(false, false, EN)),  // says nothing
      ad("5", "Städare", "Uppsala", "Städ", pack_facts(true, true, UNKNOWN)),
      ad("6", "Lärare", "Stockholm", "Pedagogik", pack_facts(true, true, SV)),
  };
  // Ticked boxes narrow each other: experience alone gives 0, 1, 4, 5, and adding English leaves
  // 0. An ad of unknown language, such as 4, is not shown under English. The ads share one date,
  // so both orders are expected to give ascending positions.
  struct Case {
    bool no_experience, no_licence, english;
    const char* city;
    const char* field;
    const char* query;
    std::vector<std::uint32_t> shown;
  } cases[] = {
      {false, false, false, "", "", "", {0, 1, 2, 3, 4, 5}},
      {true, false, false, "", "", "", {0, 1, 4, 5}},
      {false, true, false, "", "", "", {0, 2, 4, 5}},
      {false, false, true, "", "", "", {0, 2, 3}},
      {true, true, false, "", "", "", {0, 4, 5}},
      {true, false, true, "", "", "", {0}},
      {true, true, true, "", "", "", {0}},
      {false, true, true, "Stockholm", "", "", {2}},
      {true, true, false, "", "Städ", "", {0, 4}},
      {true, false, false, "", "", "lärare", {5}},
      {false, false, true, "", "", "developer", {3}},
      {true, false, true, "", "", "developer", {}},
      {true, true, true, "Stockholm", "", "", {}},
  };
  // One view serves all the cases, so each filter_ads call has to replace what the call before it
  // left in shown. The reset comes first because both the list and the watch marks work from the
  // view it fills.
  AdListView view;
  reset_ad_view(view, ads, 1);
  const IdSet favorites;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.no_experience << c.no_licence << c.english << " "
                                      << c.city << "/" << c.field << "/" << c.query);
    // The filter takes a query that is already normalized. The named string outlives the filter,
    // so it stays valid whether the filter copies it or refers to it.
    const std::string query = normalize_text(c.query);
    AdFilter filter;
    filter.normalized_query = query;
    filter.city = c.city;
    filter.occupation_field = c.field;
    filter.no_experience = c.no_experience;
    filter.no_driving_licence = c.no_licence;
    filter.in_english = c.english;
    filter_ads(view, ads, filter, favorites);
    EXPECT_EQ(view.shown, c.shown);
    // The deadline order walks the same filter.
    filter_ads(view, ads, filter, favorites, SortOrder::deadline);
    EXPECT_EQ(view.shown, c.shown);
    std::vector<std::uint32_t> by_rule, by_watch;
    for (std::uint32_t i = 0; i < ads.size(); ++i)
      if (ad_matches_filters(ads[i], filter, favorites)) by_rule.push_back(i);
    EXPECT_EQ(by_rule, c.shown);
    // Starts empty for each case, so no mark from the previous filter is carried over.
    WatchMatches matches;
    mark_matching_ads(view.index, filter, 3, matches);
    // Each element is a set of bits, one per watch. The filter was marked as number 3, so bit 3
    // (value 8) tells whether the ad matched.
    for (std::uint32_t i = 0; i < matches.size(); ++i)
      if (matches[i] & (1u << 3)) by_watch.push_back(i);
    EXPECT_EQ(by_watch, c.shown);
  }
}

TEST(AdLanguage, TableOfRealShapedAds) {
  const auto table = nlohmann::json::parse(testing::read_fixture("ad-language-table.json"));
  // A fixture cut short would make the rates below mean little, so the test stops here.
  ASSERT_GE(table.size(), 60u);
  int english = 0, called_english = 0, right_english = 0, swedish_called_english = 0;
  int unknown = 0;
  for (const auto& row : table) {
    const std::string truth = row["truth"];
    const AdLanguage verdict =
        ad_language(row["headline"].get<std::string>(), row["text"].get<std::string>());
    // A comparison adds 0 or 1, so these lines count rows.
    english += truth == "en";
    called_english += verdict == EN;
    right_english += truth == "en" && verdict == EN;
    unknown += verdict == UNKNOWN;
    if (truth == "sv") {
      EXPECT_NE(verdict, EN) << row["kind"] << ": " << row["headline"];
      swedish_called_english += verdict == EN;
    }
  }
  // Precision is printed but not checked; with no ad called English it is given as 0 instead of
  // dividing by zero.
  const double precision = called_english ? double(right_english) / called_english : 0;
  const double recall = double(right_english) / english;
  std::printf(
      "ad language on %zu ads: English precision %.3f, recall %.3f (%d of %d), "
      "%d Swedish called English, %d unknown\n",
      table.size(), precision, recall, right_english, english, swedish_called_english, unknown);
  // The two limits are uneven: not one Swedish ad may be called English, while a tenth of the
  // English ones may be missed. 18 right out of 20 gives 0.9 and still passes.
  EXPECT_EQ(swedish_called_english, 0);
  EXPECT_GE(recall, 0.9);

  // Too little to go on says nothing; the description is read only so far.
  EXPECT_EQ(ad_language("Kock", ""), UNKNOWN);
  EXPECT_EQ(ad_language("Software Engineer", ""), UNKNOWN);
  // The padding is spaces, exactly as many as the sample length, so the clearly English sentence
  // begins just past the part that is read.
  const std::string swedish_start(AD_LANGUAGE_SAMPLE, ' ');
  EXPECT_EQ(ad_language("", swedish_start + "We are looking for you and your team to join us."),
            UNKNOWN);
}

TEST(AdLanguage, FactsAreSetWhileASearchPageIsRead) {
  // Both texts are pasted into JSON unescaped, so they must not contain quotes or backslashes.
  const std::string english =
      "We are looking for a cleaner who wants to join our team. You will work in the mornings "
      "and you will get all the training you need.";
  const std::string swedish =
      "Vi söker en städare som vill arbeta hos oss. Du kommer att arbeta på morgonen och du får "
      "den utbildning som behövs.";
  struct Case {
    std::string members;
    // The whole byte is compared, so a case also proves that nothing else was set. The sense is
    // turned round: a JSON false for "required" sets the fact. In the last case the description is
    // a plain string instead of an object with a text, so it gives no language.
    std::uint8_t facts;
  } cases[] = {
      {R"("experience_required": false, "driving_license_required": false)",
       pack_facts(true, true, UNKNOWN)},
      {R"("experience_required": true, "driving_license_required": false)",
       pack_facts(false, true, UNKNOWN)},
      // Missing, null or odd: counts as asking for it.
      {R"("driving_license_required": null, "experience_required": "false")", 0},
      {R"("experience_required": 0)", 0},
      {R"("headline": "Cleaner", "description": {"text": ")" + english + "\"}",
       pack_facts(false, false, EN)},
      {R"("headline": "Städare", "description": {"text": ")" + swedish + "\"}",
       pack_facts(false, false, SV)},
      {R"("headline": "Städare", "description": ")" + english + "\"", 0},
  };
  auto parser = make_page_parser();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    // Every case uses id "1", so a fresh merge keeps its ad apart from those of earlier cases.
    AdMerge merge;
    const std::string body = R"({"hits": [{"id": "1", )" + c.members + "}]}";
    ASSERT_TRUE(merge_search_page(*parser, body, "https://pb.example", merge).has_value());
    ASSERT_EQ(merge.ads.size(), 1u);
    EXPECT_EQ(merge.ads[0].facts(), c.facts);
  }
  // What the fake service generates: some ads of each kind, as the demo shows.
  int no_experience = 0, no_licence = 0, in_english = 0;
  const std::string page = testing::generate_hits_page("HGwg_unG_TsG", 0, 100);
  AdMerge merge;
  ASSERT_TRUE(merge_search_page(*parser, page, "https://pb.example", merge).has_value());
  for (const JobAd& a : merge.ads) {
    // Comparing with zero makes each ad count once, whatever the value of the bit.
    no_experience += (a.facts() & ad_facts::NO_EXPERIENCE) != 0;
    no_licence += (a.facts() & ad_facts::NO_LICENCE) != 0;
    in_english += language_of(a.facts()) == EN;
    EXPECT_NE(language_of(a.facts()), UNKNOWN) << a.id();
  }
  // Bounds instead of exact counts let the generated ads change a little. The upper one on English
  // catches a judge that calls too many ads English.
  EXPECT_GT(no_experience, 10);
  EXPECT_GT(no_licence, 5);
  EXPECT_GT(in_english, 3);
  EXPECT_LT(in_english, 40);
}

TEST(AdTexts, TermsSayWhatANewcomerAsks) {
  AdRecord ad;
  ad.occupation = "Städare";
  struct Case {
    // Nothing means that the ad does not say. The two are worded from opposite sides: experience
    // is mentioned when it is not required, a licence when it is, so true and false together add
    // no term.
    std::optional<bool> experience, licence;
    const char* terms;
  } cases[] = {
      {std::nullopt, std::nullopt, "Städare"},
      {false, true, "Städare  •  Ingen erfarenhet krävs  •  Körkort krävs"},
      {true, false, "Städare"},
      {false, std::nullopt, "Städare  •  Ingen erfarenhet krävs"},
      {std::nullopt, true, "Städare  •  Körkort krävs"},
  };
  for (const Case& c : cases) {
    ad.experience_required = c.experience;
    ad.driving_license_required = c.licence;
    EXPECT_EQ(ad_terms_text(ad), c.terms);
  }
}

}  // namespace
}  // namespace kvarnlo
