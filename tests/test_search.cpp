// HTTP client, job ad records and the ad search, against a loopback fake service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "ad_generator.hpp"
#include "fake_service.hpp"
#include "platform/http_transport.hpp"
#include "search/search_ads.hpp"

namespace kvarnlo {
namespace {

using testing::FakeResponse;
using testing::FakeService;
using testing::RecordedRequest;
using namespace std::chrono_literals;

// Runs the ad search and the HTTP client beneath it against FakeService, whose handler decides
// every answer and which records the requests for checks on path, query and order. Most tests
// build a configuration with config_for, call search_ads or search_new_ads, and compare ads,
// failures and refusal with what the handler served. The record tests leave the network out and
// feed bodies straight to merge_search_page. PB is the base of the page address an ad gets when
// its own webpage_url is not accepted, so it turns up in the expected addresses.
constexpr const char* PB = "https://pb.example";

}  // namespace

// Failures print as their two texts in a test's messages.
void PrintTo(const SearchFailure& failure, std::ostream* out) {
  *out << "{" << failure.municipality << ": " << failure.error << "}";
}

namespace {

// Ids are the prefix followed by the index, so hits_json(2, "s") gives s0 and s1. Pages meant to
// add up need different prefixes, since the search keeps one ad per id. Prefix and date go into
// the JSON unescaped and must not hold quotes or backslashes.
std::string hits_json(std::size_t count, const std::string& prefix,
                      const std::string& date = "2025-03-01T08:00:00") {
  // The total stays 1 even for a page of 100 hits. A search that trusted it would stop after the
  // first page, and the paging tests would fail.
  std::string body = "{\"total\": 1, \"hits\": [";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) body += ",";
    body +=
        "{\"id\": \"" + prefix + std::to_string(i) + "\", \"publication_date\": \"" + date + "\"}";
  }
  return body + "]}";
}

// The limit is generous by default so that only a test about timeouts meets it;
// HttpClient.Failures passes 500 ms against an answer delayed by 3000.
SearchConfig config_for(const FakeService& service, std::chrono::milliseconds limit = 5000ms) {
  return SearchConfig{service.url(), PB, limit};
}

// Only letters, digits and * - . _ pass unchanged, and a blank becomes a plus. The tilde, quote
// and brackets are escaped here although some other URL encoders leave them alone. Escaping goes
// byte by byte in upper-case hex, so Å, two bytes in UTF-8, becomes %C3%85.
TEST(HttpClient, FormEncoding) {
  EXPECT_EQ(form_encode("AZaz09*-._"), "AZaz09*-._");
  EXPECT_EQ(form_encode("a b~!'()"), "a+b%7E%21%27%28%29");
  EXPECT_EQ(form_encode("Å/{\"}:"), "%C3%85%2F%7B%22%7D%3A");
}

// Each municipality ends its paging for a different reason: A gets a full page and then 37 ads, B
// gets full pages until the cap of three, and C stops at once because 99 is one short of a full
// page. That makes 137, 300 and 99 ads in six requests.
TEST(SearchAds, RequestShapeAndPaging) {
  FakeService service([](const RecordedRequest& r) {
    const std::string m = r.param("municipality");
    const std::size_t offset = std::stoul(r.param("offset"));
    // The offset is part of the prefix, giving a0-0 on the first page and a100-0 on the second.
    // Without it the second page's ids would repeat the first's and the merge would fold them
    // together.
    if (m == "A")
      return FakeResponse{200,
                          hits_json(offset == 0 ? 100 : 37, "a" + std::to_string(offset) + "-")};
    if (m == "B") return FakeResponse{200, hits_json(100, "b" + std::to_string(offset) + "-")};
    return FakeResponse{200, hits_json(99, "c")};
  });
  auto ads = search_ads(config_for(service), {"A", "B", "C"});
  ASSERT_TRUE(ads.has_value()) << ads.error();
  EXPECT_EQ(ads->ads.size(), 137u + 300u + 99u);

  const auto requests = service.requests();
  std::vector<std::string> queries;
  for (const auto& r : requests) {
    EXPECT_EQ(r.path, "/search");
    const auto agent = r.headers.find("User-Agent");
    // Must end the test when the header is absent, because the next line reads through the
    // iterator.
    ASSERT_NE(agent, r.headers.end());
    EXPECT_EQ(agent->second, "Kvarnlo/1.0");
    EXPECT_EQ(r.headers.count("Cookie"), 0u);
    EXPECT_EQ(r.headers.count("Accept-Encoding"), 0u);
    queries.push_back(r.query);
  }
  // Comparing the whole list fixes the number of requests, their order and the order of the
  // parameters. The municipalities are fetched one after another as given, each finished before
  // the next begins.
  const std::vector<std::string> expected = {
      "municipality=A&limit=100&offset=0&sort=pubdate-desc",
      "municipality=A&limit=100&offset=100&sort=pubdate-desc",
      "municipality=B&limit=100&offset=0&sort=pubdate-desc",
      "municipality=B&limit=100&offset=100&sort=pubdate-desc",
      "municipality=B&limit=100&offset=200&sort=pubdate-desc",
      "municipality=C&limit=100&offset=0&sort=pubdate-desc",
  };
  EXPECT_EQ(queries, expected);
}

