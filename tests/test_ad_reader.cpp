// The whole ad: its strict reader, its text as blocks, fetching it from a loopback fake service,
// and a kept copy's file text.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "ad_generator.hpp"
#include "applications/kept_ad.hpp"
#include "fake_service.hpp"
#include "search/ad_record.hpp"
#include "search/ad_text.hpp"
#include "search/fetch_ad.hpp"

namespace kvarnlo {
namespace {

using testing::FakeResponse;
using testing::FakeService;
using testing::RecordedRequest;
using json = nlohmann::json;
using namespace std::chrono_literals;

/// One hit of the fixture, as the ad answer for its id.
std::string fixture_answer(std::size_t hit) {
  // dump() writes the hit anew in compact form, so callers get one line with no blanks around it
  // rather than the fixture's own bytes. The kept copy's round trip relies on that when it adds
  // blanks itself.
  return json::parse(testing::read_fixture("jobsearch-hits-example.json"))["hits"][hit].dump();
}

/// An answer of exactly `size` bytes for the id "7": the text fills it up.
std::string answer_of_size(std::size_t size) {
  // The frame alone is 36 bytes, so `size` must be at least 36; below that the unsigned
  // subtraction would wrap and the insert would throw.
  std::string answer = R"({"id":"7","description":{"text":""}})";
  // The third byte from the end is the closing quote of the text, so the filler lands inside the
  // empty string and the JSON stays valid. A size of 40 adds four x's.
  answer.insert(answer.size() - 3, size - answer.size(), 'x');
  return answer;
}

TEST(AdReader, RealShapeGivesEveryField) {
  AdRecord expected;
  expected.id = "23174210";
  expected.headline = "Java-utvecklare";
  expected.employer = "Not4real dream business AB";
  expected.workplace = "Not4real dream business AB";
  expected.municipality = "Stockholm";
  expected.city = "Nacka";
  expected.occupation = "Backend-utvecklare";
  expected.occupation_field = "Data/IT";
  expected.working_hours_type = "Heltid";
  expected.employment_type = "Vanlig anställning";
  expected.duration = "Tillsvidare";
  expected.publication_date = "2019-03-13T00:00:00";
  expected.application_deadline = "2019-05-12T23:59:59";
  expected.salary_type = "Fast månads- vecko- eller timlön";
  expected.conditions = "Detta är våra villkor!";
  // Each inner brace is one list of labels, and the first of them is `skills`, which the next test
  // sets by name.
  expected.must_have = {{"Java"}, {"Engelska"}, {"Systemutvecklare/Programmerare"}};
  expected.nice_to_have = {{"Javascript"}, {"Finska"}, {"Bagare"}};
  expected.application = {"http://not4realaddress.com", "john.doe@not4realaddress.com", "John Doe",
                          "Information about the application", "Something other"};
  expected.webpage_url = "https://arbetsformedlingen.se/platsbanken/annonser/23174210";
  expected.experience_required = true;
  expected.driving_license_required = true;
  const std::string answer = fixture_answer(0);
  auto ad = read_ad(answer, "23174210");
  // Reading the value of a failed result is undefined, so the test stops here and shows the error
  // instead of going on to `ad->text`.
  ASSERT_TRUE(ad) << ad.error();
  EXPECT_TRUE(ad->text.starts_with("Är du en Java-utvecklare som brinner"));
  // The long text is checked by its opening only. Copying it over lets a single comparison cover
  // all the other fields, including those `expected` leaves at their defaults, such as `removed`.
  expected.text = ad->text;
  EXPECT_EQ(*ad, expected);

  // The second hit: empty requirement lists, null conditions and salary.
  auto other = read_ad(fixture_answer(1), "23187561");
  ASSERT_TRUE(other) << other.error();
  EXPECT_TRUE(other->must_have.empty());
  EXPECT_EQ(other->conditions, "");
  EXPECT_EQ(other->city, "Malmö");
  EXPECT_EQ(other->driving_license_required, false);

  // What the list would hold, for the card's lines.
  const JobAdTexts card = job_ad_texts(*ad, "https://pb.example");
  EXPECT_EQ(card.url, expected.webpage_url);
  // The record's deadline is "2019-05-12T23:59:59"; the card keeps only the day.
  EXPECT_EQ(card.application_deadline, "2019-05-12");
  EXPECT_EQ(card.occupation, "Backend-utvecklare");
  EXPECT_EQ(card.facts, pack_facts(false, false, AdLanguage::swedish));  // asks for both
  AdRecord plain = *ad;
  // The ad's own page address was used as it stood above. This one is passed over, and the card's
  // link is built from the base address, a fixed path and the ad's id.
  plain.webpage_url = "http://elsewhere.example/1";
  EXPECT_EQ(job_ad_texts(plain, "https://pb.example").url,
            "https://pb.example/platsbanken/annonser/23174210");
}

TEST(AdReader, MissingNullAndOddMembersAreEmpty) {
  struct Case {
    const char* answer;
    AdRecord expected;
  };
  // Every expected record starts from the one holding only an id. Since whole records are
  // compared, a row also proves that no other field was filled by accident.
  AdRecord only_id;
  only_id.id = "7";
  AdRecord with_java = only_id;
  // Of the five entries in that row's list, the number label, the bare string, the empty label and
  // the null are dropped, which leaves "Java". The numeric headline and the employer given as a
  // string come out empty.
  with_java.must_have.skills = {"Java"};
  AdRecord last_headline = only_id;
  // Two rows share this record. In the second the id is first "6" and then "7", so the asked id
  // has to be compared with the last value, not with the first one met.
  last_headline.headline = "b";
  AdRecord removed = only_id;
  removed.removed = true;
  AdRecord last_inner = only_id;
  last_inner.employer = "B";
  last_inner.text = "b";
  last_inner.occupation = "b";
  const Case cases[] = {
      {R"({"id":"7"})", only_id},
      {R"({"id":"7","headline":null,"employer":null,"workplace_address":null,"occupation":null,
           "salary_type":null,"description":{"text":null,"conditions":null},
           "must_have":{"skills":null,"languages":null},"nice_to_have":null,
           "application_details":{"url":null,"email":null},"webpage_url":null,"removed":null})",
       only_id},
      // Wrong types read as missing; a list keeps the labels it can read.
      {R"({"id":"7","headline":5,"employer":"Acme","occupation":{"label":3},"description":[],
           "must_have":{"skills":[{"label":3},"x",{"label":""},{"label":"Java"},null]}})",
       with_java},
      // A repeated key keeps its last value, as the search reads hits.
      {R"({"id":"7","headline":"a","headline":"b"})", last_headline},
      {R"({"id":"6","headline":"b","id":"7"})", last_headline},
      // Inside a member too, and a whole member given twice.
      {R"({"id":"7","employer":{"name":"A","name":"B"},"description":{"text":"a","text":"b"},
           "occupation":{"label":"a"},"occupation":{"label":"b"}})",
       last_inner},
      // A number no parser holds, where nothing is read.
      {R"({"id":"7","scope_of_work":{"min":1e400},"timestamp":123456789012345678901234567890})",
       only_id},
      {R"({"id":"7","removed":true})", removed},
  };
  for (const Case& c : cases) {
    auto ad = read_ad(c.answer, "7");
    ASSERT_TRUE(ad) << c.answer;
    EXPECT_EQ(*ad, c.expected) << c.answer;
  }
}

