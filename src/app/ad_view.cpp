// Ad list filtering, card texts and the city list.
#include "app/ad_view.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "catalogue/text_keys.hpp"

namespace kvarnlo {
namespace {

/// The text the free-text filter searches: headline, employer, city and municipality, with
/// one blank between each two, written into `text` (reused, since it runs for every ad).
void join_fields(const JobAd& ad, std::string& text) {
  text.assign(ad.headline())
      .append(" ")
      .append(ad.employer())
      .append(" ")
      .append(ad.city())
      .append(" ")
      .append(ad.municipality());
}

/// Offset of the first occurrence of `needle` (not empty) in `text` at or after `from`, or npos.
/// With SSE2 it tests 16 positions at a time for the needle's first and last byte, since the
/// filter scans every ad's text in every frame while a query is typed.
std::size_t find_from(std::string_view text, std::size_t from, std::string_view needle) {
  const std::size_t n = needle.size();
  if (from + n > text.size()) return std::string_view::npos;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  std::size_t i = from;
  for (; i + n - 1 + 16 <= text.size(); i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + n - 1));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask != 0) {
      const auto bit = static_cast<std::size_t>(std::countr_zero(mask));
      if (std::memcmp(text.data() + i + bit + 1, needle.data() + 1, n - 1) == 0) return i + bit;
      mask &= mask - 1;
    }
  }
  from = i;
#endif
  return text.find(needle, from);
}

bool contains(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

namespace {

/// The bits of an ad's facts that the filter's boxes look at, and the values they want there.
struct FactsTest {
  std::uint8_t mask = 0;
  std::uint8_t wanted = 0;

  bool passes(std::uint8_t facts) const { return (facts & mask) == wanted; }
};

FactsTest facts_test(const AdFilter& filter) {
  FactsTest test;
  if (filter.no_experience) test.mask |= ad_facts::NO_EXPERIENCE;
  if (filter.no_driving_licence) test.mask |= ad_facts::NO_LICENCE;
  test.wanted = test.mask;
  if (filter.in_english) {
    test.mask |= ad_facts::LANGUAGE_MASK;
    test.wanted |= pack_facts(false, false, AdLanguage::english);
  }
  return test;
}

bool label_passes(std::string_view label, std::string_view chosen) {
  return chosen.empty() || normalize_text(label) == normalize_text(chosen);
}

/// Whether a publication date is at or after `since` (both Swedish local time texts); an ad
/// without a date passes only when there is no limit.
bool published_passes(std::string_view date, std::string_view since) {
  if (since.empty()) return true;
  const std::uint32_t at = local_seconds(date);
  return at != 0 && at >= local_seconds(since);
}

}  // namespace

bool ad_matches_filters(const JobAd& ad, const AdFilter& filter, const IdSet& favorites,
                        bool is_new, bool hidden) {
  if (filter.new_only && !is_new) return false;
  if (!facts_test(filter).passes(ad.facts())) return false;
  if (!label_passes(ad.occupation_field(), filter.occupation_field) ||
      !label_passes(ad.working_hours_type(), filter.working_hours_type) ||
      !label_passes(ad.employment_type(), filter.employment_type) ||
      !published_passes(ad.publication_date(), filter.published_since))
    return false;
  return ad_matches_filters(ad, filter.normalized_query, filter.city, filter.favorites_only,
                            favorites, hidden);
}

std::uint32_t local_seconds(std::string_view text) {
  using namespace std::chrono;
  const std::uint32_t date = packed_date(text);
  if (date == 0) return 0;
  const year_month_day day{year{static_cast<int>(date / 10000)}, month{date / 100 % 100},
                           std::chrono::day{date % 100}};
  if (!day.ok() || day.year() < year{2000} || day.year() > year{2130}) return 0;
  long long seconds = (sys_days{day} - sys_days{year{2000} / January / 1}).count() * 86400LL;
  // The time of day, when the text has one as "THH:MM" or "THH:MM:SS".
  const auto two = [&](std::size_t at) {
    if (text.size() < at + 2 || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' ||
        text[at + 1] > '9')
      return -1;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
  };
  if (text.size() >= 16 && (text[10] == 'T' || text[10] == ' ') && text[13] == ':') {
    const int h = two(11), m = two(14);
    const int s = text.size() >= 19 && text[16] == ':' ? two(17) : 0;
    if (h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 61) seconds += h * 3600 + m * 60 + s;
  }
  // Never 0 for a real time, so that 0 can mean none.
  return static_cast<std::uint32_t>(std::max(seconds, 1LL));
}

std::string published_cutoff(Published published, std::chrono::system_clock::time_point now) {
  using std::chrono::hours;
  switch (published) {
    case Published::any:
      return {};
    case Published::day:
      return swedish_time_text(now - hours{24});
    case Published::three_days:
      return swedish_time_text(now - hours{72});
    case Published::week:
      return swedish_time_text(now - hours{24 * 7});
  }
  return {};
}

bool ad_matches_filters(const JobAd& ad, std::string_view normalized_query,
                        std::string_view city_filter, bool favorites_only, const IdSet& favorites,
                        bool hidden) {
  if (hidden && !favorites_only) return false;
  if (!city_filter.empty() && normalize_text(ad.city()) != normalize_text(city_filter))
    return false;
  if (favorites_only && !favorites.contains(absl::string_view(ad.id().data(), ad.id().size())))
    return false;
  if (normalized_query.empty()) return true;
  std::string joined;
  join_fields(ad, joined);
  return contains(normalize_text(joined), normalized_query);
}

std::string place_line(const JobAd& ad) {
  std::string line;
  line.reserve(ad.employer().size() + ad.city().size() + ad.municipality().size() + 10);
  line.append(ad.employer())
      .append("  \xE2\x80\xA2  ")
      .append(ad.city())
      .append(" / ")
      .append(ad.municipality());
  return line;
}

std::string terms_line(const JobAd& ad) {
  std::string line;
  const auto add = [&line](std::string_view prefix, std::string_view part) {
    if (part.empty()) return;
    if (!line.empty()) line.append("  \xE2\x80\xA2  ");
    line.append(prefix).append(part);
  };
  add({}, ad.occupation());
  add({}, ad.working_hours_type());
  add({}, ad.employment_type());
  if (!ad.application_deadline().empty())
    add({}, fill(TR("Sista ansökningsdag {date}"), {{"date", ad.application_deadline()}}));
  return line;
}

std::string publication_text(std::string_view publication_date) {
  std::string text;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < publication_date.size(); ++i) {
    const auto b = static_cast<unsigned char>(publication_date[i]);
    // Count scalar values by their lead bytes; continuation bytes ride along.
    if ((b & 0xC0) != 0x80) {
      if (characters == 16) break;
      ++characters;
    }
    text.push_back(b == 'T' ? ' ' : static_cast<char>(b));
  }
  return text;
}

