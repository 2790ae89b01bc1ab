// Swedish local time from UTC, and the Swedish date of the services' date-time texts.
#include "search/swedish_time.hpp"

#include <cstdio>

#include "search/job_ad.hpp"

namespace kvarnlo {
namespace {

/// YYYYMMDD of a calendar day.
std::uint32_t packed(std::chrono::year_month_day date) {
  // 31 March 2024 becomes 20240331, so comparing two packed dates as numbers compares them as
  // days.
  return static_cast<std::uint32_t>(static_cast<int>(date.year())) * 10000 +
         static_cast<unsigned>(date.month()) * 100 + static_cast<unsigned>(date.day());
}

/// The number of two digits at `at`, or -1.
int two_digits(std::string_view text, std::size_t at) {
  // The length is tested first, so a caller may ask beyond the end of the text and gets -1.
  if (text.size() < at + 2 || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' ||
      text[at + 1] > '9')
    return -1;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

std::chrono::local_seconds swedish_local(std::chrono::sys_seconds utc) {
  using namespace std::chrono;
  // The UTC year is enough: around New Year, when the Swedish year may already be the next one,
  // both changeovers are months away.
  const year y = year_month_day{floor<days>(utc)}.year();
  const sys_seconds summer_from = sys_days{y / March / Sunday[last]} + hours{1};
  const sys_seconds summer_until = sys_days{y / October / Sunday[last]} + hours{1};
  // The start is included and the end is not. On the March Sunday 00:59:59 UTC is 01:59:59 in
  // Sweden, and a second later it is 03:00:00.
  const bool summer = utc >= summer_from && utc < summer_until;
  return local_seconds{(utc + hours{summer ? 2 : 1}).time_since_epoch()};
}

std::string swedish_time_text(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const local_seconds local = swedish_local(floor<seconds>(now));
  const local_days day = floor<days>(local);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{local - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::uint32_t swedish_date(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  return packed(year_month_day{floor<days>(swedish_local(floor<seconds>(now)))});
}

std::uint32_t swedish_date_of(std::string_view text) {
  using namespace std::chrono;
  const std::uint32_t written = packed_date(text);
  if (written == 0) return 0;
  // "THH:MM", then ":SS" and a fraction, each optional, then the zone if any.
  if (text.size() < 16 || (text[10] != 'T' && text[10] != ' ') || text[13] != ':') return written;
  const int h = two_digits(text, 11), m = two_digits(text, 14);
  if (h < 0 || h > 23 || m < 0 || m > 59) return written;
  std::size_t at = 16;
  int s = 0;
  if (at < text.size() && text[at] == ':') {
    s = two_digits(text, at + 1);
    if (s < 0 || s > 60) return written;
    at += 3;
    // The fraction is skipped without being kept, since part of a second cannot change the day.
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
      ++at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    }
  }
  const std::string_view zone = text.substr(at);
  int offset = 0;  // minutes east of UTC
  if (zone.empty()) {
    return written;
  } else if (zone == "Z" || zone == "z") {
    offset = 0;
  } else if (zone[0] == '+' || zone[0] == '-') {
    // A lone sign or a single digit gives -1 here, but the length checks below already turn such
    // zones away; "+02" passes with zero minutes.
    const int zh = two_digits(zone, 1);
    int zm = 0;
    if (zone.size() == 6 && zone[3] == ':')
      zm = two_digits(zone, 4);
    else if (zone.size() == 5)
      zm = two_digits(zone, 3);
    else if (zone.size() != 3)
      return written;
    if (zh < 0 || zh > 23 || zm < 0 || zm > 59) return written;
    // The sign covers hours and minutes together: "-03:30" is -210.
    offset = (zone[0] == '-' ? -1 : 1) * (zh * 60 + zm);
  } else {
    return written;
  }
  const year_month_day day{year{static_cast<int>(written / 10000)}, month{written / 100 % 100},
                           std::chrono::day{written % 100}};
  // The conversion to sys_days needs a real calendar day; a packed date that is not one is
  // returned as it stands.
  if (!day.ok()) return written;
  // The offset is east of UTC, so subtracting it gives UTC. "2024-06-30T23:30Z" is 01:30 the next
  // day in Sweden and yields 20240701; with "+02:00" it is 21:30 UTC, 23:30 in Sweden, and stays
  // 20240630.
  const sys_seconds instant = sys_days{day} + hours{h} + minutes{m} + seconds{s} - minutes{offset};
  return packed(year_month_day{floor<days>(swedish_local(instant))});
}

std::string swedish_date_text(std::string_view text) {
  const std::uint32_t date = swedish_date_of(text);
  // substr shortens the count itself, so a text of fewer than ten characters comes back whole.
  if (date == 0) return std::string(text.substr(0, 10));
  char out[16];
  // The remainders hold the parts to four, two and two digits, so the ten characters and the
  // terminator fit in `out`.
  std::snprintf(out, sizeof out, "%04u-%02u-%02u", date / 10000 % 10000, date / 100 % 100,
                date % 100);
  return out;
}

}  // namespace kvarnlo