TEST(AdReader, AnythingButTheAskedAdIsRefused) {
  // The brackets balance and the id is right, so this is valid JSON for the asked ad. What gets it
  // refused is its depth: 100 arrays inside the object.
  std::string nested = R"({"id":"7","x":)" + std::string(100, '[') + std::string(100, ']') + "}";
  // The zero byte is appended on its own because a string built from a literal ends at the first
  // one. JSON allows no raw control character inside a string, so the answer must fail although
  // the id matches.
  std::string with_nul = R"({"id":"7","headline":"a)";
  with_nul += '\0';
  with_nul += "\"}";
  // The cases are std::string and not const char*, or the one with the zero byte would be cut
  // short at it. Each must give the same error text, whether the syntax, the encoding, the size or
  // the id is at fault.
  const std::string cases[] = {
      R"({"id":"8"})",           // another ad
      R"({"id":"7","id":"8"})",  // another ad, said last
      R"({"id":7})",             // the id as a number
      R"({"headline":"Java-utvecklare"})",
      R"({"id":""})",
      "",
      "<html><body>Underhåll pågår</body></html>",
      R"({"id":"7")",
      R"([{"id":"7"}])",
      R"("7")",
      "null",
      "\xEF\xBB\xBF{\"id\":\"7\"}",
      R"({"id":"7"} {"id":"7"})",
      "{\"id\":\"7\",\"headline\":\"\xFF\"}",  // not UTF-8
      with_nul,
      nested,
      answer_of_size(AD_ANSWER_LIMIT + 1),
  };
  for (const std::string& answer : cases) {
    auto ad = read_ad(answer, "7");
    // Only the first 80 bytes are printed, since one case is larger than AD_ANSWER_LIMIT.
    ASSERT_FALSE(ad) << answer.substr(0, 80);
    EXPECT_EQ(ad.error(), NOT_AN_AD_TEXT);
  }
  // The limit is inclusive: an answer of exactly AD_ANSWER_LIMIT bytes is read, while one byte
  // more was refused in the table above.
  EXPECT_TRUE(read_ad(answer_of_size(AD_ANSWER_LIMIT), "7"));
  // The answer is a good ad, so the refusal comes from the empty id asked for.
  EXPECT_FALSE(read_ad(R"({"id":"7"})", ""));
}