std::vector<std::string> build_city_list(const AdList& ads) {
  std::vector<std::string> normal;
  normal.reserve(ads.size());
  for (const JobAd& ad : ads) normal.push_back(normalize_text(ad.city()));
  return build_city_list(ads, normal);
}

namespace {

/// Sorts the cities, each the first spelling of its normal form, in Swedish order.
std::vector<std::string> sorted_city_list(std::vector<std::string> list) {
  std::vector<std::pair<std::string, std::size_t>> keyed;
  keyed.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) keyed.emplace_back(swedish_sort_key(list[i]), i);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> sorted;
  sorted.reserve(list.size());
  for (const auto& entry : keyed) sorted.push_back(std::move(list[entry.second]));
  return sorted;
}

}  // namespace

std::vector<std::string> build_city_list(const AdList& ads,
                                         const std::vector<std::string>& normal_cities) {
  std::vector<std::string> list;
  absl::flat_hash_set<std::string_view> keys;
  for (std::size_t i = 0; i < ads.size(); ++i) {
    const std::string_view city = trim_white_space(ads[i].city());
    if (city.empty()) continue;
    // The normal form ignores the surrounding white space, so the ad's own one serves as the key.
    if (!keys.insert(normal_cities[i]).second) continue;
    list.emplace_back(city);
  }
  return sorted_city_list(std::move(list));
}