// The ad x comes from both municipalities, and the text from B, asked last, wins. 9 and 10 share a
// date and come out as 10, 9 although served the other way round, which fits ids compared as text
// and shows that arrival order does not decide. A null date reads as empty and sorts last.
TEST(SearchAds, MergeKeepsLastCopyAndOrdersNewestFirst) {
  FakeService service([](const RecordedRequest& r) {
    if (r.param("municipality") == "A")
      return FakeResponse{200, R"({"hits": [
        {"id": "9", "publication_date": "2025-03-01T23:59:59"},
        {"id": "10", "publication_date": "2025-03-01T23:59:59"},
        {"id": "x", "headline": "first copy", "publication_date": "2025-03-02T08:00:00"},
        {"id": "nodate", "publication_date": null}]})"};
    return FakeResponse{
        200,
        R"({"hits": [{"id": "x", "headline": "last copy", "publication_date": "2025-03-02T08:00:00"}]})"};
  });
  auto ads = search_ads(config_for(service), {"A", "B"});
  ASSERT_TRUE(ads.has_value());
  std::vector<std::string> ids;
  for (const auto& ad : ads->ads) ids.emplace_back(ad.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"x", "10", "9", "nodate"}));
  EXPECT_EQ(ads->ads[0].headline(), "last copy");
}

// A search is an error only when something failed and no ad was found. The 502 answer carries a
// readable body and still fails, so the status outranks the body; the "odd" answer is good JSON
// but has no hits member.
TEST(SearchAds, ErrorTextsOnlyWhenNothingFound) {
  FakeService service([](const RecordedRequest& r) {
    const std::string m = r.param("municipality");
    if (m == "bad") return FakeResponse{502, "{\"hits\": []}"};
    if (m == "odd") return FakeResponse{200, "{\"total\": 0}"};
    if (m == "empty") return FakeResponse{200, "{\"hits\": []}"};
    return FakeResponse{200, hits_json(3, "ok")};
  });
  // With every municipality failed, the error joins one "id: text" part for each with "; ", in the
  // order asked. failures_from_text relies on this form.
  auto failed = search_ads(config_for(service), {"bad", "odd"});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "bad: The requested URL returned error: 502; odd: ogiltigt API-svar");

  // A partial result carries what failed, and progress is told after every municipality.
  std::vector<std::pair<std::size_t, std::size_t>> steps;
  auto partly =
      search_ads(config_for(service), {"bad", "good", "odd"},
                 [&](std::size_t done, std::size_t total) { steps.emplace_back(done, total); });
  ASSERT_TRUE(partly.has_value());
  EXPECT_EQ(partly->ads.size(), 3u);
  EXPECT_EQ(partly->failures,
            (std::vector<SearchFailure>{{"bad", "The requested URL returned error: 502"},
                                        {"odd", "ogiltigt API-svar"}}));
  EXPECT_EQ(steps, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));

  // Finding nothing is a success with an empty list, which keeps "no ads" apart from "could not
  // ask". The same holds when no municipality is given at all.
  auto empty = search_ads(config_for(service), {"empty", "empty"});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->ads.empty());
  auto none = search_ads(config_for(service), {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->ads.empty());
}

// The first page is full, so a second is asked for, and its HTML cannot be read as JSON. The 100
// ads already merged make this a result instead of an error. Two requests in all mean that the bad
// page is neither asked for again nor skipped to reach a third.
TEST(SearchAds, LaterPageFailureKeepsEarlierAds) {
  FakeService service([](const RecordedRequest& r) {
    if (r.param("offset") == "0") return FakeResponse{200, hits_json(100, "p")};
    return FakeResponse{200, "<html>oops</html>", "text/html"};
  });
  auto ads = search_ads(config_for(service), {"A"});
  ASSERT_TRUE(ads.has_value());
  EXPECT_EQ(ads->ads.size(), 100u);
  EXPECT_EQ(service.requests().size(), 2u);
}