TEST(AdReader, PlainIds) {
  for (const char* id : {"23174210", "a-b_C9", "x"}) EXPECT_TRUE(is_plain_ad_id(id)) << id;
  // Every character here is allowed, so this id of 65 digits fails on length alone.
  const std::string long_id(65, '1');
  // The braces need one element type, hence c_str() beside the literals. Each pointer is copied
  // into a std::string for its turn, and `long_id` outlives the loop.
  for (const std::string id :
       {"", "..", "1/2", "1?x=2", "1%2F", "1 2", "ä1", "1\n", long_id.c_str()})
    EXPECT_FALSE(is_plain_ad_id(id)) << id;
}

// Flattens the blocks to one string, so that a failed comparison shows readable text. Each block
// gets a kind prefix and a closing bar, which keeps block borders apart from line breaks within a
// block: an item "Jira" after a paragraph "Krav:" gives "P:Krav:|I:Jira|".
std::string blocks_text(const std::vector<AdTextBlock>& blocks) {
  std::string out;
  for (const AdTextBlock& b : blocks) {
    out += b.kind == AdBlockKind::item ? "I:" : b.kind == AdBlockKind::heading ? "H:" : "P:";
    out += b.text;
    out += '|';
  }
  return out;
}

TEST(AdText, ParagraphsAndItemsFromTheFixture) {
  // A line that ends in a colon stays a paragraph and does not become a heading. An asterisk
  // directly before a letter makes no item, and tags and entities are kept as plain characters,
  // neither stripped nor decoded.
  const std::vector<AdTextBlock> expected = {
      {AdBlockKind::paragraph, "Vi söker en undersköterska till hemtjänsten i Enköping!"},
      {AdBlockKind::paragraph,
       "Du kommer att arbeta i ett team med tolv kollegor.\nArbetet sker dagtid, varannan helg."},
      {AdBlockKind::paragraph, "Arbetsuppgifter:"},
      {AdBlockKind::item, "Personlig omvårdnad"},
      {AdBlockKind::item, "Dokumentation i journalsystemet"},
      {AdBlockKind::item, "Läkemedelshantering på delegation"},
      {AdBlockKind::item, "Social samvaro"},
      {AdBlockKind::paragraph, "Vi erbjuder kollektivavtal."},
      {AdBlockKind::paragraph, "Krav:"},
      {AdBlockKind::item, "Undersköterskeexamen"},
      {AdBlockKind::paragraph, "*Inte en punkt"},
      {AdBlockKind::paragraph, "<b>Välkommen</b> med din ansökan &amp; ditt CV!"},
  };
  EXPECT_EQ(blocks_text(ad_text_blocks(testing::read_fixture("ad-text.txt"))),
            blocks_text(expected));
}

