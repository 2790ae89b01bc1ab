// The language an ad is written in, judged from its own words: the share of Swedish and English
// function words (och, att, som … against the, and, you …), which every ad has many of.
#pragma once

#include <cstddef>
#include <string_view>

#include "search/job_ad.hpp"

namespace kvarnlo {

/// How much of an ad's description is read: its opening paragraphs hold words enough, and a
/// search page carries some 100 long descriptions.
constexpr std::size_t AD_LANGUAGE_SAMPLE = 2000;  // bytes

/// Swedish, English or unknown for an ad's headline and description. English only when English
/// words clearly outnumber Swedish ones, so that a Swedish ad with an English title or an English
/// paragraph is never called English; too few words of either says unknown.
AdLanguage ad_language(std::string_view headline, std::string_view description);

}  // namespace kvarnlo
