// Retry-After in its three date forms and in seconds, and the back-off without it.
#include "search/service_wait.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kvarnlo {

namespace {

// Turns a service's refusal into the length of the pause before it may be asked again.
// service_wait first tries retry_after_delay and falls back on doubling pauses when that yields
// nothing; retry_after_delay takes a bare number as seconds and hands other text to http_date. The
// read_ helpers share a cursor `at`: on success it stands just past what was read, so a date form
// is written as one chain of calls that stops at the first mismatch. Nothing is kept between
// calls; the time, the count of refusals and the jitter come from the caller.
constexpr std::array<std::string_view, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Far beyond any pause, and far from overflowing while digits are added.
constexpr std::int64_t NUMBER_CEILING = 1'000'000'000'000;

/// Reads exactly `digits` digits (or, with `digits` 0, one or more) at `at`. A longer number
/// reads as NUMBER_CEILING: as a delay it asks for the longest pause there is.
bool read_number(std::string_view text, std::size_t& at, std::size_t digits, std::int64_t& out) {
  const std::size_t start = at;
  out = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' &&
         (digits == 0 || at - start < digits)) {
    // Capping after each digit keeps the product at about ten times the ceiling, so it fits in 64
    // bits however long the number is, and the cursor still passes all its digits.
    out = std::min(out * 10 + (text[at] - '0'), NUMBER_CEILING);
    ++at;
  }
  // On failure `at` may already have moved: "7:" read with `digits` 2 returns false with the
  // cursor past the 7. Callers must then give up on the text, not try another form from there.
  return at > start && (digits == 0 || at - start == digits);
}

bool read_text(std::string_view text, std::size_t& at, std::string_view wanted) {
  // A mismatch leaves `at` where it was, which lets http_date test for a blank and then try
  // another form from the same place.
  if (text.substr(at, wanted.size()) != wanted) return false;
  at += wanted.size();
  return true;
}

bool read_month(std::string_view text, std::size_t& at, unsigned& month) {
  for (std::size_t m = 0; m < MONTHS.size(); ++m)
    if (text.substr(at, 3) == MONTHS[m]) {
      month = static_cast<unsigned>(m + 1);
      at += 3;
      return true;
    }
  return false;
}

bool read_clock(std::string_view text, std::size_t& at, std::int64_t& seconds) {
  std::int64_t h = 0, m = 0, s = 0;
  if (!read_number(text, at, 2, h) || !read_text(text, at, ":") || !read_number(text, at, 2, m) ||
      !read_text(text, at, ":") || !read_number(text, at, 2, s))
    return false;
  // Second 60 is let through for leap seconds; 23:59:60 becomes 86400, which is midnight of the
  // next day.
  if (h > 23 || m > 59 || s > 60) return false;
  seconds = h * 3600 + m * 60 + s;
  return true;
}

/// An HTTP date as a time, or nothing.
std::optional<std::chrono::system_clock::time_point> http_date(std::string_view text) {
  // The comma alone separates the first two forms from asctime; the weekday before it is not
  // checked.
  std::size_t at = text.find(',');
  std::int64_t day = 0, year = 0, clock = 0;
  unsigned month = 0;
  if (at != std::string_view::npos) {
    ++at;
    if (!read_text(text, at, " ") || !read_number(text, at, 2, day)) return std::nullopt;
    if (read_text(text, at, " ")) {
      // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
      if (!read_month(text, at, month) || !read_text(text, at, " ") ||
          !read_number(text, at, 4, year) || !read_text(text, at, " "))
        return std::nullopt;
    } else {
      // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
      if (!read_text(text, at, "-") || !read_month(text, at, month) || !read_text(text, at, "-") ||
          !read_number(text, at, 2, year) || !read_text(text, at, " "))
        return std::nullopt;
      // Two-digit years run from 1970 to 2069: 94 becomes 1994, 69 becomes 2069.
      year += year < 70 ? 2000 : 1900;
    }
    if (!read_clock(text, at, clock) || !read_text(text, at, " GMT") || at != text.size())
      return std::nullopt;
  } else {
    // asctime: "Sun Nov  6 08:49:37 1994"
    at = 0;
    if (text.size() < 4 || text[3] != ' ') return std::nullopt;
    at = 4;
    if (!read_month(text, at, month) || !read_text(text, at, " ")) return std::nullopt;
    // asctime pads a one-digit day with a blank, so a second blank here means exactly one digit
    // follows.
    if (read_text(text, at, " ")) {
      if (!read_number(text, at, 1, day)) return std::nullopt;
    } else if (!read_number(text, at, 2, day)) {
      return std::nullopt;
    }
    if (!read_text(text, at, " ") || !read_clock(text, at, clock) || !read_text(text, at, " ") ||
        !read_number(text, at, 4, year) || at != text.size())
      return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(year)},
                                         std::chrono::month{month},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // The readers only check digits, so days such as 00 or 31 February are caught here.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days{date} + std::chrono::seconds{clock};
}

}  // namespace

bool asks_to_wait(long status) { return status == 429 || status == 503; }

std::optional<std::chrono::seconds> retry_after_delay(std::string_view value,
                                                      std::chrono::system_clock::time_point now) {
  value = trimmed(value);
  if (value.empty()) return std::nullopt;
  std::size_t at = 0;
  std::int64_t seconds = 0;
  // Text that starts with a digit is never tried as a date: "120" gives 120 seconds, "120s" gives
  // nothing.
  if (read_number(value, at, 0, seconds)) {
    if (at != value.size()) return std::nullopt;
    return std::chrono::seconds{seconds};
  }
  const auto date = http_date(value);
  if (!date) return std::nullopt;
  if (*date <= now) return std::chrono::seconds{0};
  // Rounded up so that the pause cannot end before the date: 1.2 seconds left becomes 2.
  return std::chrono::ceil<std::chrono::seconds>(*date - now);
}

std::chrono::seconds service_wait(const ServiceRefusal& refusal, int refusals,
                                  std::chrono::system_clock::time_point now, double jitter) {
  // A delay of zero still counts as an answer, so a date in the past gives the one-minute minimum
  // and not the back-off.
  if (const auto asked = retry_after_delay(refusal.retry_after, now))
    return std::clamp(*asked, MIN_SERVICE_WAIT, MAX_SERVICE_WAIT);
  // Keeps the shift between 0 and 15, so a count below 1 acts as the first refusal and a huge one
  // cannot overflow. The third refusal gives 60 << 2 = 240 seconds; the sixth gives 1920, cut to
  // 1800.
  const int doublings = std::clamp(refusals, 1, 16) - 1;
  const std::int64_t full =
      std::min<std::int64_t>(std::int64_t{60} << doublings, MAX_BACKOFF.count());
  // With jitter 0.5 the share is 0.875, which turns 240 seconds into 210.
  const double share = 0.75 + 0.25 * std::clamp(jitter, 0.0, 1.0);
  return std::chrono::seconds{static_cast<std::int64_t>(static_cast<double>(full) * share)};
}

}  // namespace kvarnlo