TEST(AdText, RealTextsKeepTheirListsAndBreaks) {
  auto ad = read_ad(fixture_answer(0), "23174210");
  ASSERT_TRUE(ad);
  // ad_blocks() gives the blocks of the ad's text and then its conditions under the heading
  // "Villkor", while ad_text_blocks() takes a bare text and knows nothing of conditions.
  const std::vector<AdTextBlock> blocks = ad_blocks(*ad);
  const std::string text = blocks_text(blocks);
  // The lead-in, then its list without a blank line between; the next paragraph after the list.
  EXPECT_NE(text.find("|P:Du får också gärna ha erfarenhet om/inom några av följande:|I:Jira|"
                      "I:Linux|I:HTML5, jQuery eller CSS|"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("|I:Oracle|P:Not4real har utsetts"), std::string::npos) << text;
  // A single line break stays inside its paragraph as a newline; it neither splits the block nor
  // turns into a space.
  EXPECT_NE(text.find("LAN-kväll på kontoret.\nVi letar efter dig"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("|H:Villkor|P:Detta är våra villkor!|")) << text;
  // These hold for each block whatever the text says: it is not empty, does not start with a space
  // and has no run of two spaces.
  for (const AdTextBlock& b : blocks) {
    EXPECT_FALSE(b.text.empty());
    EXPECT_FALSE(b.text.starts_with(' ')) << b.text;
    EXPECT_EQ(b.text.find("  "), std::string::npos) << b.text;
  }

  // "-" and a tab make items, as in the second hit.
  auto second = read_ad(fixture_answer(1), "23187561");
  ASSERT_TRUE(second);
  const std::string second_text = blocks_text(ad_blocks(*second));
  EXPECT_NE(second_text.find("|P:Vi tror att du:|I:Ser möjligheter där andra ser hinder.|"),
            std::string::npos)
      << second_text;
  // The second hit has null conditions, so the heading must be left out along with them.
  EXPECT_EQ(second_text.find("Villkor"), std::string::npos);
}

TEST(AdText, ControlCharactersAndLineEnds) {
  struct Case {
    // Held as std::string because one case contains a zero byte, which would end a C string early.
    std::string text;
    const char* blocks;
  };
  // "\r\n" must count as one break: read as two it would leave a blank line, and "a" and "b" would
  // become separate paragraphs. A bullet sign makes an item even without a blank after it, whereas
  // "-x" stays a paragraph, and a marker with nothing behind it gives no block. Some literals are
  // split before "b" or "c" because a hex escape would otherwise take that letter as another
  // digit.
  const Case cases[] = {
      {"a\r\nb\rc", "P:a\nb\nc|"},
      {"a\tb\t\tc", "P:a b c|"},
      {std::string("a\x01\x1F\x7F") + '\0' + "b", "P:ab|"},
      {"a\xC2\x85\xC2\x9F"
       "b",
       "P:ab|"},  // C1 controls
      {"\xC2\xA0 a\xC2\xA0"
       "b \xC2\xA0",
       "P:a\xC2\xA0"
       "b|"},  // no-break spaces trimmed
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       "P:a\nb|P:c|"},  // line and paragraph separators
      {"\n\n \n\t\n", ""},
      {"•Jira\n• Linux\n- \n*\n-x", "I:Jira|I:Linux|P:-x|"},
      {"<script>alert(1)</script>\n&lt;b&gt;", "P:<script>alert(1)</script>\n&lt;b&gt;|"},
  };
  for (const Case& c : cases) EXPECT_EQ(blocks_text(ad_text_blocks(c.text)), c.blocks) << c.text;

  // With no text at all, the conditions still get their heading and their line ends are normalised
  // in the same way.
  AdRecord ad;
  ad.conditions = "Heltid\r\nKontorstid";
  EXPECT_EQ(blocks_text(ad_blocks(ad)), "H:Villkor|P:Heltid\nKontorstid|");
  // Conditions made up of blanks count as none, so no heading is left standing over nothing.
  ad.conditions = " \r\n ";
  EXPECT_EQ(blocks_text(ad_blocks(ad)), "");
}

// The limit is generous by default, so that only a test about lateness, which passes its own
// 200ms, depends on timing.
SearchConfig config_for(const FakeService& service, std::chrono::milliseconds limit = 5000ms) {
  return SearchConfig{service.url(), "https://pb.example", limit};
}

TEST(FetchAd, GeneratedAdFromTheFakeService) {
  FakeService service;
  // The same two arguments go to generate_ad_answer() below. The fake service's default answer for
  // this id has to agree with both for the test to pass.
  const testing::GeneratedAd generated = testing::generated_ad("AvNB_uwa_6n6", 4);
  AdFetch fetch = fetch_ad(config_for(service), generated.id);
  ASSERT_EQ(fetch.status, AdFetchStatus::fetched) << fetch.error;
  // The fetch hands back the raw answer unchanged next to the record read from it; a kept copy
  // stores that raw text.
  EXPECT_EQ(fetch.ad.answer, testing::generate_ad_answer("AvNB_uwa_6n6", 4));
  EXPECT_EQ(fetch.ad.record.id, generated.id);
  EXPECT_EQ(fetch.ad.record.headline, generated.headline);
  EXPECT_EQ(fetch.ad.record.employer, generated.employer);
  EXPECT_EQ(fetch.ad.record.municipality, "Stockholm");
  // The demo's texts read as paragraphs and lists.
  const std::vector<AdTextBlock> blocks = ad_blocks(fetch.ad.record);
  EXPECT_GE(std::count_if(blocks.begin(), blocks.end(),
                          [](const AdTextBlock& b) { return b.kind == AdBlockKind::item; }),
            9);
  EXPECT_GE(std::count_if(blocks.begin(), blocks.end(),
                          [](const AdTextBlock& b) { return b.kind == AdBlockKind::paragraph; }),
            5);

  const auto requests = service.requests();
  // Exactly one request per fetch. The check must stop the test, as `requests[0]` is read right
  // after it.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/ad/" + generated.id);
  EXPECT_EQ(requests[0].query, "");
  // A missing header gives an empty string, so the comparison fails with a message instead of
  // dereferencing the end iterator.
  const auto header = [&](const char* name) {
    const auto found = requests[0].headers.find(name);
    return found == requests[0].headers.end() ? std::string() : found->second;
  };
  EXPECT_EQ(header("Accept"), "application/json");
  EXPECT_EQ(header("User-Agent"), USER_AGENT);

  // One client serves several fetches; an id the service never gave is gone.
  auto client = build_ad_client(5000ms);
  ASSERT_TRUE(client);
  // The whole result is compared with the first fetch, so a client handed in from outside must
  // behave just like the one-off call that takes a config.
  EXPECT_EQ(fetch_ad(*client, service.url(), generated.id), fetch);
  const AdFetch unknown = fetch_ad(*client, service.url(), "20000000");
  EXPECT_EQ(unknown.status, AdFetchStatus::gone);
  EXPECT_EQ(unknown.error, AD_GONE_TEXT);
}

TEST(FetchAd, OutcomesAsATable) {
  struct Case {
    const char* name;
    FakeResponse answer;
    AdFetchStatus status;
    const char* error;
    // The default lets the rows that are no refusal leave this out, and the loop then checks that
    // the fetch reported none.
    ServiceRefusal refusal = {};
  };
  // A 429 is a refusal with an empty error text: the caller gets the status code and the
  // Retry-After value as sent, here "120". The 503 row has no such header and gives an empty
  // string.
  FakeResponse busy{429, "{}"};
  busy.retry_after = "120";
  // The redirect is followed to "/ad/9", which answers with a valid ad. Its id is "9" while "7"
  // was asked for, so the outcome is `not_an_ad` rather than a fetched ad under the wrong id.
  FakeResponse moved{302};
  moved.location = "/ad/9";
  const Case cases[] = {
      {"ad", {200, R"({"id":"7","headline":"Kock"})"}, AdFetchStatus::fetched, ""},
      {"gone", {404, R"({"message":"Ad not found"})"}, AdFetchStatus::gone, AD_GONE_TEXT},
      {"busy", busy, AdFetchStatus::refused, "", {429, "120"}},
      {"unavailable", {503}, AdFetchStatus::refused, "", {503, ""}},
      {"another ad", {200, fixture_answer(0)}, AdFetchStatus::not_an_ad, NOT_AN_AD_TEXT},
      {"a page", {200, "<html></html>", "text/html"}, AdFetchStatus::not_an_ad, NOT_AN_AD_TEXT},
      {"too large",
       {200, answer_of_size(AD_ANSWER_LIMIT + 1)},
       AdFetchStatus::not_an_ad,
       NOT_AN_AD_TEXT},
      {"server error",
       {500},
       AdFetchStatus::failed,
       "Kunde inte hämta annonsen: The requested URL returned error: 500"},
      {"redirect to another ad", moved, AdFetchStatus::not_an_ad, NOT_AN_AD_TEXT},
  };
  for (const Case& c : cases) {
    // Each row gets its own service, which is gone before the next row starts, so the lambda's
    // reference to `c` stays valid.
    FakeService service([&](const RecordedRequest& r) {
      // "/ad/9" needs its own answer: if it returned the row's redirect as well, the client would
      // be sent round in a loop.
      return r.path == "/ad/9" ? FakeResponse{200, R"({"id":"9"})"} : c.answer;
    });
    const AdFetch fetch = fetch_ad(config_for(service), "7");
    EXPECT_EQ(fetch.status, c.status) << c.name << ": " << fetch.error;
    EXPECT_EQ(fetch.error, c.error) << c.name;
    EXPECT_EQ(fetch.refusal, c.refusal) << c.name;
    // Only the "ad" row gets here, which is why the headline can be a fixed word.
    if (c.status == AdFetchStatus::fetched) {
      EXPECT_EQ(fetch.ad.answer, c.answer.body);
      EXPECT_EQ(fetch.ad.record.headline, "Kock");
    }
  }
}

TEST(FetchAd, NoAnswerAndIdsThatAreNotPlain) {
  FakeResponse stalled{200, R"({"id":"7"})"};
  // The service holds its answer for 2000 ms against a limit of 200 ms. The body itself is a good
  // ad, so only the delay can make the fetch fail.
  stalled.stall_ms = 2000;
  FakeService service([&](const RecordedRequest&) { return stalled; });
  const AdFetch late = fetch_ad(config_for(service, 200ms), "7");
  EXPECT_EQ(late.status, AdFetchStatus::failed);
  EXPECT_TRUE(late.error.starts_with("Kunde inte hämta annonsen: ")) << late.error;
  // The message must go on after the fixed opening with some reason, whose wording is left open
  // here.
  EXPECT_GT(late.error.size(), std::string_view("Kunde inte hämta annonsen: ").size());

  // Drops the request of the late fetch, so that the check after the loop counts only what the bad
  // ids caused.
  service.clear_requests();
  // Put into the path, these would ask for something other than one ad: "../search" climbs out of
  // it and "7?offset=1" adds a query. They are turned down before anything is sent, which the
  // empty request list confirms.
  for (const char* id : {"../search", "7?offset=1", "", "7/logo"}) {
    const AdFetch refused = fetch_ad(config_for(service), id);
    EXPECT_EQ(refused.status, AdFetchStatus::failed) << id;
    EXPECT_EQ(refused.error, "Kunde inte hämta annonsen: ogiltigt annons-id") << id;
  }
  EXPECT_TRUE(service.requests().empty());

  // The service is destroyed at the end of the block and only its address is kept, so the next
  // fetch goes to a place where nobody answers.
  std::string closed;
  {
    FakeService stopped;
    closed = stopped.url();
  }
  const AdFetch nobody = fetch_ad(SearchConfig{closed, "https://pb.example", 2000ms}, "7");
  EXPECT_EQ(nobody.status, AdFetchStatus::failed);
  EXPECT_TRUE(nobody.error.starts_with("Kunde inte hämta annonsen: ")) << nobody.error;
}

TEST(KeptAd, TextFormAndRoundTrip) {
  // Reading a file back rebuilds the record from the answer text. The id and headline set by hand
  // below must therefore match that text, or the round trip would not compare equal.
  KeptAd small{{{}, R"({"id":"7","headline":"Kock"})"}, "2026-12-16", true};
  small.ad.record.id = "7";
  small.ad.record.headline = "Kock";
  auto text = kept_ad_to_json(small);
  ASSERT_TRUE(text) << text.error();
  // The answer stands in the file as JSON of its own, not as an escaped string, and its inner
  // bytes are not laid out anew like the members around it.
  EXPECT_EQ(*text,
            "{\n  \"kept\": \"2026-12-16\",\n  \"gone\": true,\n"
            "  \"ad\": {\"id\":\"7\",\"headline\":\"Kock\"}\n}");
  auto back = kept_ad_from_json(*text, "7");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, small);

  // A real answer comes back byte for byte, without the blanks around it.
  const std::string answer = fixture_answer(0);
  auto record = read_ad(answer, "23174210");
  ASSERT_TRUE(record);
  // The answer gets a newline and a space in front and a line end behind. Only these may be lost;
  // everything between them must come back exactly.
  KeptAd real{{*record, "\n " + answer + "\r\n"}, "2026-01-31", false};
  text = kept_ad_to_json(real);
  ASSERT_TRUE(text) << text.error();
  back = kept_ad_from_json(*text, "23174210");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->ad.answer, answer);
  EXPECT_EQ(back->ad.record, *record);
  EXPECT_EQ(back->kept, "2026-01-31");
  EXPECT_FALSE(back->gone);

  EXPECT_EQ(kept_ad_file_name("23174210"), "23174210.json");
  // An id that is not plain gives an empty name, so "../applications" can never turn into a path
  // outside the folder.
  for (const char* id : {"", "..", "../applications", "1/2", "a b"})
    EXPECT_EQ(kept_ad_file_name(id), "") << id;
}

