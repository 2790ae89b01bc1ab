// Lines in drawn order: Arabic letters joined, right-to-left runs laid out, wrapping before
// ordering, and the forms kept once shaped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "texts/bidi.hpp"

namespace kvarnlo {
namespace {

constexpr auto RTL = TextDirection::right_to_left;
constexpr auto LTR = TextDirection::left_to_right;

/// One column per code point, as a fixed-width font would measure.
float columns(std::string_view text) {
  float n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The expected lines are written in the order they are drawn, left to right, in the presentation
// forms the font holds: U+FE8F..U+FE92 are beh isolated, final, initial, medial.
TEST(Bidi, LinesAreJoinedAndOrderedForDisplay) {
  struct Case {
    const char* name;
    const char* logical;
    TextDirection base;
    float width;  // 0: one line, no wrapping
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"beh alone is isolated", "\u0628", RTL, 0, {"\uFE8F"}},
      {"beh initial, medial, final", "\u0628\u0628\u0628", RTL, 0, {"\uFE90\uFE92\uFE91"}},
      {"lam-alef is one ligature", "\u0644\u0627", RTL, 0, {"\uFEFB"}},
      {"lam-alef joined on its right takes its final form",
       "\u0628\u0644\u0627",
       RTL,
       0,
       {"\uFEFC\uFE91"}},
      {"a Swedish name stays left to right",
       "\u0645\u0646 Arbetsf\u00f6rmedlingen",
       RTL,
       0,
       {"Arbetsf\u00f6rmedlingen \uFEE6\uFEE3"}},
      {"two Swedish words keep their order",
       "\u0641\u064a Region Stockholm",
       RTL,
       0,
       {"Region Stockholm \uFEF2\uFED3"}},
      {"a date at the end stays whole",
       "\u062d\u062a\u0649 2026-12-18",
       RTL,
       0,
       {"2026-12-18 \uFEF0\uFE98\uFEA3"}},
      {"a date inside a sentence stays whole",
       "\u062d\u062a\u0649 2026-12-18 \u0641\u0642\u0637",
       RTL,
       0,
       {"\uFEC2\uFED8\uFED3 2026-12-18 \uFEF0\uFE98\uFEA3"}},
      {"a number inside a sentence is not reversed",
       "\u0628\u0642\u064a 12 \u064a\u0648\u0645\u0627",
       RTL,
       0,
       {"\uFE8E\uFEE3\uFEEE\uFEF3 12 \uFEF2\uFED8\uFE91"}},
      {"a closing mark at the line's end goes to its left",
       "\u0645\u0631\u062d\u0628\u0627!",
       RTL,
       0,
       {"!\uFE8E\uFE92\uFEA3\uFEAE\uFEE3"}},
      {"brackets are mirrored",
       "(\u0645\u0631\u062d\u0628\u0627)",
       RTL,
       0,
       {"(\uFE8E\uFE92\uFEA3\uFEAE\uFEE3)"}},
      {"a full stop after a Swedish word at the end",
       "\u0627\u0633\u0645: Kvarnlo.",
       RTL,
       0,
       {".Kvarnlo :\uFEE2\uFEB3\uFE8D"}},
      // A number after Arabic letters belongs to them, as the algorithm says.
      {"Arabic in a left-to-right line",
       "Kvarnlo \u0628\u0628 2",
       LTR,
       0,
       {"Kvarnlo 2 \uFE90\uFE91"}},
      {"direction marks are not drawn", "\u200f\u0628\u200f", RTL, 0, {"\uFE8F"}},
      {"no Arabic: untouched in a right-to-left language",
       "Sjuksk\u00f6terska, Malm\u00f6 (heltid):",
       RTL,
       0,
       {"Sjuksk\u00f6terska, Malm\u00f6 (heltid):"}},
      {"no Arabic: untouched in a left-to-right one", "Uppdatera (3)", LTR, 0, {"Uppdatera (3)"}},
      {"a paragraph is wrapped in logical order, then each line ordered",
       "\u062f\u0627\u0631 \u0648\u0631\u062f \u0632\u0627\u062f",
       RTL,
       7,
       {"\uFEA9\uFEAD\uFEED \uFEAD\uFE8D\uFEA9", "\uFEA9\uFE8D\uFEAF"}},
      {"a line break is kept and an overlong word has a line of its own",
       "\u0628\u0628\u0628\u0628\u0628\u0628\u0628\u0628 \u0628\n\u0628",
       RTL,
       4,
       {"\uFE90\uFE92\uFE92\uFE92\uFE92\uFE92\uFE92\uFE91", "\uFE8F", "\uFE8F"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.width == 0) {
      ASSERT_EQ(c.shown.size(), 1u);
      EXPECT_EQ(display_line(c.logical, c.base), c.shown[0]);
    } else {
      EXPECT_EQ(display_paragraph(c.logical, c.width, c.base, columns), c.shown);
    }
  }
}

TEST(Bidi, BrokenUtf8IsShownAsReplacementCharacters) {
  EXPECT_EQ(display_line("\u0628\xff\xc3", RTL), "\uFFFD\uFFFD\uFE8F");
}

TEST(Bidi, TheCacheShapesATextOncePerLanguage) {
  BidiCache cache;
  renew_bidi_cache(cache, 1);
  const std::string swedish = "Kommuner";
  // A line with no Arabic is the caller's own text: nothing copied, nothing kept.
  EXPECT_EQ(cached_display_line(cache, swedish, RTL).data(), swedish.data());
  EXPECT_TRUE(cache.lines[1].empty());

  // A buffer refilled with another text under the same address gets that text's form.
  std::string buffer = "\u0628";
  EXPECT_EQ(cached_display_line(cache, buffer, RTL), "\uFE8F");
  buffer = "\u0628\u0628";
  EXPECT_EQ(cached_display_line(cache, buffer, RTL), "\uFE90\uFE91");
  const char* kept = cached_display_line(cache, buffer, RTL).data();
  EXPECT_EQ(cached_display_line(cache, buffer, RTL).data(), kept);

  int measured = 0;
  const MeasureText counting = [&](std::string_view text) {
    ++measured;
    return columns(text);
  };
  const std::string paragraph = "\u062f\u0627\u0631 \u0648\u0631\u062f";
  const auto first = cached_display_paragraph(cache, paragraph, 3, RTL, counting);
  const int per_layout = measured;
  EXPECT_GT(per_layout, 0);
  EXPECT_EQ(cached_display_paragraph(cache, paragraph, 3, RTL, counting), first);
  EXPECT_EQ(measured, per_layout);  // the second frame measured nothing
  EXPECT_EQ(first.size(), 2u);
  EXPECT_EQ(cached_display_paragraph(cache, paragraph, 7, RTL, counting).size(), 1u);

  // A language switch drops every form; the same generation keeps them.
  renew_bidi_cache(cache, 1);
  EXPECT_FALSE(cache.lines[1].empty());
  renew_bidi_cache(cache, 2);
  EXPECT_TRUE(cache.lines[1].empty());
  EXPECT_TRUE(cache.paragraphs[1].empty());
}

}  // namespace
}  // namespace kvarnlo
