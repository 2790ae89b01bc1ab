// The text of the notice about new ads, shortened to what the system's notices show whole.
#include "watch/notice_text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "catalogue/text_keys.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

constexpr std::size_t AD_LINE_LIMIT = 100;  // characters
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";
// A line cut shorter than this (in UTF-16 code units, its "…" included) says too little to be
// worth its place: fewer ads are named instead.
constexpr std::size_t SHORTEST_CUT = 12;

/// Whether `c` would break the notice's lines or show as a box: C0, DEL, C1, and the line and
/// paragraph separators.
bool is_control(utf8proc_int32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

/// An ad's text for the notice: control characters as spaces, an invalid byte as U+FFFD (the
/// notice services take valid UTF-8 only), white space trimmed at both ends.
std::string clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    utf8proc_int32_t c;
    const utf8proc_ssize_t length =
        utf8proc_iterate(p + at, static_cast<utf8proc_ssize_t>(text.size() - at), &c);
    if (length <= 0) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    if (is_control(c))
      out.push_back(' ');
    else
      out.append(text.substr(at, static_cast<std::size_t>(length)));
    at += static_cast<std::size_t>(length);
  }
  return std::string(trim_white_space(out));
}

/// Bytes of the UTF-8 sequence led by `b` (valid text only).
std::size_t sequence_length(unsigned char b) {
  return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

/// UTF-16 code units of valid UTF-8 text: two for a character above U+FFFF.
std::size_t utf16_units(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

/// `line` cut to whole characters and ended with "…", within `max_units` UTF-16 code units and
/// `max_chars` characters; empty when not even one character fits before the "…".
std::string shortened(std::string_view line, std::size_t max_units, std::size_t max_chars) {
  std::size_t at = 0;
  std::size_t units = 0;
  std::size_t chars = 0;
  while (at < line.size()) {
    const auto lead = static_cast<unsigned char>(line[at]);
    const std::size_t next_units = lead >= 0xF0 ? 2 : 1;
    // The "…" takes one unit and one character more.
    if (units + next_units + 1 > max_units || chars + 2 > max_chars) break;
    units += next_units;
    ++chars;
    at += sequence_length(lead);
  }
  std::string_view kept = line.substr(0, at);
  while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
  if (kept.empty()) return {};
  return std::string(kept) + std::string(ELLIPSIS);
}

/// "{headline} – {employer}, {place}", a missing part left out with its separator.
std::string ad_line(const JobAd& ad) {
  std::string line = clean(ad.headline());
  if (line.empty()) line = TR("Annons");
  const std::string employer = clean(ad.employer());
  std::string place = clean(ad.city());
  if (place.empty()) place = clean(ad.municipality());
  if (!employer.empty()) line += " \xE2\x80\x93 " + employer;  // en dash
  if (!place.empty()) line += ", " + place;
  return line;
}

/// The line within `cap` UTF-16 code units, its text shortened and its tail whole; empty when
/// not even one character of the text fits.
std::string fitted_line(const NoticeLine& line, std::size_t cap) {
  const std::size_t tail = utf16_units(line.tail);
  if (utf16_units(line.text) + tail <= cap) return line.text + line.tail;
  if (tail >= cap) return {};
  const std::string text = shortened(line.text, cap - tail, AD_LINE_LIMIT);
  return text.empty() ? text : text + line.tail;
}

/// The lines each made to fit within `cap` UTF-16 code units; false when a line cannot keep
/// even one character.
bool fit_to(const std::vector<NoticeLine>& lines, std::size_t cap,
            std::vector<std::string>& fitted) {
  fitted.clear();
  for (const NoticeLine& line : lines) {
    fitted.push_back(fitted_line(line, cap));
    if (fitted.back().empty()) return false;
  }
  return true;
}

std::size_t total_units(const std::vector<std::string>& lines) {
  std::size_t n = 0;
  for (const std::string& line : lines) n += utf16_units(line);
  return n;
}

/// The ad lines within `budget` UTF-16 code units in all: the longest are cut to one common
/// length, the largest that fits, so that the shorter stay whole. False when that length would
/// be under SHORTEST_CUT.
bool fit_lines(const std::vector<NoticeLine>& lines, std::size_t budget,
               std::vector<std::string>& fitted) {
  std::size_t longest = 0;
  for (const NoticeLine& line : lines)
    longest = std::max(longest, utf16_units(line.text) + utf16_units(line.tail));
  if (fit_to(lines, longest, fitted) && total_units(fitted) <= budget) return true;
  for (std::size_t cap = longest; cap-- > SHORTEST_CUT;)
    if (fit_to(lines, cap, fitted) && total_units(fitted) <= budget) return true;
  return false;
}

}  // namespace

std::string clean_notice_text(std::string_view text) { return clean(text); }

std::string notice_body(std::string_view head, std::vector<NoticeLine> lines, std::size_t total,
                        std::size_t body_limit) {
  for (NoticeLine& line : lines) {
    const std::size_t tail = utf8_length(line.tail);
    if (utf8_length(line.text) + tail > AD_LINE_LIMIT && tail < AD_LINE_LIMIT)
      line.text = shortened(line.text, SIZE_MAX, AD_LINE_LIMIT - tail);
  }
  // Drop lines from the end until the rest fits; the head and the rest line stay whole.
  std::vector<std::string> fitted;
  for (;; lines.pop_back()) {
    const std::size_t rest = total > lines.size() ? total - lines.size() : 0;
    const std::string rest_line =
        rest > 0 ? fill(TR("… och {m} till"), {{"m", std::to_string(rest)}}) : "";
    const std::size_t parts = (head.empty() ? 0 : 1) + lines.size() + (rest_line.empty() ? 0 : 1);
    const std::size_t fixed =
        utf16_units(head) + utf16_units(rest_line) + (parts > 0 ? parts - 1 : 0);
    if (lines.empty() || (fixed < body_limit && fit_lines(lines, body_limit - fixed, fitted))) {
      if (lines.empty()) fitted.clear();
      std::string body(head);
      for (const std::string& line : fitted) (body.empty() ? body : body += "\n") += line;
      if (!rest_line.empty()) (body.empty() ? body : body += "\n") += rest_line;
      return body;
    }
  }
}

NoticeText new_ads_notice(const AdList& ads, std::span<const std::uint32_t> places, bool watched,
                          std::size_t body_limit) {
  NoticeText notice{"Kvarnlo", {}};
  const std::size_t n = places.size();
  if (n == 0) return notice;
  // Swedish says "nya jobbannonser" for one as well.
  const auto count = static_cast<long long>(n);
  const std::string count_line =
      fill(watched ? trn("{n} nya jobbannonser som matchar dina bevakningar",
                         "{n} nya jobbannonser som matchar dina bevakningar", count)
                   : trn("{n} nya jobbannonser i dina valda kommuner",
                         "{n} nya jobbannonser i dina valda kommuner", count),
           {{"n", std::to_string(n)}});
  std::vector<NoticeLine> lines;
  for (const std::uint32_t place : places) {
    if (lines.size() == NOTICE_AD_LINES) break;
    if (place < ads.size()) lines.push_back({ad_line(ads[place]), {}});
  }
  notice.body = notice_body(count_line, std::move(lines), n, body_limit);
  return notice;
}

}  // namespace kvarnlo