// Three municipalities, one of them refused with 503 (no Retry-After, as at a busy moment): what
// was answered before it comes back with the refusal, the municipalities not fetched are its
// failures, and the service is asked nothing more.
TEST(SearchAds, RefusalKeepsWhatWasAnsweredAndAsksNoMore) {
  const std::vector<std::string> ids = {"HGwg_unG_TsG", "AvNB_uwa_6n6", "CifL_Rzy_Mku"};
  std::vector<std::size_t> held;  // each municipality's ads, as a fetch takes them
  // A fetch takes at most three pages of 100, hence the 300; a municipality with fewer generated
  // ads gives them all.
  for (const std::string& id : ids)
    held.push_back(std::min<std::size_t>(300, testing::generated_ad_count(id)));
  const std::string busy = "The requested URL returned error: 503";
  // Moves the refusal through every position. With the second municipality refused, the ads are
  // those of the first, the failures are the 503 text for the second and NOT_ASKED_ERROR for the
  // third, and both are unanswered. With the first refused there are no ads at all, yet the search
  // still returns a result, because the refusal has to reach the caller.
  for (std::size_t refused = 0; refused < ids.size(); ++refused) {
    SCOPED_TRACE(ids[refused]);
    FakeService service(testing::refusing(ids[refused], 503));
    auto ads = search_ads(config_for(service), ids);
    ASSERT_TRUE(ads.has_value()) << ads.error();
    ASSERT_TRUE(ads->refused.has_value());
    EXPECT_EQ(*ads->refused, (ServiceRefusal{503, ""}));
    std::size_t expected = 0;
    for (std::size_t i = 0; i < refused; ++i) expected += held[i];
    EXPECT_EQ(ads->ads.size(), expected);
    std::vector<SearchFailure> failures = {{ids[refused], busy}};
    for (std::size_t i = refused + 1; i < ids.size(); ++i)
      failures.push_back({ids[i], NOT_ASKED_ERROR});
    EXPECT_EQ(ads->failures, failures);
    // The refused municipality belongs to the unanswered ones along with those after it, so the
    // list starts at the refused index and not one past it.
    EXPECT_EQ(ads->unanswered, std::vector<std::string>(
                                   ids.begin() + static_cast<std::ptrdiff_t>(refused), ids.end()));
    // The refused request is the last one: no later municipality is asked, nor the refused one
    // again.
    const auto requests = service.requests();
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // asked.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().param("municipality"), ids[refused]);
    for (std::size_t i = 0; i + 1 < requests.size(); ++i)
      EXPECT_NE(requests[i].param("municipality"), ids[refused]) << i;
  }

  // Refused on a later page: the municipality's first page stays, and it counts as failed.
  FakeService later([](const RecordedRequest& r) {
    if (r.param("offset") == "0") return FakeResponse{200, hits_json(100, r.param("municipality"))};
    FakeResponse refusal{429, "{}"};
    refusal.retry_after = "120";
    return refusal;
  });
  // A is refused at offset 100, after a full first page. It therefore has 100 ads in the result
  // and still counts as both failed and unanswered, since its later pages are missing. B is not
  // asked, which leaves two requests.
  auto partly = search_ads(config_for(later), {"A", "B"});
  ASSERT_TRUE(partly.has_value()) << partly.error();
  ASSERT_TRUE(partly->refused.has_value());
  EXPECT_EQ(*partly->refused, (ServiceRefusal{429, "120"}));
  EXPECT_EQ(partly->ads.size(), 100u);
  EXPECT_EQ(partly->failures,
            (std::vector<SearchFailure>{{"A", "The requested URL returned error: 429"},
                                        {"B", NOT_ASKED_ERROR}}));
  EXPECT_EQ(later.requests().size(), 2u);
  EXPECT_EQ(partly->unanswered, (std::vector<std::string>{"A", "B"}));
}

// A search's failure text read back into its failures, for the ids asked (a fetch that goes on
// after a pause keeps them beside the ads it has).
TEST(SearchAds, FailureTextReadsBack) {
  // The ids asked are what makes the text readable again, because a failure's own text may contain
  // the separators.
  const std::vector<std::string> ids = {"A", "B", "C"};
  struct Case {
    std::vector<SearchFailure> failures;
  } cases[] = {
      {{{"A", "The requested URL returned error: 500"}}},
      {{{"A", "Timeout was reached"}, {"C", "ogiltigt API-svar"}}},
      {{{"B", "x; y: z"}, {"C", "C: again"}}},  // texts with the separators in them
  };
  for (const Case& c : cases) {
    // The third case becomes "B: x; y: z; C: C: again". The part "; y: " must not start a new
    // failure, as y is not among the ids, and the second "C: " belongs to the text of C's failure.
    const std::string text = failures_text(c.failures);
    EXPECT_EQ(failures_from_text(text, ids), c.failures) << text;
  }
  // A text of no municipality (the client could not be built) is every one's.
  EXPECT_EQ(failures_from_text("no client", {"A", "B"}),
            (std::vector<SearchFailure>{{"A", "no client"}, {"B", "no client"}}));
}

TEST(JobAdRecord, FromHits) {
  struct Case {
    const char* hit;
    bool kept;
    JobAdTexts ad;
  } cases[] = {
      {R"({"id": 12345})", false, {}},
      {R"({"id": ""})", false, {}},
      {R"("just a string")", false, {}},
      {R"({"id": "7"})",
       true,
       {"7", "", "", "", "", "", "https://pb.example/platsbanken/annonser/7"}},
      {R"({"id": "8", "employer": "Acme", "workplace_address": null, "headline": 5})",
       true,
       {"8", "", "", "", "", "", "https://pb.example/platsbanken/annonser/8"}},
      {R"({"id": "9", "headline": "Lärare", "employer": {"name": "Uppsala kommun"},
           "workplace_address": {"municipality": "Uppsala", "city": "Uppsala"},
           "publication_date": "2025-03-01T08:15:30", "webpage_url": "https://x/odd path"})",
       true,
       {"9", "Lärare", "Uppsala kommun", "Uppsala", "Uppsala", "2025-03-01T08:15:30",
        "https://x/odd path"}},
      {R"({"id": "a/b", "webpage_url": "http://insecure"})",
       true,
       {"a/b", "", "", "", "", "", "https://pb.example/platsbanken/annonser/a/b"}},
      {R"({"id": "c", "webpage_url": "HTTPS://caps"})",
       true,
       {"c", "", "", "", "", "", "https://pb.example/platsbanken/annonser/c"}},
      {R"({"id": "d", "webpage_url": "https:/"})",
       true,
       {"d", "", "", "", "", "", "https://pb.example/platsbanken/annonser/d"}},
  };
  // One parser reads all the bodies in turn, so nothing of one case may linger in the next. The
  // AdMerge is new for each case, which keeps the ad under test at index 0.
  auto parser = make_page_parser();
  for (const auto& c : cases) {
    AdMerge ads;
    const std::string body = std::string("{\"hits\": [") + c.hit + "]}";
    auto count = merge_search_page(*parser, body, PB, ads);
    ASSERT_TRUE(count.has_value()) << c.hit;
    // The count is of hits in the page, not of ads kept: it is 1 even for a hit without a usable
    // id. A caller that judged a page full by the ads kept would take a full page with one bad hit
    // for the last one.
    EXPECT_EQ(*count, 1u);
    ASSERT_EQ(ads.ads.size(), c.kept ? 1u : 0u) << c.hit;
    if (c.kept) {
      EXPECT_EQ(texts_of(ads.ads[0]), c.ad) << c.hit;
    }
  }
}