namespace {

/// Numbers the ads' labels by their normal forms and lists the first spelling of each. Equal
/// labels share one text in the list's store, so each distinct text is normalised once.
AdIndex::Labels build_labels(const AdList& ads, std::string_view (JobAd::*label)() const) {
  AdIndex::Labels labels;
  absl::flat_hash_map<const char*, std::uint32_t> by_text;
  absl::flat_hash_map<std::string, std::uint32_t> by_normal;
  std::vector<std::string> list;
  labels.of.resize(ads.size());
  for (std::size_t i = 0; i < ads.size(); ++i) {
    const std::string_view text = (ads[i].*label)();
    auto [at, added] = by_text.try_emplace(text.data(), 0);
    if (added) {
      const auto [normal, fresh] = by_normal.try_emplace(
          normalize_text(text), static_cast<std::uint32_t>(labels.normal.size()));
      if (fresh) {
        labels.normal.push_back(normal->first);
        if (const std::string_view trimmed = trim_white_space(text); !trimmed.empty())
          list.emplace_back(trimmed);
      }
      at->second = normal->second;
    }
    labels.of[i] = at->second;
  }
  labels.entries = sorted_city_list(std::move(list));
  return labels;
}

}  // namespace

AdIndex build_ad_index(const AdList& ads) {
  AdIndex index;
  index.occupation_fields = build_labels(ads, &JobAd::occupation_field);
  index.working_hours_types = build_labels(ads, &JobAd::working_hours_type);
  index.employment_types = build_labels(ads, &JobAd::employment_type);
  // A number per ad beside the others, since a date in each ad's own texts is a cache miss away.
  index.published.resize(ads.size());
  for (std::size_t i = 0; i < ads.size(); ++i)
    index.published[i] = local_seconds(ads[i].publication_date());
  // A number per ad instead of a text per ad: a list holds a few hundred distinct cities.
  absl::flat_hash_map<std::string, std::uint32_t> numbers;
  std::vector<bool> listed;  // per city number: already in the side panel's list
  std::vector<std::string> list;
  index.city_of.resize(ads.size());
  index.text_end.resize(ads.size());
  std::size_t total = 0;
  for (const JobAd& ad : ads)
    total += ad.headline().size() + ad.employer().size() + ad.city().size() +
             ad.municipality().size() + 4;
  index.texts.reserve(total);
  std::string joined, city;
  for (std::size_t i = 0; i < ads.size(); ++i) {
    const JobAd& ad = ads[i];
    city.clear();
    append_normalized(city, ad.city());
    const auto [at, added] =
        numbers.try_emplace(city, static_cast<std::uint32_t>(index.normal_cities.size()));
    if (added) {
      index.normal_cities.push_back(city);
      listed.push_back(false);
    }
    index.city_of[i] = at->second;
    // The side panel lists the first spelling of each normal form; the normal form ignores the
    // surrounding white space, so an ad's own trimmed city stands for it.
    const std::string_view trimmed = trim_white_space(ad.city());
    if (!trimmed.empty() && !listed[at->second]) {
      listed[at->second] = true;
      list.emplace_back(trimmed);
    }
    join_fields(ad, joined);
    append_normalized(index.texts, joined);
    index.text_end[i] = static_cast<std::uint32_t>(index.texts.size());
    index.texts.push_back('\n');
  }
  index.cities = sorted_city_list(std::move(list));
  index.deadline_order = deadline_order(ads);
  index.facts.resize(ads.size());
  for (std::size_t i = 0; i < ads.size(); ++i) index.facts[i] = ads[i].facts();
  return index;
}

