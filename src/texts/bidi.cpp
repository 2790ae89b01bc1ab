// Orders and joins lines with FriBidi: bidirectional levels, Arabic joining and shaping, then the
// visual order of one line.
#include "texts/bidi.hpp"

#include <fribidi.h>

#include <cmath>

#include "texts/utf8.hpp"

namespace kvarnlo {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

/// The code point at `at` (advanced past it); a malformed sequence is one U+FFFD per byte.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  }
  if (length == 0 || text.size() - at < length) {
    ++at;
    return REPLACEMENT;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return REPLACEMENT;
    }
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++at;
    return REPLACEMENT;
  }
  at += length;
  return value;
}

/// Characters that steer the algorithm or mark a ligature's second half but have no glyph: the
/// drawing library would show them as a box.
bool invisible(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == FRIBIDI_CHAR_FILL;
}

bool right_to_left(char32_t c) {
  return c >= 0x80 && FRIBIDI_IS_RTL(fribidi_get_bidi_type(static_cast<FriBidiChar>(c)));
}

}  // namespace

bool has_right_to_left(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    if (right_to_left(next_code_point(text, at))) return true;
  }
  return false;
}

std::string display_line(std::string_view line, TextDirection base) {
  if (!has_right_to_left(line)) return std::string(line);

  std::vector<FriBidiChar> text;
  text.reserve(line.size());
  for (std::size_t at = 0; at < line.size();)
    text.push_back(static_cast<FriBidiChar>(next_code_point(line, at)));
  const auto length = static_cast<FriBidiStrIndex>(text.size());

  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size());
  std::vector<FriBidiArabicProp> joining(text.size());
  fribidi_get_bidi_types(text.data(), length, types.data());
  // After Arabic letters digits count as Arabic numbers, which a hyphen does not hold together:
  // "2026-12-18" would come out as "18-12-2026". A hyphen between digits binds as a colon does.
  for (std::size_t i = 1; i + 1 < text.size(); ++i)
    if (text[i] == '-' && FRIBIDI_IS_NUMBER(types[i - 1]) && FRIBIDI_IS_NUMBER(types[i + 1]))
      types[i] = FRIBIDI_TYPE_CS;
  fribidi_get_bracket_types(text.data(), length, types.data(), brackets.data());
  FriBidiParType direction =
      base == TextDirection::right_to_left ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction,
                                          levels.data()) == 0)
    return std::string(line);

  // Joining and shaping read the letters in logical order, so both come before the reordering.
  fribidi_get_joining_types(text.data(), length, joining.data());
  fribidi_join_arabic(types.data(), length, levels.data(), joining.data());
  fribidi_shape(
      FRIBIDI_FLAG_SHAPE_MIRRORING | FRIBIDI_FLAG_SHAPE_ARAB_PRES | FRIBIDI_FLAG_SHAPE_ARAB_LIGA,
      levels.data(), length, joining.data(), text.data());
  if (fribidi_reorder_line(FRIBIDI_FLAG_REORDER_NSM, types.data(), length, 0, direction,
                           levels.data(), text.data(), nullptr) == 0)
    return std::string(line);

  std::string out;
  out.reserve(line.size());
  for (const FriBidiChar c : text)
    if (!invisible(c)) append_utf8(out, c);
  return out;
}

std::vector<std::string_view> wrap_logical(std::string_view paragraph, float max_width,
                                           TextDirection base, const MeasureText& measure) {
  std::vector<std::string_view> lines;
  const float space = measure(" ");
  std::size_t start = 0;
  while (true) {
    const std::size_t newline = paragraph.find('\n', start);
    const std::string_view part = paragraph.substr(
        start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    // Greedy: a word goes on the line while it fits, and starts the next one otherwise.
    std::size_t line_start = 0;
    std::size_t line_end = 0;
    float width = 0;
    bool empty = true;
    std::size_t at = 0;
    while (at <= part.size()) {
      std::size_t end = part.find(' ', at);
      if (end == std::string_view::npos) end = part.size();
      if (end > at) {
        const std::string_view word = part.substr(at, end - at);
        const float word_width = measure(display_line(word, base));
        if (!empty && width + space + word_width > max_width) {
          lines.push_back(part.substr(line_start, line_end - line_start));
          empty = true;
        }
        if (empty) {
          line_start = at;
          width = word_width;
          empty = false;
        } else {
          width += space + word_width;
        }
        line_end = end;
      }
      at = end + 1;
    }
    lines.push_back(empty ? part.substr(0, 0) : part.substr(line_start, line_end - line_start));
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  return lines;
}

std::vector<std::string> display_paragraph(std::string_view paragraph, float max_width,
                                           TextDirection base, const MeasureText& measure) {
  std::vector<std::string> out;
  for (const std::string_view line : wrap_logical(paragraph, max_width, base, measure))
    out.push_back(display_line(line, base));
  return out;
}

void renew_bidi_cache(BidiCache& cache, std::uint32_t generation) {
  if (cache.generation == generation) return;
  for (auto& lines : cache.lines) lines.clear();
  for (auto& paragraphs : cache.paragraphs) paragraphs.clear();
  cache.generation = generation;
}

std::string_view cached_display_line(BidiCache& cache, std::string_view line, TextDirection base) {
  if (!has_right_to_left(line)) return line;
  BidiCache::Lines& lines = cache.lines[static_cast<std::size_t>(base)];
  if (const auto found = lines.find(line); found != lines.end()) return found->second;
  // Texts from the services come and go; a full cache starts over rather than grow without end.
  if (lines.size() >= BidiCache::CAPACITY) lines.clear();
  return lines.emplace(std::string(line), display_line(line, base)).first->second;
}

const std::vector<std::string>& cached_display_paragraph(BidiCache& cache,
                                                         std::string_view paragraph,
                                                         float max_width, TextDirection base,
                                                         const MeasureText& measure) {
  BidiCache::Paragraphs& paragraphs = cache.paragraphs[static_cast<std::size_t>(base)];
  // The width in whole pixels leads the key: a resized window lays the text out again.
  const long width = std::lround(max_width);
  std::string& key = cache.key;
  key = std::to_string(width);
  key.push_back('\n');
  key.append(paragraph);
  if (const auto found = paragraphs.find(key); found != paragraphs.end()) return found->second;
  if (paragraphs.size() >= BidiCache::CAPACITY) paragraphs.clear();
  auto lines = display_paragraph(paragraph, static_cast<float>(width), base, measure);
  return paragraphs.emplace(key, std::move(lines)).first->second;
}

}  // namespace kvarnlo