TEST(JobAdRecord, ListKeepsEveryTextWhole) {
  // Enough ads to fill several of the store's blocks, texts larger than a block's share, empty
  // texts, bytes of every value, and municipalities and cities that repeat.
  std::vector<JobAdTexts> texts;
  // All 256 byte values, the zero byte included, so a text that was cut at a zero or treated as
  // UTF-8 would come back different. The counter is an int because an unsigned char would wrap
  // before reaching 256 and the loop would not end.
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  // The remainders make the texts vary and repeat: headlines get 0 to 600 extra characters, every
  // fifth employer and every third city is empty, and the municipalities alternate. Rows 1 and 5
  // both get the city Ö1, and rows 0 and 2 the same municipality, which the checks on shared
  // copies below depend on.
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    texts.push_back({n, "Rubrik " + n + std::string(i % 7 * 100, 'x'), i % 5 ? "Acme" : "",
                     i % 2 ? "Uppsala" : "Enköping", i % 3 ? "Ö" + std::to_string(i % 4) : "",
                     "2025-03-01T08:15:30", "https://x/" + n});
  }
  texts[10].headline = std::string(300 << 10, 'h');  // larger than a quarter of a block
  texts[11].employer = std::string(3 << 20, 'e');    // larger than a block
  texts[12] = {"only id", "", "", "", "", "", ""};
  texts[13] = {bytes, bytes, bytes, bytes, bytes, bytes, bytes};
  // Built only after rows 10 to 13 have been replaced, so that the oversized and binary texts pass
  // through the store between ordinary ones. The expected rows stay in texts and do not depend on
  // the list.
  AdList list(texts);
  ASSERT_EQ(list.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(texts_of(list[i]), texts[i]) << i;
  // One copy of each municipality and city text.
  EXPECT_EQ(list[1].city().data(), list[5].city().data());
  EXPECT_EQ(list[0].municipality().data(), list[2].municipality().data());

  // A copy shares the texts and outlives the list it came from.
  AdList copy = list;
  list = AdList{};
  ASSERT_EQ(copy.size(), texts.size());
  // The emptied list has let go of its share, leaving the copy as the one owner. A count above one
  // would mean that something else still keeps the texts alive.
  EXPECT_EQ(copy.store().use_count(), 1);
  for (std::size_t i = 0; i < texts.size(); i += 7) EXPECT_EQ(texts_of(copy[i]), texts[i]) << i;
  // Steps of seven pass over row 11, whose employer is larger than a block, so it gets its own
  // check.
  EXPECT_EQ(texts_of(copy[11]), texts[11]);
  // A default ad belongs to no list, and each of its texts must still read as empty.
  EXPECT_EQ(texts_of(JobAd{}), JobAdTexts{});
}

TEST(SearchAds, HostileBodiesEndInOneErrorText) {
  // Parser and merge are shared by all the cases: the second body has to be read properly right
  // after the first one failed in the same parser.
  auto parser = make_page_parser();
  AdMerge ads;
  // not_json tells a body that cannot be read as JSON from one that can but has the wrong shape:
  // the last case is good JSON whose hits is an object. The 400 nested brackets in the second case
  // sit in a member the search does not use and do no harm, while 100000 of them inside hits are
  // an error.
  struct Case {
    std::string body;
    std::optional<bool> not_json;  // nothing: read without failure
  } cases[] = {
      {"{\"hits\": " + std::string(100000, '[') + std::string(100000, ']') + "}", true},
      {"{\"hits\": [], \"x\": " + std::string(400, '[') + std::string(400, ']') + "}", {}},
      {"{\"hits\": [\"\xFF\"]}", true},
      {"{\"hits\": [", true},
      {"{\"hits\": {}}", false},
  };
  for (const Case& c : cases) {
    const auto count = merge_search_page(*parser, c.body, PB, ads);
    // This asks whether not_json holds anything, not whether it is true. An expected false still
    // means a failure, as with the object in place of the hits. The body is cut to 40 characters
    // because the longest would put some 200000 into the message.
    ASSERT_EQ(count.has_value(), !c.not_json) << c.body.substr(0, 40);
    if (c.not_json) {
      EXPECT_EQ(count.error().not_json, *c.not_json) << c.body.substr(0, 40);
    }
  }
}

