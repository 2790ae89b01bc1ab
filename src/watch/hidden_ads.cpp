// Hiding ads by employer and by headline word.
#include "watch/hidden_ads.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "catalogue/text_keys.hpp"

namespace kvarnlo {
namespace {

// Plain substring search, so a hidden word also matches inside a longer one: "lag" hides a
// headline with "lager". Both sides must already be in normal form, and no word may be empty,
// since an empty one is found in every headline.
bool holds_a_word(std::string_view normal_headline, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
    return normal_headline.find(word) != std::string_view::npos;
  });
}

/// Adds `text` to `texts` unless its normal form is empty or there already, or the list would
/// pass a limit of its file.
bool add_entry(HiddenList& list, std::vector<std::string>& texts, std::string_view text) {
  const std::string key = normalize_text(text);
  if (key.empty() || list.size() >= HIDDEN_ENTRY_LIMIT) return false;
  for (const std::string& entry : texts)
    if (normalize_text(entry) == key) return false;
  // In Swedish order, as the list is shown.
  const std::string order = swedish_sort_key(text);
  // The binary search relies on `texts` already being in swedish_sort_key order, as
  // sort_hidden_list leaves it. upper_bound places the new entry after those with an equal key.
  const auto at = std::upper_bound(texts.begin(), texts.end(), order,
                                   [](const std::string& wanted, const std::string& entry) {
                                     return wanted < swedish_sort_key(entry);
                                   });
  // `texts` must be one of `list`'s own vectors, so that the size check below counts the new
  // entry. The iterator is kept to take that same entry out again.
  const auto added = texts.emplace(at, text);
  // Never keep what the file could not hold: the next start would find it damaged.
  if (hidden_to_json(list).size() > HIDDEN_FILE_LIMIT) {
    texts.erase(added);
    return false;
  }
  return true;
}

bool remove_entries(std::vector<std::string>& texts, std::string_view text) {
  const std::string key = normalize_text(text);
  const auto gone = std::remove_if(texts.begin(), texts.end(), [&](const std::string& entry) {
    return normalize_text(entry) == key;
  });
  if (gone == texts.end()) return false;
  texts.erase(gone, texts.end());
  return true;
}

}  // namespace

void sort_hidden_list(HiddenList& list) {
  for (std::vector<std::string>* texts : {&list.employers, &list.words}) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(texts->size());
    // The key is complete before the text is moved from: std::move is only a cast, and the move
    // happens when the pair is built from both arguments.
    for (std::string& text : *texts) keyed.emplace_back(swedish_sort_key(text), std::move(text));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    texts->clear();
    for (auto& entry : keyed) texts->push_back(std::move(entry.second));
  }
}

HiddenKeys hidden_keys(const HiddenList& list) {
  HiddenKeys keys;
  for (const std::string& employer : list.employers) {
    std::string key = normalize_text(employer);
    if (!key.empty()) keys.employers.insert(std::move(key));
  }
  for (const std::string& word : list.words) {
    std::string key = normalize_text(word);
    // Entries spelled differently may share one normal form; keeping it once spares a repeated
    // search of each headline.
    if (!key.empty() && std::find(keys.words.begin(), keys.words.end(), key) == keys.words.end())
      keys.words.push_back(std::move(key));
  }
  return keys;
}

bool ad_is_hidden(const JobAd& ad, const HiddenKeys& keys) {
  // An employer must match as a whole, unlike a word. Testing for an empty set first avoids
  // normalising text for nothing.
  if (!keys.employers.empty() && keys.employers.contains(normalize_text(ad.employer())))
    return true;
  return !keys.words.empty() && holds_a_word(normalize_text(ad.headline()), keys.words);
}

HiddenMask hidden_mask(const AdList& ads, const HiddenKeys& keys) {
  HiddenMask mask;
  // The mask then has no elements, so a caller must check for that before indexing it by ad.
  if (keys.empty()) return mask;
  mask.assign(ads.size(), 0);
  // Large employers post hundreds of ads: one normalisation per distinct spelling.
  absl::flat_hash_map<std::string_view, bool> employer_hidden;
  // One buffer serves all ads to save allocations; it must be cleared before each use because
  // append_normalized adds to what is there.
  std::string normal;
  for (std::size_t i = 0; i < ads.size(); ++i) {
    const JobAd& ad = ads[i];
    if (!keys.employers.empty()) {
      // The false is provisional: a spelling met for the first time gets its real answer just
      // below, and later ads with it reuse that.
      const auto [at, added] = employer_hidden.try_emplace(ad.employer(), false);
      if (added) {
        normal.clear();
        append_normalized(normal, ad.employer());
        at->second = keys.employers.contains(normal);
      }
      if (at->second) {
        mask[i] = 1;
        // The employer has settled it, so the headline need not be normalised.
        continue;
      }
    }
    if (keys.words.empty()) continue;
    normal.clear();
    append_normalized(normal, ad.headline());
    if (holds_a_word(normal, keys.words)) mask[i] = 1;
  }
  return mask;
}

bool hide_employer(HiddenList& list, std::string_view employer) {
  return add_entry(list, list.employers, employer);
}

bool hide_word(HiddenList& list, std::string_view word) {
  return add_entry(list, list.words, trim_white_space(word));
}

bool unhide_employer(HiddenList& list, std::string_view employer) {
  return remove_entries(list.employers, employer);
}

bool unhide_word(HiddenList& list, std::string_view word) {
  return remove_entries(list.words, word);
}

}  // namespace kvarnlo