std::vector<std::uint32_t> deadline_order(const AdList& ads) {
  const std::size_t n = ads.size();
  std::vector<std::uint32_t> order(n);
  // The days once, as numbers side by side: the records are far apart in memory.
  std::vector<std::uint32_t> days(n);
  std::uint32_t first = UINT32_MAX, last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t day = ads[i].deadline();
    days[i] = day;
    if (day != 0) {
      first = std::min(first, day);
      last = std::max(last, day);
    }
  }
  if (first > last) {
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    return order;
  }
  // A list's last days lie within months of each other, so a count per YYYYMMDD number (a
  // counting sort, stable, so equal days keep the list's order) takes two passes; dates far
  // apart (a stray year) are sorted instead.
  const std::size_t span = last - first + 1;
  if (span <= 4 * n + 65536) {
    std::vector<std::uint32_t> start(span + 2, 0);  // slot span: no last day
    const auto slot = [&](std::uint32_t day) { return day == 0 ? span : day - first; };
    for (const std::uint32_t day : days) ++start[slot(day) + 1];
    for (std::size_t s = 1; s < start.size(); ++s) start[s] += start[s - 1];
    for (std::size_t i = 0; i < n; ++i)
      order[start[slot(days[i])]++] = static_cast<std::uint32_t>(i);
    return order;
  }
  std::vector<std::uint64_t> keyed(n);
  for (std::size_t i = 0; i < n; ++i)
    keyed[i] = (std::uint64_t{days[i] == 0 ? UINT32_MAX : days[i]} << 32) | i;
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(keyed[i]);
  return order;
}

std::span<const std::uint32_t> ads_due_between(const AdIndex& index, const AdList& ads,
                                               std::uint32_t first, std::uint32_t last) {
  const std::vector<std::uint32_t>& order = index.deadline_order;
  if (order.size() != ads.size() || first > last) return {};
  // Ads without a last day are at the end: as if theirs were the latest.
  const auto day = [&](std::uint32_t i) {
    const std::uint32_t d = ads[i].deadline();
    return d == 0 ? UINT32_MAX : d;
  };
  const auto from = std::partition_point(order.begin(), order.end(),
                                         [&](std::uint32_t i) { return day(i) < first; });
  const auto to =
      std::partition_point(from, order.end(), [&](std::uint32_t i) { return day(i) <= last; });
  return {from, to};
}

void reset_ad_view(AdListView& view, const AdList& ads, std::uint64_t ads_version, AdIndex* index) {
  view.ads_version = ads_version;
  view.ads_count = ads.size();
  const bool usable =
      index && index->text_end.size() == ads.size() && index->city_of.size() == ads.size() &&
      index->occupation_fields.of.size() == ads.size() &&
      index->deadline_order.size() == ads.size() && index->facts.size() == ads.size();
  view.index = usable ? std::move(*index) : build_ad_index(ads);
  view.heights.assign(ads.size(), -1.0f);
  view.anchor = UINT32_MAX;
  view.hidden.clear();
  view.hidden_version = UINT64_MAX;
  view.marks_version = UINT64_MAX;
  view.marked.assign(ads.size(), 0);
  view.marked_count = 0;
}

void refresh_hidden(AdListView& view, const AdList& ads, const HiddenKeys& keys,
                    std::uint64_t hidden_version) {
  if (view.hidden_version == hidden_version &&
      (view.hidden.empty() || view.hidden.size() == ads.size()))
    return;
  view.hidden = hidden_mask(ads, keys);
  view.hidden_version = hidden_version;
}

void refresh_marks(AdListView& view, const AdList& ads, const IdSet& new_ads,
                   std::uint64_t version) {
  if (view.marks_version == version && view.marked.size() == ads.size()) return;
  view.marks_version = version;
  view.marked.assign(ads.size(), 0);
  view.marked_count = 0;
  if (new_ads.empty()) return;
  for (std::size_t i = 0; i < ads.size(); ++i) {
    const std::string_view id = ads[i].id();
    if (new_ads.contains(absl::string_view(id.data(), id.size()))) {
      view.marked[i] = 1;
      ++view.marked_count;
    }
  }
}

void refresh_ad_view(AdListView& view, const AdList& ads, std::uint64_t ads_version) {
  if (view.ads_version != ads_version || view.ads_count != ads.size())
    reset_ad_view(view, ads, ads_version);
}

void filter_ads(AdListView& view, const AdList& ads, std::string_view normalized_query,
                std::string_view city_filter, bool favorites_only, const IdSet& favorites) {
  AdFilter filter;
  filter.normalized_query = normalized_query;
  filter.city = city_filter;
  filter.favorites_only = favorites_only;
  filter_ads(view, ads, filter, favorites);
}