// An empty expected part is found in any text, so those rows only require a failure that starts
// with the municipality's id. "imed out" and "onnect" leave out the first letter to match it in
// either case.
TEST(HttpClient, Failures) {
  struct Case {
    FakeResponse response;
    const char* expected_part;
  } cases[] = {
      {{404, "{\"hits\": []}"}, "The requested URL returned error: 404"},
      {{502, "{\"hits\": []}"}, "The requested URL returned error: 502"},
      {{200, "<html><body>Fel</body></html>", "text/html"}, ""},
      {{200, hits_json(50, "z"), "application/json", 3000}, "imed out"},
      {{200, hits_json(50, "z"), "application/json", 0, true}, ""},
  };
  for (const auto& c : cases) {
    // The 500 ms limit below is what turns the answer delayed by 3000 ms into a timeout.
    FakeService service([&](const RecordedRequest&) { return c.response; });
    auto ads = search_ads(config_for(service, 500ms), {"M"});
    ASSERT_FALSE(ads.has_value()) << c.expected_part;
    EXPECT_TRUE(ads.error().starts_with("M: ")) << ads.error();
    EXPECT_NE(ads.error().find(c.expected_part), std::string::npos) << ads.error();
  }
  // Nothing listening: the client's connection error.
  int port;
  {
    // Lives just long enough to give its port number; when the block ends the service is gone and
    // the address has no listener behind it.
    FakeService gone;
    port = gone.port();
  }
  auto refused =
      search_ads(SearchConfig{"http://127.0.0.1:" + std::to_string(port), PB, 2000ms}, {"M"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("onnect"), std::string::npos) << refused.error();
}

// Every status comes with the same two readable hits, so the status alone decides. 400 and 599 are
// the ends of the error range, while 399 and 600 lie just outside it and their bodies are read as
// usual.
TEST(HttpClient, StatusBoundaries) {
  for (const int status : {399, 400, 599, 600}) {
    FakeService service([status](const RecordedRequest&) {
      return FakeResponse{status, hits_json(2, "s")};
    });
    auto ads = search_ads(config_for(service), {"M"});
    const bool error = status >= 400 && status <= 599;
    ASSERT_EQ(ads.has_value(), !error) << status;
    if (error) {
      EXPECT_EQ(ads.error(), "M: The requested URL returned error: " + std::to_string(status));
    } else {
      EXPECT_EQ(ads->ads.size(), 2u) << status;
    }
  }
}

// With last at 10 the client follows ten redirects, from /search through /hop/1 to /hop/10, and
// reads the hits there. With 11 it would need one more and has to fail.
TEST(HttpClient, FollowsAtMostTenRedirects) {
  // "/search" redirects to "/hop/1", which redirects on until hop `last` answers with hits.
  for (const int last : {10, 11}) {
    FakeService service([last](const RecordedRequest& r) {
      // "/hop/" is five characters long, so the rest of the path is the number; /search itself
      // counts as hop 0.
      const int hop = r.path == "/search" ? 0 : std::stoi(r.path.substr(5));
      if (hop == last) return FakeResponse{200, hits_json(1, "r")};
      FakeResponse redirect{302, ""};
      redirect.location = "/hop/" + std::to_string(hop + 1);
      return redirect;
    });
    auto ads = search_ads(config_for(service), {"M"});
    ASSERT_EQ(ads.has_value(), last == 10) << last;
    if (!ads) {
      EXPECT_NE(ads.error().find("redirect"), std::string::npos) << ads.error();
    }
  }
}

// 64 MiB is 67108864 bytes, and the body is ten more. The exact text shows that the size ended the
// transfer: a body of blanks that reached the parser would have failed as an invalid answer
// instead.
TEST(HttpClient, BodyOver64MiBIsRefused) {
  const auto huge = std::make_shared<std::string>((64u << 20) + 10, ' ');
  FakeService service([&](const RecordedRequest&) { return FakeResponse{200, *huge}; });
  auto ads = search_ads(config_for(service), {"M"});
  ASSERT_FALSE(ads.has_value());
  EXPECT_EQ(ads.error(), "M: Maximum file size exceeded");
}

// A FakeService without a handler serves generated ads. The expected sum counts on the two
// municipalities sharing no ids, since shared ones would be merged. Dates of the same ISO form
// order correctly as text, and ads with equal dates may stand in either order.
TEST(SearchAds, GeneratedPagesAreRealistic) {
  FakeService service;
  auto ads = search_ads(config_for(service), {"HGwg_unG_TsG", "AvNB_uwa_6n6"});
  ASSERT_TRUE(ads.has_value()) << ads.error();
  const std::size_t expected =
      std::min<std::size_t>(300, testing::generated_ad_count("HGwg_unG_TsG")) +
      std::min<std::size_t>(300, testing::generated_ad_count("AvNB_uwa_6n6"));
  EXPECT_EQ(ads->ads.size(), expected);
  EXPECT_TRUE(std::is_sorted(ads->ads.begin(), ads->ads.end(), [](const JobAd& a, const JobAd& b) {
    return a.publication_date() > b.publication_date();
  }));
}

TEST(SearchAds, EveryAdKeepsItsOwnTextsAcrossPages) {
  // Pages of several municipalities, each parsed in a buffer that the next page reuses: the
  // municipality and city texts each ad reads must still be its own.
  const std::vector<std::string> municipalities = {"HGwg_unG_TsG", "AvNB_uwa_6n6", "CifL_Rzy_Mku",
                                                   "i46j_HmG_v64"};
  std::map<std::string, JobAdTexts> expected;
  for (const std::string& m : municipalities) {
    // The first 300 ads by index are what three pages hold. Going further would expect ads that
    // the search does not ask for.
    for (std::size_t i = 0; i < std::min<std::size_t>(300, testing::generated_ad_count(m)); ++i) {
      const testing::GeneratedAd g = testing::generated_ad(m, i);
      // The deadline is cut to its first ten characters, the date without the time. A city or
      // municipality read from a reused page buffer would show up as another ad's text in the
      // comparison below.
      expected[g.id] = {g.id, g.headline, g.employer, g.municipality, g.city, g.publication_date,
                        g.webpage_url, g.occupation, g.occupation_field, g.working_hours_type,
                        g.employment_type, g.application_deadline.substr(0, 10),
                        // Judged on the worker as each page was read; a missing member asks.
                        pack_facts(!g.requirements_missing && !g.experience_required,
                                   !g.requirements_missing && !g.driving_license_required,
                                   g.in_english ? AdLanguage::english : AdLanguage::swedish)};
    }
  }
  FakeService service;
  auto ads = search_ads(config_for(service), municipalities);
  ASSERT_TRUE(ads.has_value()) << ads.error();
  // The loop below walks only the ads that were found, so a lost ad would go unnoticed without
  // this comparison of sizes.
  ASSERT_EQ(ads->ads.size(), expected.size());
  // And each shared text is kept once, whichever page brought it.
  std::map<std::string_view, const char*> copies;
  for (const JobAd& ad : ads->ads) {
    const auto it = expected.find(std::string(ad.id()));
    ASSERT_NE(it, expected.end()) << ad.id();
    EXPECT_EQ(texts_of(ad), it->second) << ad.id();
    // The first ad with a text records where its copy lies, and each later one must point to the
    // same place. The map is keyed by the text alone, so a municipality and a city of the same
    // name must share one copy too.
    for (const std::string_view text :
         {ad.municipality(), ad.city(), ad.occupation(), ad.occupation_field(),
          ad.working_hours_type(), ad.employment_type()})
      EXPECT_EQ(copies.emplace(text, text.data()).first->second, text.data()) << text;
  }
}

}  // namespace
}  // namespace kvarnlo

