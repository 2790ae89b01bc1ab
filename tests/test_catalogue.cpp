// Municipality catalogue: the request, the answer checks and the order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "ad_generator.hpp"
#include "catalogue/municipalities.hpp"
#include "fake_service.hpp"
#include "search/search_ads.hpp"

namespace kvarnlo {
namespace {

using json = nlohmann::json;
using testing::FakeResponse;
using testing::FakeService;
using testing::RecordedRequest;

std::string answer_with(std::size_t count, const std::string& extra_region = "") {
  json regions = json::array();
  json region = {{"narrower", json::array()}};
  for (std::size_t i = 0; i < count; ++i)
    region["narrower"].push_back({{"id", "id" + std::to_string(i)},
                                  {"preferred_label", "Namn " + std::to_string(1000 + i)}});
  regions.push_back(region);
  std::string text = json{{"data", {{"concepts", {{{"narrower", regions}}}}}}}.dump();
  if (!extra_region.empty()) text.insert(text.find("\"narrower\":[") + 12, extra_region + ",");
  return text;
}

TEST(Catalogue, RequestAndRealFixture) {
  FakeService service;
  auto list = fetch_municipalities(service.url());
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ(list->size(), 290u);
  EXPECT_EQ(list->front().name, "Ale");
  EXPECT_EQ(list->back().name, "Övertorneå");
  // a–z first, then Å, Ä and Ö in that order.
  auto first_with = [&](const char* prefix) {
    return std::find_if(list->begin(), list->end(),
                        [&](const Municipality& m) { return m.name.starts_with(prefix); }) -
           list->begin();
  };
  EXPECT_EQ(list->at(first_with("Å") - 1).name, "Ystad");
  EXPECT_LT(first_with("Å"), first_with("Ä"));
  EXPECT_LT(first_with("Ä"), first_with("Ö"));
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/taxonomy/graphql");
  EXPECT_EQ(requests[0].query,
            "query=query+%7B+concepts%28id%3A+%22i46j_HmG_v64%22%29+%7B+narrower%28type%3A+%"
            "22region%22%29+%7B+"
            "narrower%28type%3A+%22municipality%22%29+%7B+id+preferred_label+%7D+%7D+%7D+%7D");
  EXPECT_EQ(std::string(MUNICIPALITY_QUERY).size(), 125u);
  const auto agent = requests[0].headers.find("User-Agent");
  ASSERT_NE(agent, requests[0].headers.end());
  EXPECT_EQ(agent->second, "Kvarnlo/1.0");
}

TEST(Catalogue, AnswerChecks) {
  struct Case {
    std::string body;
    std::string error;  // empty: success
  } cases[] = {
      {R"({"errors": null, "data": {}})", "Taxonomy API: null"},
      {R"({"errors": [{"message": "bad", "extensions": {}}]})",
       R"(Taxonomy API: [{"extensions":{},"message":"bad"}])"},
      {R"({"errors": {"b": 1, "a": 2, "b": 3}})", R"(Taxonomy API: {"a":2,"b":3})"},
      {R"({"data": {"concepts": []}})", "Kommunlistan var ofullständig (0 kommuner). Försök igen."},
      {R"({"data": null})", "Kommunlistan var ofullständig (0 kommuner). Försök igen."},
      {answer_with(279), "Kommunlistan var ofullständig (279 kommuner). Försök igen."},
      {answer_with(280), ""},
      {answer_with(
           279,
           R"({"narrower": null}, {"x": 1}, 5, {"narrower": [{"id": 5, "preferred_label": "X"}, {"id": "q"}, {"id": "id3", "preferred_label": "Namn 1003"}, {"id": "new", "preferred_label": "Zeta"}]})"),
       ""},
  };
  for (const auto& c : cases) {
    auto list = municipalities_from_answer(c.body);
    if (c.error.empty()) {
      ASSERT_TRUE(list.has_value()) << c.body.substr(0, 200);
      EXPECT_GE(list->size(), 280u);
    } else {
      ASSERT_FALSE(list.has_value()) << c.body.substr(0, 200);
      EXPECT_EQ(list.error(), c.error);
    }
  }
  // The duplicate "id3" under two regions is kept once; "new" makes it 280.
  auto merged = municipalities_from_answer(cases[7].body);
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->size(), 280u);
}

TEST(Catalogue, StableSortAndNeighbourOnlyDeduplication) {
  // Equal keys ("Ale", "ale", " ALE ") keep their answer order; the same id twice in a row is
  // kept once; the same id with another entry sorted between stays twice.
  const std::string extra = R"({"narrower": [
      {"id": "ale-2", "preferred_label": "ale"},
      {"id": "ale-1", "preferred_label": "Ale"},
      {"id": "ale-3", "preferred_label": " ALE "},
      {"id": "bro", "preferred_label": "Bro"},
      {"id": "bro", "preferred_label": "Bro"},
      {"id": "twice", "preferred_label": "Aaa"},
      {"id": "twice", "preferred_label": "Öckerö"}]})";
  auto list = municipalities_from_answer(answer_with(280, extra));
  ASSERT_TRUE(list.has_value()) << list.error();
  std::vector<std::string> ids;
  for (const auto& m : *list)
    if (!m.id.starts_with("id")) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"twice", "ale-2", "ale-1", "ale-3", "bro", "twice"}));
  EXPECT_EQ(list->size(), 280u + 6u);
}

