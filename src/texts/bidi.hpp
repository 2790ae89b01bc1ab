// Lines of text in the order they are drawn: the bidirectional algorithm lays right-to-left runs
// out, Arabic letters joined into their presentation forms. Text is kept in logical order
// everywhere else; only drawing asks for this.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "texts/direction.hpp"

namespace kvarnlo {

/// `line` (UTF-8, logical order, no line break) as drawn left to right on the screen: runs
/// ordered by the bidirectional algorithm on `base`, mirrored brackets, Arabic letters in their
/// contextual presentation forms (lam-alef as one ligature), invisible direction marks left out.
/// A line with no right-to-left letter comes back as it is, whatever `base`. Bytes that are not
/// UTF-8 become U+FFFD; it does not fail.
std::string display_line(std::string_view line, TextDirection base);

/// Whether `text` holds a right-to-left letter or mark (Arabic, Hebrew, RLM and the like).
bool has_right_to_left(std::string_view text);

/// The width a piece of text takes when drawn; it is given the piece in display order.
using MeasureText = std::function<float(std::string_view)>;

/// `paragraph` broken into lines no wider than `max_width`, in logical order: at each "\n", and
/// between words where the next word would not fit (a word wider than a line gets one of its own).
/// Words are measured in their joined forms, since those are what take the room.
std::vector<std::string_view> wrap_logical(std::string_view paragraph, float max_width,
                                           TextDirection base, const MeasureText& measure);

/// `paragraph` wrapped as `wrap_logical` does and then each line ordered for display; never the
/// other way round, which would scatter a sentence's words over its lines.
std::vector<std::string> display_paragraph(std::string_view paragraph, float max_width,
                                           TextDirection base, const MeasureText& measure);

/// Display forms already worked out, so that a text is shaped once, not on every frame. Keyed by
/// the text's content (a text filled into a reused buffer changes under the same address); the
/// owner clears it when the language changes.
struct BidiCache {
  static constexpr std::size_t CAPACITY = 8192;  // texts kept before all are dropped at once

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  using Lines = std::unordered_map<std::string, std::string, Hash, std::equal_to<>>;
  using Paragraphs =
      std::unordered_map<std::string, std::vector<std::string>, Hash, std::equal_to<>>;

  Lines lines[2];  // by base direction
  Paragraphs paragraphs[2];
  std::uint32_t generation = 0;  // the language generation the forms were made for
  std::string key;               // a paragraph's key, built here to keep its capacity
};

/// Drops every kept form when `generation` (the language's) has moved on.
void renew_bidi_cache(BidiCache& cache, std::uint32_t generation);

/// `line` in display order, from `cache` when it was shaped before. A line with no right-to-left
/// letter is returned as the very same view and kept nowhere. The view lives until the next call
/// on `cache`.
std::string_view cached_display_line(BidiCache& cache, std::string_view line, TextDirection base);

/// `paragraph` as `display_paragraph` lays it out for `max_width` (taken to whole pixels), from
/// `cache` when it was laid out before for that width. Lives until the next call on `cache`.
const std::vector<std::string>& cached_display_paragraph(BidiCache& cache,
                                                         std::string_view paragraph,
                                                         float max_width, TextDirection base,
                                                         const MeasureText& measure);

}  // namespace kvarnlo