namespace kvarnlo {
namespace {

using testing::HitPick;

// The check's time moves back one hour and is written in UTC without a zone mark. The second case
// crosses midnight, month and year together: 00:20 on 1 January 2027 becomes 23:20 on 31 December
// 2026.
TEST(NewAdsCheck, PublishedAfterGoesBackAnHourInUtc) {
  using std::chrono::sys_days;
  using namespace std::chrono;
  const auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return system_clock::time_point{sys_days{year{y} / month{mo} / day{d}} + hours{h} +
                                    minutes{mi} + seconds{s}};
  };
  EXPECT_EQ(published_after_text(at(2026, 12, 17, 10, 30, 15)), "2026-12-17T09:30:15");
  EXPECT_EQ(published_after_text(at(2027, 1, 1, 0, 20, 0)), "2026-12-31T23:20:00");
}

// One request for every municipality, the hour's overlap, and further pages only while full ones
// come back, never more than the whole fetch would take.
TEST(NewAdsCheck, RequestsAsATable) {
  // Five municipalities with 30 new ads each have 150, a full page and a half one, so two
  // requests. One with 1000 stops at its three pages. Ten with 220 have 2200 and would be allowed
  // thirty pages, but offset 2000 is the last one asked for: 21 pages, 2100 ads.
  struct Case {
    const char* what;
    std::size_t municipalities;
    std::size_t new_per_municipality;  // published after the check's time
    std::size_t ads;                   // expected new ads
    std::size_t requests;
  } cases[] = {
      {"one municipality, three new", 1, 3, 3, 1},
      {"five municipalities, three new in one", 5, 0, 3, 1},
      {"all 290, none new", 290, 0, 0, 1},
      {"five with 30 new each: a second page", 5, 30, 150, 2},
      {"one with 1000 new: three pages at most", 1, 1000, 300, 3},
      // After a night asleep: the service pages no further than offset 2000.
      {"ten with 220 new each: no page past offset 2000", 10, 220, 2100, 21},
  };
  const std::string after = "2026-12-17T09:30:00";
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < c.municipalities; ++i) ids.push_back("M" + std::to_string(i));
    FakeService service([&](const RecordedRequest& r) {
      return testing::search_response(r, [&](const std::string& m) {
        std::vector<HitPick> held;
        // Three new ads in the first municipality of the five; older ones everywhere.
        std::size_t fresh = c.new_per_municipality;
        // Only the second row has five municipalities and none new in each. It stands for new ads
        // in just one of them, which a count per municipality cannot express.
        if (c.municipalities == 5 && c.new_per_municipality == 0 && m == "M0") fresh = 3;
        for (std::size_t i = 0; i < fresh; ++i) held.push_back({m, i, "2026-12-17T10:00:00"});
        held.push_back({m, fresh, "2026-12-17T09:30:00"});  // exactly at the limit: not after
        held.push_back({m, fresh + 1, "2026-12-17T08:00:00"});
        return held;
      });
    });
    auto found = search_new_ads(config_for(service), ids, after);
    ASSERT_TRUE(found.has_value()) << c.what << ": " << found.error();
    EXPECT_EQ(found->ads.size(), c.ads) << c.what;
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), c.requests) << c.what;
    for (std::size_t page = 0; page < requests.size(); ++page) {
      const RecordedRequest& r = requests[page];
      EXPECT_EQ(r.path, "/search");
      // The parameter is repeated once for each municipality, in the order given, on every page.
      // Even 290 of them share one request.
      EXPECT_EQ(r.params("municipality"), ids) << c.what;
      EXPECT_EQ(r.param("published-after"), after) << c.what;
      EXPECT_EQ(r.param("sort"), "pubdate-desc") << c.what;
      EXPECT_EQ(r.param("limit"), "100") << c.what;
      EXPECT_EQ(r.param("offset"), std::to_string(page * 100)) << c.what;
    }
    for (std::size_t i = 1; i < found->ads.size(); ++i)
      EXPECT_GE(found->ads[i - 1].publication_date(), found->ads[i].publication_date());
  }
}