TEST(Catalogue, ClientFailuresPassUnchanged) {
  FakeService service([](const RecordedRequest&) { return FakeResponse{503, "{}"}; });
  auto list = fetch_municipalities(service.url());
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), "The requested URL returned error: 503");
  service.set_handler([](const RecordedRequest&) {
    return FakeResponse{200, "<html>", "text/html"};
  });
  EXPECT_FALSE(fetch_municipalities(service.url()).has_value());
  service.set_handler([](const RecordedRequest&) {
    return FakeResponse{200, "{\"data\": " + std::string(600, '[') + std::string(600, ']') + "}"};
  });
  const auto deep = fetch_municipalities(service.url());
  ASSERT_FALSE(deep.has_value());
  EXPECT_NE(deep.error().find("nesting"), std::string::npos);
}

// The search page reader and the catalogue reader take the same JSON the same way.
TEST(Readers, AgreeOnNumbersRepeatedKeysAndNulBytes) {
  using namespace std::string_literals;
  const std::string catalogue = answer_with(280);
  auto parser = make_page_parser();
  const auto page = [&](const std::string& body) {
    AdMerge ads;
    auto count = merge_search_page(*parser, body, "https://pb.example", ads);
    return std::make_pair(count, sorted_ads(std::move(ads)));
  };
  // How the page reader refused a body: as not JSON (true), as JSON without a "hits" array
  // (false), or not at all (nothing).
  const auto refusal = [&](const std::string& body) -> std::optional<bool> {
    const auto count = page(body).first;
    if (count) return std::nullopt;
    return count.error().not_json;
  };

  // A member nobody reads may hold any number, however large.
  for (const std::string& number : std::vector<std::string>{
           "123456789012345678901234567890", "-9223372036854775809", "18446744073709551616",
           "1e400", "-1E+999", "1" + std::string(400, '0'), "0.5e-400"}) {
    const std::string extra = "\"unread\": [" + number + ", {\"deeper\": " + number + "}], ";
    auto [count, ads] = page("{" + extra + R"("hits": [{"id": "a", "n": )" + number + "}]}");
    ASSERT_TRUE(count.has_value()) << number << ": " << count.error().text;
    EXPECT_EQ(ads.size(), 1u);
    auto list = municipalities_from_answer("{" + extra + catalogue.substr(1));
    EXPECT_TRUE(list.has_value()) << number << ": " << list.error();
  }
  // In a member that is read, such a number counts as missing, like any number.
  {
    auto [count, ads] = page(R"({"hits": [{"id": 1e400}, {"id": "b", "headline": 1e400}]})");
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, 2u);
    ASSERT_EQ(ads.size(), 1u);
    EXPECT_EQ(ads[0].id(), "b");
    EXPECT_EQ(ads[0].headline(), "");
    EXPECT_EQ(refusal(R"({"hits": 1e400})"), false);
  }
  // A number must still be a JSON number.
  for (const std::string bad : {"01", "1e400x", "--1", "1e4e4"}) {
    EXPECT_EQ(refusal(R"({"hits": [], "n": )" + bad + "}"), true) << bad;
    EXPECT_FALSE(municipalities_from_answer(R"({"n": )" + bad + "," + catalogue.substr(1))) << bad;
  }

  // A repeated key keeps its last value, at every level.
  {
    auto [count, ads] = page(R"({"hits": [{"id": "x"}], "hits": [
        {"id": "a", "id": "b", "headline": "first", "headline": "last",
         "employer": {"name": "first"}, "employer": {"name": "one", "name": "two"},
         "workplace_address": {"city": "A"}, "workplace_address": {"municipality": "M"},
         "webpage_url": "https://first", "webpage_url": "http://last"}]})");
    ASSERT_TRUE(count.has_value());
    ASSERT_EQ(ads.size(), 1u);
    const JobAd& ad = ads[0];
    EXPECT_EQ(ad.id(), "b");
    EXPECT_EQ(ad.headline(), "last");
    EXPECT_EQ(ad.employer(), "two");
    EXPECT_EQ(ad.municipality(), "M");
    EXPECT_EQ(ad.city(), "");
    EXPECT_EQ(ad.url(), "https://pb.example/platsbanken/annonser/b");
    EXPECT_FALSE(page(R"({"hits": [], "hits": {}})").first.has_value());
    EXPECT_TRUE(municipalities_from_answer(R"({"data": null, )" + catalogue.substr(1)));
    EXPECT_FALSE(municipalities_from_answer(catalogue.substr(0, catalogue.size() - 1) +
                                            R"(, "data": null})"));
  }

  // A NUL byte ends neither reader's input.
  EXPECT_EQ(refusal("{\"hits\": []}\0junk"s), true);
  EXPECT_EQ(refusal("{\"hits\": []}\0"s), true);
  auto errors = municipalities_from_answer("{\"errors\":1}\0junk"s);
  ASSERT_FALSE(errors.has_value());
  EXPECT_EQ(errors.error().find("Taxonomy API"), std::string::npos) << errors.error();
  EXPECT_FALSE(municipalities_from_answer(catalogue + "\0"s).has_value());
}

}  // namespace
}  // namespace kvarnlo
