// The WinHTTP transport: its time-outs against a stalling fake service, its own error texts and
// the redirect rules it enforces itself.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "fake_service.hpp"
#include "platform/clock.hpp"
#include "platform/http_transport.hpp"
#include "platform/windows/http_redirect.hpp"

namespace kvarnlo {
namespace {

using testing::FakeResponse;
using testing::FakeService;
using testing::RecordedRequest;
using namespace std::chrono_literals;

// Runs the WinHTTP transport against a fake service on this machine, one service per case, and
// compares the body or error text it returns. The redirect rules are checked without any network,
// by calling follow_location directly, and a last test covers the local time and the monotonic
// clock. This helper opens a new transport for each call and passes a failure to open on as an
// ordinary error, so it shows up in the callers' text comparisons.
Result<std::string> get(const std::string& url, std::chrono::milliseconds limit) {
  auto transport = open_http_transport(HttpTransportOptions{"Kvarnlo/1.0", limit});
  if (!transport) return fail(transport.error());
  return http_transport_get(**transport, url);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(WinHttp, TimeLimitBoundsEveryWait) {
  struct Case {
    const char* what;
    FakeResponse response;
  } cases[] = {
      {"no response head", {200, "{}", "application/json", 5000}},
      {"body stalls after 16 KiB",
       [] {
         // 20000 bytes leave 3616 after the first 16384, so the transport still has something to
         // wait for during the pause of 16384 / 8000, about 2 s, which outlasts the 800 ms limit.
         FakeResponse r{200, std::string(20000, ' ')};
         r.bytes_per_second = 8000;  // one 16 KiB chunk, then two seconds of silence
         return r;
       }()},
  };
  for (const auto& c : cases) {
    FakeService service([&](const RecordedRequest&) { return c.response; });
    const auto start = std::chrono::steady_clock::now();
    auto body = get(service.url() + "/slow", 800ms);
    const double elapsed = seconds_since(start);
    ASSERT_FALSE(body.has_value()) << c.what;
    EXPECT_EQ(body.error(), "Operation timed out (error 12002)") << c.what;
    // An immediate failure would break the lower bound; sitting out the 2 s pause would break the
    // upper one.
    EXPECT_GE(elapsed, 0.7) << c.what;
    EXPECT_LT(elapsed, 1.8) << c.what;
  }
}

TEST(WinHttp, ErrorTextsEndInTheCode) {
  int port;
  {
    // Destroyed at the end of this block, which leaves a port number that was just in use but no
    // longer has a listener.
    FakeService gone;
    port = gone.port();
  }
  auto refused = get("http://127.0.0.1:" + std::to_string(port) + "/", 2000ms);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Could not connect to server (error 12029)");

  FakeService service([](const RecordedRequest&) {
    return FakeResponse{200, std::string(1000, 'x'), "text/plain", 0, true};
  });
  auto partial = get(service.url() + "/", 2000ms);
  ASSERT_FALSE(partial.has_value());
  // Compared whole: this text carries no number, unlike the refused connection's.
  EXPECT_EQ(partial.error(), "Transferred a partial file");
}

TEST(WinHttp, RedirectTargets) {
  // "z?r=2" replaces both the last segment and the old query, "?r=2" keeps the path /x/y, and
  // "//b.se/p" keeps only the scheme, so port 8443 is dropped too.
  struct Case {
    const char* from;
    const char* location;
    const char* target;  // nullptr: refused
  } cases[] = {
      {"https://a.se/x/y?q=1", "/z", "https://a.se/z"},
      {"https://a.se/x/y?q=1", "z?r=2", "https://a.se/x/z?r=2"},
      {"https://a.se/x/y?q=1", "?r=2", "https://a.se/x/y?r=2"},
      {"https://a.se:8443/x", "//b.se/p", "https://b.se/p"},
      {"https://a.se/x", "HTTPS://b.se/p#frag", "HTTPS://b.se/p"},
      {"http://a.se/x", "https://b.se/p", "https://b.se/p"},
      {"http://a.se", "p", "http://a.se/p"},
      {"https://a.se/x", "http://b.se/p", nullptr},
      {"https://a.se/x", "HTTP://b.se/p", nullptr},
      {"http://a.se/x", "file:///c:/windows", nullptr},
      {"http://a.se/x", "javascript:alert(1)", nullptr},
  };
  for (const auto& c : cases) {
    auto target = follow_location(c.from, c.location);
    if (c.target) {
      // The streamed error() is evaluated only when the assertion fails, which is when an error
      // exists; the same holds for *target in the branch below.
      ASSERT_TRUE(target.has_value()) << c.from << " " << c.location << ": " << target.error();
      EXPECT_EQ(*target, c.target) << c.from << " " << c.location;
    } else {
      ASSERT_FALSE(target.has_value()) << c.from << " " << c.location << ": " << *target;
      EXPECT_NE(target.error().find("Redirect"), std::string::npos) << target.error();
    }
  }
  // The loop only looks for "Redirect" in each refusal; the full wording is pinned here.
  const auto refused = follow_location("https://a.se/x", "http://b.se/p");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Redirect from https to http refused");
}

// A service's request for a pause is read from WinHTTP's headers as from curl's: the status and
// Retry-After of the last answer, also behind a redirect.
TEST(WinHttp, RefusalHeadIsReadFromTheAnswer) {
  // The 200 row shows that the head is filled on success too. The last row must end with an empty
  // retry_after, not the 7 sent with the redirect.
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
    // New for each case, so values from an earlier row cannot satisfy the checks.
    HttpAnswerHead head;
    auto body = http_transport_get(**transport,
                                   service.url() + (c.redirected ? "/moved" : "/search"), &head);
    // A refusal gives an error instead of a body, yet the head must still be filled in.
    EXPECT_EQ(body.has_value(), c.status == 200) << c.retry_after;
    EXPECT_EQ(head.status, c.status) << c.retry_after;
    EXPECT_EQ(head.retry_after, c.retry_after);
  }
}

TEST(WindowsClock, LocalTimeAndMonotonicClock) {
  EXPECT_TRUE(std::regex_match(local_time_hhmm(), std::regex("([01][0-9]|2[0-3]):[0-5][0-9]")));
  const MonoTime before = monotonic_now();
  std::this_thread::sleep_for(50ms);
  const double step = (monotonic_now() - before).count();
  // The lower bound leaves room below 50 ms for coarse clock ticks; the upper one also catches a
  // wrong unit, since milliseconds would give about 50.
  EXPECT_GE(step, 0.03);
  EXPECT_LT(step, 1.0);
}

}  // namespace
}  // namespace kvarnlo