// A refusal comes back as a result and not as an error, even without a single ad, so that the
// caller gets the status and the Retry-After text. The text is passed on unread: a number of
// seconds, a date or nothing.
TEST(NewAdsCheck, RefusalStopsAtOnceAndSaysHow) {
  struct Case {
    int status;
    std::string retry_after;
  } cases[] = {{429, "120"}, {429, ""}, {503, "Wed, 17 Dec 2026 11:00:00 GMT"}};
  for (const auto& c : cases) {
    FakeService service([&](const RecordedRequest&) {
      FakeResponse r{c.status, "{}"};
      r.retry_after = c.retry_after;
      return r;
    });
    auto check = search_new_ads(config_for(service), {"A", "B"}, "2026-12-17T09:30:00");
    ASSERT_TRUE(check.has_value());
    ASSERT_TRUE(check->refused.has_value());
    EXPECT_EQ(*check->refused, (ServiceRefusal{c.status, c.retry_after}));
    EXPECT_TRUE(check->ads.empty());
    // The full fetch stops as well: not one request after the refusal.
    auto full = search_ads(config_for(service), {"A", "B", "C"});
    ASSERT_TRUE(full.has_value());
    ASSERT_TRUE(full->refused.has_value());
    EXPECT_EQ(full->refused->status, c.status);
    // One request from the check and one from the full fetch, although the latter had three
    // municipalities to ask.
    EXPECT_EQ(service.requests().size(), 2u);
  }
  // Other error statuses stay ordinary failures.
  FakeService teapot([](const RecordedRequest&) { return FakeResponse{500, "{}"}; });
  auto failed = search_new_ads(config_for(teapot), {"A"}, "2026-12-17T09:30:00");
  ASSERT_FALSE(failed.has_value());
  // The text has no "A: " before it, unlike the errors of search_ads, because one request stands
  // for all the municipalities.
  EXPECT_EQ(failed.error(), "The requested URL returned error: 500");
}

// A later page that fails or is refused ends the check with the pages it read: the newest ads.
TEST(NewAdsCheck, LaterPageFailureKeepsThePagesRead) {
  struct Case {
    int status;  // of the second page
    bool refused;
  } cases[] = {{500, false}, {503, true}, {429, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    FakeService service([&](const RecordedRequest& r) {
      // The first page has to be full, or the check would end there and not meet the failing
      // second page.
      if (r.param("offset") == "0") return FakeResponse{200, hits_json(100, "new")};
      return FakeResponse{c.status, "{}"};
    });
    auto check = search_new_ads(config_for(service), {"A", "B"}, "2026-12-17T09:30:00");
    ASSERT_TRUE(check.has_value()) << check.error();
    EXPECT_EQ(check->ads.size(), 100u);
    // Only 429 and 503 are refusals. A 500 leaves refused empty, but all three statuses set
    // cut_short, which is how a caller learns that older new ads may be missing.
    EXPECT_EQ(check->refused.has_value(), c.refused);
    EXPECT_EQ(check->cut_short, "The requested URL returned error: " + std::to_string(c.status));
    EXPECT_EQ(service.requests().size(), 2u);
  }
  // A check that read every page it wanted was not cut short.
  FakeService whole([](const RecordedRequest&) { return FakeResponse{200, hits_json(3, "n")}; });
  auto check = search_new_ads(config_for(whole), {"A"}, "2026-12-17T09:30:00");
  ASSERT_TRUE(check.has_value());
  EXPECT_TRUE(check->cut_short.empty());
}

// Both lists are newest first and are merged by date: y at six, a at five, x at four, b at three,
// then c and d at one. b is in both, appears once and takes its fresh text. For the equal dates of
// c and d, the listed c comes first.
TEST(NewAdsCheck, MergeFindsEachNewAdItsPlace) {
  auto listed = std::make_shared<AdList>(AdList{
      {"a", "A", "e", "m", "c", "2026-12-17T05:00:00", "u"},
      {"b", "B old", "e", "m", "c", "2026-12-17T03:00:00", "u"},
      {"c", "C", "e", "m", "c", "2026-12-17T01:00:00", "u"},
  });
  auto fresh = std::make_shared<AdList>(AdList{
      {"y", "Y", "e", "m", "c", "2026-12-17T06:00:00", "u"},
      {"x", "X", "e", "m", "c", "2026-12-17T04:00:00", "u"},
      {"b", "B new", "e", "m", "c", "2026-12-17T03:00:00", "u"},
      {"d", "D", "e", "m", "c", "2026-12-17T01:00:00", "u"},
  });
  AdList merged = merge_new_ads(*listed, *fresh);
  // The merged list keeps the texts of both alive on its own.
  listed.reset();
  fresh.reset();
  std::vector<std::string> order, headlines;
  for (const JobAd& ad : merged) {
    order.emplace_back(ad.id());
    headlines.emplace_back(ad.headline());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"y", "a", "x", "b", "c", "d"}));
  EXPECT_EQ(headlines[3], "B new");
}