namespace {

/// The number of a chosen label among the list's, or one past them when no ad has it.
std::uint32_t chosen_label(const AdIndex::Labels& labels, std::string_view chosen) {
  const std::string normal = normalize_text(chosen);
  return static_cast<std::uint32_t>(std::find(labels.normal.begin(), labels.normal.end(), normal) -
                                    labels.normal.begin());
}

}  // namespace

void mark_matching_ads(const AdIndex& index, const AdFilter& filter, std::uint32_t bit,
                       WatchMatches& matches) {
  const std::size_t n = index.text_end.size();
  if (matches.size() != n) matches.assign(n, 0);
  // A chosen label or city that no ad has matches nothing: its number is one past the end.
  const auto number = [](const std::vector<std::string>& normal, std::string_view chosen) {
    return static_cast<std::uint32_t>(
        std::find(normal.begin(), normal.end(), normalize_text(chosen)) - normal.begin());
  };
  struct Part {
    bool on;
    std::uint32_t chosen;
    const std::vector<std::uint16_t>* of16;
    const std::vector<std::uint32_t>* of32;
  };
  const Part parts[] = {
      {!filter.city.empty(), filter.city.empty() ? 0 : number(index.normal_cities, filter.city),
       nullptr, &index.city_of},
      {!filter.occupation_field.empty(),
       filter.occupation_field.empty()
           ? 0
           : number(index.occupation_fields.normal, filter.occupation_field),
       &index.occupation_fields.of, nullptr},
      {!filter.working_hours_type.empty(),
       filter.working_hours_type.empty()
           ? 0
           : number(index.working_hours_types.normal, filter.working_hours_type),
       &index.working_hours_types.of, nullptr},
      {!filter.employment_type.empty(),
       filter.employment_type.empty()
           ? 0
           : number(index.employment_types.normal, filter.employment_type),
       &index.employment_types.of, nullptr},
  };
  const std::uint32_t since =
      filter.published_since.empty() ? 0 : std::max(local_seconds(filter.published_since), 1u);
  const FactsTest facts = facts_test(filter);
  const auto passes = [&](std::size_t i) {
    if (facts.mask != 0 && !facts.passes(index.facts[i])) return false;
    for (const Part& part : parts) {
      if (!part.on) continue;
      const std::uint32_t of = part.of16 ? (*part.of16)[i] : (*part.of32)[i];
      if (of != part.chosen) return false;
    }
    return since == 0 || (index.published[i] != 0 && index.published[i] >= since);
  };
  const std::uint32_t mask = 1u << bit;
  const std::string_view query = filter.normalized_query;
  if (query.empty()) {
    for (std::size_t i = 0; i < n; ++i)
      if (passes(i)) matches[i] |= mask;
    return;
  }
  const std::string_view texts = index.texts;
  std::size_t at = 0;
  while (true) {
    const std::size_t hit = find_from(texts, at, query);
    if (hit == std::string_view::npos) break;
    const auto ad = static_cast<std::size_t>(
        std::upper_bound(index.text_end.begin(), index.text_end.end(), hit) -
        index.text_end.begin());
    if (ad >= n) break;
    if (passes(ad)) matches[ad] |= mask;
    at = index.text_end[ad] + 1;
  }
}

