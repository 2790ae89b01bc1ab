// The ad language classifier: counts the two languages' most common words in the headline and
// the opening of the description.
#include "search/ad_language.hpp"

#include <algorithm>
#include <array>

namespace kvarnlo {
namespace {

// Words common in every ad of their language and rare in the other's; in byte order. Words
// both languages use ("team", "it" as in IT, "all", "i") are left out.
constexpr std::array<std::string_view, 64> SWEDISH_WORDS = {
    "ansökan", "arbetar", "arbete",   "att",    "av",    "blir",   "den",        "denna",
    "dessa",   "det",     "detta",    "dig",    "din",   "dina",   "ditt",       "du",
    "där",     "efter",   "eftersom", "eller",  "en",    "er",     "erfarenhet", "ett",
    "från",    "för",     "genom",    "har",    "hos",   "hur",    "hör",        "inom",
    "inte",    "jobba",   "kan",      "kommer", "med",   "mycket", "ni",         "och",
    "också",   "om",      "oss",      "på",     "samt",  "ser",    "sig",        "sin",
    "sina",    "ska",     "skulle",   "som",    "söker", "till",   "tjänsten",   "vara",
    "vi",      "vid",     "vill",     "vår",    "våra",  "vårt",   "är",         "även"};
constexpr std::array<std::string_view, 52> ENGLISH_WORDS = {
    "a",    "about",  "also",  "an",      "and",    "apply",      "are",   "as",   "at",
    "be",   "been",   "by",    "can",     "do",     "experience", "for",   "from", "has",
    "have", "if",     "in",    "is",      "join",   "looking",    "more",  "not",  "of",
    "on",   "or",     "other", "our",     "skills", "such",       "that",  "the",  "their",
    "they", "this",   "to",    "us",      "we",     "what",       "which", "who",  "will",
    "with", "within", "work",  "working", "would",  "you",        "your"};
static_assert(std::is_sorted(SWEDISH_WORDS.begin(), SWEDISH_WORDS.end()));
static_assert(std::is_sorted(ENGLISH_WORDS.begin(), ENGLISH_WORDS.end()));

constexpr std::size_t LONGEST_WORD = 12;  // bytes: longer words are none of the above
// Fewer words of both than this say too little (a headline alone).
constexpr int FEWEST_WORDS = 4;

struct Counts {
  int swedish = 0;
  int english = 0;
};

/// Counts the known words of `text`: letters are ASCII ones and any byte of a multi-byte
/// character, lower-cased for ASCII and for Å, Ä and Ö.
void count_words(std::string_view text, Counts& counts) {
  char word[LONGEST_WORD];
  std::size_t length = 0;
  bool too_long = false;
  const auto end_word = [&] {
    if (length > 0 && !too_long) {
      const std::string_view w(word, length);
      if (std::binary_search(SWEDISH_WORDS.begin(), SWEDISH_WORDS.end(), w))
        ++counts.swedish;
      else if (std::binary_search(ENGLISH_WORDS.begin(), ENGLISH_WORDS.end(), w))
        ++counts.english;
    }
    length = 0;
    too_long = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    if (!letter) {
      end_word();
      continue;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    // Å, Ä and Ö (C3 85, C3 84, C3 96) to their small letters.
    if ((c == 0x85 || c == 0x84 || c == 0x96) && length > 0 &&
        static_cast<unsigned char>(word[length - 1]) == 0xC3)
      c = static_cast<unsigned char>(c + 0x20);
    if (length == LONGEST_WORD)
      too_long = true;
    else
      word[length++] = static_cast<char>(c);
  }
  end_word();
}

}  // namespace

AdLanguage ad_language(std::string_view headline, std::string_view description) {
  Counts counts;
  count_words(headline, counts);
  count_words(description.substr(0, AD_LANGUAGE_SAMPLE), counts);
  const int s = counts.swedish, e = counts.english;
  if (s + e < FEWEST_WORDS) return AdLanguage::unknown;
  // English only when it is three words in four: a Swedish ad quotes English (a title, a tool,
  // a closing line) far less than that.
  if (e >= FEWEST_WORDS && e >= 3 * s) return AdLanguage::english;
  if (s >= FEWEST_WORDS && s >= 2 * e) return AdLanguage::swedish;
  return AdLanguage::unknown;
}

}  // namespace kvarnlo