// The status and Retry-After of the last answer, also behind a redirect (as WinHTTP's test).
TEST(HttpClient, RefusalHeadIsReadFromTheAnswer) {
  struct Case {
    int status;
    std::string retry_after;
    bool redirected;
  } cases[] = {{429, "120", false}, {503, "Wed, 17 Dec 2026 11:00:00 GMT", false},
               {429, "", false},    {200, "5", false},
               {429, "300", true},  {429, "", true}};
  for (const auto& c : cases) {
    FakeService service([&](const RecordedRequest& r) {
      if (r.path == "/moved") {
        FakeResponse moved{302, ""};
        moved.location = "/search";
        moved.retry_after = "7";  // the redirect's own header is not the answer's
        return moved;
      }
      FakeResponse answer{c.status, "{}"};
      answer.retry_after = c.retry_after;
      return answer;
    });
    auto transport = open_http_transport(HttpTransportOptions{"Kvarnlo/1.0", 5000ms});
    ASSERT_TRUE(transport.has_value());
    HttpAnswerHead head;
    auto body = http_transport_get(**transport,
                                   service.url() + (c.redirected ? "/moved" : "/search"), &head);
    EXPECT_EQ(body.has_value(), c.status == 200);
    EXPECT_EQ(head.status, c.status);
    EXPECT_EQ(head.retry_after, c.retry_after);
  }
}

// A readable Retry-After is held between 60 and 3600 seconds and ignores the jitter: 120 stays 120
// even at jitter 0. Otherwise the wait doubles with each refusal and is scaled to between 75 and
// 100 percent. The third refusal starts from 240 seconds, and jitter 0.5 takes 87.5 percent of
// that, 210. Forty refusals must still give 1800, so the doubling may not overflow.
TEST(ServiceWait, RetryAfterAndBackOff) {
  using namespace std::chrono;
  const auto now = system_clock::time_point{sys_days{year{2026} / 12 / 17} + hours{10}};
  struct Case {
    const char* retry_after;
    int refusals;
    double jitter;
    long long wait;  // seconds
  } cases[] = {
      {"120", 1, 0.0, 120},
      {" 600 ", 1, 0.0, 600},
      {"Thu, 17 Dec 2026 10:20:00 GMT", 1, 0.0, 1200},    // IMF-fixdate
      {"Thursday, 17-Dec-26 10:05:00 GMT", 1, 0.0, 300},  // RFC 850
      {"Thu Dec 17 10:02:30 2026", 1, 0.0, 150},          // asctime
      {"Wed, 16 Dec 2026 10:00:00 GMT", 1, 0.0, 60},      // in the past: a minute all the same
      {"0", 1, 0.0, 60},
      {"99999999", 1, 0.0, 3600},  // absurd: capped at an hour
      {"1234567890123", 1, 0.0, 3600},
      {"123456789012345678901234567890", 1, 0.0, 3600},
      {"Fri, 01 Jan 2100 00:00:00 GMT", 1, 0.0, 3600},
      // Absent or unreadable: 1, 2, 4 … minutes up to 30, with three quarters to all of it.
      {"", 1, 1.0, 60},
      {"", 1, 0.0, 45},
      {"", 2, 1.0, 120},
      {"", 3, 0.5, 210},
      {"", 6, 1.0, 1800},
      {"", 40, 1.0, 1800},
      {"soon", 1, 1.0, 60},
      {"-5", 2, 1.0, 120},
      {"1.5", 1, 1.0, 60},
  };
  for (const auto& c : cases)
    EXPECT_EQ(service_wait(ServiceRefusal{429, c.retry_after}, c.refusals, now, c.jitter).count(),
              c.wait)
        << "'" << c.retry_after << "' after " << c.refusals;
}

// The three date forms with a day of one digit, the asctime form padding it with a blank.
TEST(ServiceWait, DatesOfEveryFormEarlyInTheMonth) {
  using namespace std::chrono;
  const auto now = system_clock::time_point{sys_days{year{1994} / 11 / 6} + 8h + 47min + 37s};
  struct Case {
    const char* retry_after;
    std::optional<long long> delay;  // seconds
  } cases[] = {
      {"Sun Nov  6 08:49:37 1994", 120},       {"Sun, 06 Nov 1994 08:49:37 GMT", 120},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 120}, {"Wed Nov  9 08:47:37 1994", 3 * 86400},
      {"Sun Nov  6 08:49:37", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto delay = retry_after_delay(c.retry_after, now);
    // Ends the test on a mismatch, so the comparison below has a value on both sides whenever it
    // runs.
    ASSERT_EQ(delay.has_value(), c.delay.has_value()) << c.retry_after;
    if (delay) {
      EXPECT_EQ(delay->count(), *c.delay) << c.retry_after;
    }
  }
}

}  // namespace
}  // namespace kvarnlo
