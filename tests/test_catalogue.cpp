// Municipality catalogue: the request, the answer checks and the order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ad_generator.hpp"
#include "catalogue/municipalities.hpp"
#include "fake_service.hpp"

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
  EXPECT_EQ(list->size(), 290u);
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
  EXPECT_EQ(requests[0].headers.find("User-Agent")->second, "Kvarnlo/1.0");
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
      EXPECT_TRUE(list.has_value()) << c.body.substr(0, 200);
      if (list) {
        EXPECT_GE(list->size(), 280u);
      }
    } else {
      ASSERT_FALSE(list.has_value()) << c.body.substr(0, 200);
      EXPECT_EQ(list.error(), c.error);
    }
  }
  // The duplicate "id3" under two regions is kept once; "new" makes it 280.
  auto merged = municipalities_from_answer(cases[7].body);
  EXPECT_EQ(merged->size(), 280u);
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
  EXPECT_NE(fetch_municipalities(service.url()).error().find("nesting"), std::string::npos);
}

}  // namespace
}  // namespace kvarnlo