TEST(KeptAd, DamagedFilesAreRefused) {
  const std::string ad = R"({"id":"7"})";
  // Takes ready JSON pieces, quotes included, so a case can damage one member and leave the other
  // two sound. Passing 20261216 without quotes, for instance, makes the day a number.
  const auto file = [&](std::string kept, std::string gone, std::string answer) {
    return "{\"kept\": " + kept + ", \"gone\": " + gone + ", \"ad\": " + answer + "}";
  };
  // The undamaged file has to pass first; otherwise the refusals below could all stem from a
  // mistake in the helper.
  const std::string good = file("\"2026-12-16\"", "false", ad);
  ASSERT_TRUE(kept_ad_from_json(good, "7"));
  // An unknown member is checked and skipped, as in the program's other files.
  EXPECT_TRUE(kept_ad_from_json(R"({"later": [1, {"x": null}], )" + good.substr(1), "7"));
  // All three members are required, and the day must exist in the calendar, so 2026-02-30 fails. A
  // repeated "kept" is refused, unlike a repeated key inside an ad, where the last value counts.
  // The ad must be an object with the asked id; the same text wrapped in a string or an array will
  // not do.
  const std::string cases[] = {
      "",
      "{}",
      good.substr(0, good.size() / 2),
      good + "x",
      "\xEF\xBB\xBF" + good,
      file("\"2026-02-30\"", "false", ad),
      file("\"16/12/2026\"", "false", ad),
      file("20261216", "false", ad),
      file("\"2026-12-16\"", "\"no\"", ad),
      file("\"2026-12-16\"", "false", R"({"id":"8"})"),
      file("\"2026-12-16\"", "false", R"("{\"id\":\"7\"}")"),
      file("\"2026-12-16\"", "false", R"([{"id":"7"}])"),
      file("\"2026-12-16\"", "false", R"({"id":"7",})"),
      R"({"kept": "2026-12-16", "ad": {"id":"7"}})",
      R"({"kept": "2026-12-16", "gone": false})",
      R"({"gone": false, "ad": {"id":"7"}})",
      R"({"kept": "2026-12-16", "kept": "2026-12-17", "gone": false, "ad": {"id":"7"}})",
      file("\"2026-12-16\"", "false", answer_of_size(AD_ANSWER_LIMIT + 1)),
  };
  for (const std::string& text : cases)
    EXPECT_FALSE(kept_ad_from_json(text, "7")) << text.substr(0, 120);
  // The largest answer still fits its file.
  EXPECT_TRUE(
      kept_ad_from_json(file("\"2026-12-16\"", "false", answer_of_size(AD_ANSWER_LIMIT)), "7"));
}

TEST(KeptAd, WriterRefusesWhatItsReaderWould) {
  // Sets the record's id and the answer text separately, so the two can disagree. The writer has
  // to compare them itself, as the first refused case shows with "8" against "7".
  const auto kept = [](std::string id, std::string answer, std::string day) {
    KeptAd k;
    k.ad.record.id = std::move(id);
    k.ad.answer = std::move(answer);
    k.kept = std::move(day);
    return k;
  };
  EXPECT_TRUE(kept_ad_to_json(kept("7", answer_of_size(AD_ANSWER_LIMIT), "2026-12-16")));
  // Size has a message of its own, since the answer may be a perfectly good ad that is one byte
  // over the limit.
  const auto too_big =
      kept_ad_to_json(kept("7", answer_of_size(AD_ANSWER_LIMIT + 1), "2026-12-16"));
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(), "Annonsen är större än 2 MB och kan inte sparas.");
  // In the second case the ids agree, but "../7" is not a plain id. The two after it have a sound
  // ad and a bad day: one empty, one in month 13.
  const KeptAd refused[] = {
      kept("8", R"({"id":"7"})", "2026-12-16"),
      kept("../7", R"({"id":"../7"})", "2026-12-16"),
      kept("7", R"({"id":"7"})", ""),
      kept("7", R"({"id":"7"})", "2026-13-01"),
      kept("7", R"({"id":"7"} {"id":"7"})", "2026-12-16"),
      kept("7", "", "2026-12-16"),
  };
  for (const KeptAd& k : refused) {
    const auto text = kept_ad_to_json(k);
    ASSERT_FALSE(text) << k.ad.answer;
    // These cases share one message, even where the day and not the ad is at fault.
    EXPECT_EQ(text.error(), "Annonsen kan inte sparas: " + std::string(NOT_AN_AD_TEXT));
  }
}

}  // namespace
}  // namespace kvarnlo
