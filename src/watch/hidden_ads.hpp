// Which ads the user hid: the normal forms of the hidden list, the changes made to the list, and
// the mark of every hidden ad of a list.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/job_ad.hpp"
#include "settings/hidden.hpp"

namespace kvarnlo {

/// The hidden list as it is compared: normal forms, none empty.
struct HiddenKeys {
  absl::flat_hash_set<std::string> employers;
  std::vector<std::string> words;  // each once

  bool empty() const { return employers.empty() && words.empty(); }
};

/// The normal forms of the list's entries; an entry whose normal form is empty hides nothing.
HiddenKeys hidden_keys(const HiddenList& list);

/// Per ad of a list: 1 when the ad is hidden. Empty when nothing is hidden.
using HiddenMask = std::vector<std::uint8_t>;

/// Hidden: the ad's employer has the normal form of a hidden employer, or its normalised headline
/// holds a hidden word.
bool ad_is_hidden(const JobAd& ad, const HiddenKeys& keys);

/// The mask of a whole list; each distinct employer text is normalised once.
HiddenMask hidden_mask(const AdList& ads, const HiddenKeys& keys);

/// Puts both parts of the list in Swedish order (equal keys keep their order).
void sort_hidden_list(HiddenList& list);

/// Adds the employer in its place in Swedish order, unless its normal form is empty or already
/// hidden, or the list is full. True when the list changed.
bool hide_employer(HiddenList& list, std::string_view employer);

/// Adds the word (trimmed of white space), on the same terms. True when the list changed.
bool hide_word(HiddenList& list, std::string_view word);

/// Removes every employer with the normal form of `employer`. True when the list changed.
bool unhide_employer(HiddenList& list, std::string_view employer);

/// Removes every word with the normal form of `word`. True when the list changed.
bool unhide_word(HiddenList& list, std::string_view word);

}  // namespace kvarnlo