void filter_ads(AdListView& view, const AdList& ads, const AdFilter& filter, const IdSet& favorites,
                SortOrder order) {
  const std::string_view normalized_query = filter.normalized_query;
  const std::string_view city_filter = filter.city;
  const bool favorites_only = filter.favorites_only;
  view.shown.clear();
  if (view.marked.size() != ads.size()) view.marked.assign(ads.size(), 0);
  const AdIndex& index = view.index;
  const bool by_labels = !filter.occupation_field.empty() || !filter.working_hours_type.empty() ||
                         !filter.employment_type.empty();
  const std::uint32_t field = filter.occupation_field.empty()
                                  ? 0
                                  : chosen_label(index.occupation_fields, filter.occupation_field);
  const std::uint32_t hours =
      filter.working_hours_type.empty()
          ? 0
          : chosen_label(index.working_hours_types, filter.working_hours_type);
  const std::uint32_t employment =
      filter.employment_type.empty() ? 0
                                     : chosen_label(index.employment_types, filter.employment_type);
  const auto labels_pass = [&](std::size_t i) {
    return (filter.occupation_field.empty() || index.occupation_fields.of[i] == field) &&
           (filter.working_hours_type.empty() || index.working_hours_types.of[i] == hours) &&
           (filter.employment_type.empty() || index.employment_types.of[i] == employment);
  };
  const std::uint32_t since =
      filter.published_since.empty() ? 0 : std::max(local_seconds(filter.published_since), 1u);
  const FactsTest facts = facts_test(filter);
  const bool by_city = !city_filter.empty();
  // The chosen city's number; one past the end when no ad has it, so none passes.
  std::uint32_t city = 0;
  if (by_city) {
    const std::string normal = normalize_text(city_filter);
    const auto& cities = view.index.normal_cities;
    city = static_cast<std::uint32_t>(std::find(cities.begin(), cities.end(), normal) -
                                      cities.begin());
  }
  // Under the favourites switch a hidden favourite still shows.
  const bool hiding = !favorites_only && view.hidden.size() == ads.size();
  const auto passes = [&](std::size_t i) {
    return (facts.mask == 0 || facts.passes(index.facts[i])) &&
           (!by_city || view.index.city_of[i] == city) && !(hiding && view.hidden[i]) &&
           (!filter.new_only || view.marked[i]) && (!by_labels || labels_pass(i)) &&
           (since == 0 || (index.published[i] != 0 && index.published[i] >= since)) &&
           (!favorites_only ||
            favorites.contains(absl::string_view(ads[i].id().data(), ads[i].id().size())));
  };
  const bool by_deadline =
      order == SortOrder::deadline && index.deadline_order.size() == ads.size();
  // The deadline order as the list shows it: the ads still open, then those whose last day has
  // passed, then those without one. Two binary searches, so it stays right past midnight.
  const auto walk_deadline_order = [&](auto&& take) {
    const std::vector<std::uint32_t>& all = index.deadline_order;
    const auto day = [&](std::uint32_t i) {
      const std::uint32_t d = ads[i].deadline();
      return d == 0 ? UINT32_MAX : d;
    };
    const auto open = std::partition_point(all.begin(), all.end(),
                                           [&](std::uint32_t i) { return day(i) < filter.today; });
    const auto undated = std::partition_point(
        open, all.end(), [&](std::uint32_t i) { return day(i) != UINT32_MAX; });
    for (auto it = open; it != undated; ++it) take(*it);
    for (auto it = all.begin(); it != open; ++it) take(*it);
    for (auto it = undated; it != all.end(); ++it) take(*it);
  };
  if (normalized_query.empty()) {
    if (by_deadline) {
      walk_deadline_order([&](std::uint32_t i) {
        if (passes(i)) view.shown.push_back(i);
      });
      return;
    }
    for (std::size_t i = 0; i < ads.size(); ++i)
      if (passes(i)) view.shown.push_back(static_cast<std::uint32_t>(i));
    return;
  }
  // One scan over all texts; a hit names its ad, and the scan goes on after that ad's text.
  view.matches.clear();
  const std::string_view texts = view.index.texts;
  std::size_t at = 0;
  while (true) {
    const std::size_t hit = find_from(texts, at, normalized_query);
    if (hit == std::string_view::npos) break;
    const std::size_t ad = static_cast<std::size_t>(
        std::upper_bound(view.index.text_end.begin(), view.index.text_end.end(), hit) -
        view.index.text_end.begin());
    if (ad >= ads.size()) break;
    view.matches.push_back(static_cast<std::uint32_t>(ad));
    at = view.index.text_end[ad] + 1;
  }
  if (!by_deadline) {
    for (const std::uint32_t i : view.matches)
      if (passes(i)) view.shown.push_back(i);
    return;
  }
  // The matches come in the list's order: a bit per ad marks them, and one walk of the deadline
  // order picks them out, instead of sorting them.
  view.matched.assign((ads.size() + 63) / 64, 0);
  for (const std::uint32_t i : view.matches) view.matched[i / 64] |= std::uint64_t{1} << (i % 64);
  walk_deadline_order([&](std::uint32_t i) {
    if ((view.matched[i / 64] >> (i % 64) & 1) != 0 && passes(i)) view.shown.push_back(i);
  });
}

}  // namespace kvarnlo
