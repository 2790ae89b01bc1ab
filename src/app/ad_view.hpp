// What the ad list and the side panel derive from the ads: filters, card texts, the city list,
// and the derived data kept between frames for speed (rebuilt whenever the ads change).
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "search/job_ad.hpp"
#include "search/swedish_time.hpp"
#include "settings/preferences.hpp"
#include "settings/settings.hpp"
#include "texts/translate.hpp"
#include "watch/hidden_ads.hpp"

namespace kvarnlo {

/// How recently an ad must have been published to be shown.
enum class Published : std::uint8_t { any, day, three_days, week };

/// The "Publicerad" choices in the order the drop-down lists them, "När som helst" first.
constexpr const char* PUBLISHED_LABELS[] = {N_("När som helst"), N_("Senaste dygnet"),
                                            N_("Senaste 3 dagarna"), N_("Senaste veckan")};

/// The "Sortera:" choices in the order of SortOrder.
constexpr const char* SORT_ORDER_LABELS[] = {N_("Nyast först"), N_("Sista ansökningsdag")};

/// Every filter of the ad list; an empty text or `Published::any` lets every ad through.
struct AdFilter {
  std::string_view normalized_query;
  std::string_view city;
  bool favorites_only = false;
  bool new_only = false;
  std::string_view occupation_field;  // a label as the drop-down lists it
  std::string_view working_hours_type;
  std::string_view employment_type;
  /// The earliest publication time that passes, from published_cutoff; empty: any time.
  std::string_view published_since;
  // The newcomer's boxes: only ads that say they need no experience, that say they need no
  // driving licence, that are written in English.
  bool no_experience = false;
  bool no_driving_licence = false;
  bool in_english = false;
  /// Today in Sweden (YYYYMMDD). In the deadline order, ads whose last day is before it come
  /// after those still open (and before those with none): nobody sorts by last day to read
  /// what is closed first. 0: by the day alone.
  std::uint32_t today = 0;
};

/// Whether an ad passes the filters. `is_new` says whether it carries a new mark. A hidden ad
/// is shown only as a favourite under the favourites switch: that was a choice too.
bool ad_matches_filters(const JobAd& ad, const AdFilter& filter, const IdSet& favorites,
                        bool is_new = false, bool hidden = false);

/// Whether an ad passes the city filter, the favourites switch and the (normalised) query, and
/// is not hidden (as above).
bool ad_matches_filters(const JobAd& ad, std::string_view normalized_query,
                        std::string_view city_filter, bool favorites_only, const IdSet& favorites,
                        bool hidden = false);

/// A service's local date-time text ("2026-12-16T08:15:30", the time optional) as seconds since
/// 2000-01-01T00:00:00 of the same clock, or 0 when it holds no such time.
std::uint32_t local_seconds(std::string_view text);

/// The earliest publication time, in Swedish local time as above, that passes `published` at
/// `now`; empty for `Published::any`.
std::string published_cutoff(Published published, std::chrono::system_clock::time_point now);

/// "{employer}  •  {city} / {municipality}".
std::string place_line(const JobAd& ad);

/// "{occupation}  •  {working hours}  •  {employment type}  •  Sista ansökningsdag {date}", each
/// missing part left out with its bullet; empty when all are missing.
std::string terms_line(const JobAd& ad);

/// The publication date with every T made a blank, cut to 16 characters (not bytes).
std::string publication_text(std::string_view publication_date);

/// Trimmed cities of the ads, one per normalised form (first spelling kept), in Swedish order.
std::vector<std::string> build_city_list(const AdList& ads);

/// The same, given normalize_text of every ad's city.
std::vector<std::string> build_city_list(const AdList& ads,
                                         const std::vector<std::string>& normal_cities);

/// What the filters and the city list need from an ad list, computed once per list. The ad
/// worker builds it beside the list, so a large result costs the window nothing to take in.
struct AdIndex {
  std::vector<std::string> normal_cities;  // the distinct normal forms of the ads' cities
  std::vector<std::uint32_t> city_of;      // per ad: its city's place in normal_cities
  // The normal forms of every ad's headline, employer, city and municipality joined, one after
  // another with a line feed between (no normal form holds one), so one scan finds every match.
  std::string texts;
  std::vector<std::uint32_t> text_end;  // per ad: offset of the line feed after its text
  std::vector<std::string> cities;      // the side panel's city list

  /// One label filter: the distinct normal forms of the ads' labels, each ad's label as a
  /// number into them, and the drop-down's entries (first spelling, Swedish order).
  struct Labels {
    std::vector<std::string> normal;
    std::vector<std::uint16_t> of;
    std::vector<std::string> entries;
  };
  std::vector<std::uint32_t> published;  // per ad: local_seconds of its publication date
  Labels occupation_fields;
  Labels working_hours_types;
  Labels employment_types;
  std::vector<std::uint32_t> deadline_order;  // the ads' places as deadline_order gives them
  std::vector<std::uint8_t> facts;            // per ad: JobAd::facts, side by side
};

/// The index of a list of ads.
AdIndex build_ad_index(const AdList& ads);

/// The places of the ads soonest last day to apply first (JobAd::deadline, a Swedish date;
/// passed days are soonest), those without one at the end, equal days in the list's order
/// (newest first).
std::vector<std::uint32_t> deadline_order(const AdList& ads);

/// The stretch of index.deadline_order whose ads' last day is from `first` to `last` (YYYYMMDD),
/// found by halving: the few ads due soon, without a look at the others.
std::span<const std::uint32_t> ads_due_between(const AdIndex& index, const AdList& ads,
                                               std::uint32_t first, std::uint32_t last);

/// Derived data of the ad list. Everything here follows from `ads` (and the list width) and is
/// replaced whenever `ads` is; the shown list itself is filtered afresh every frame.
struct AdListView {
  std::uint64_t ads_version = UINT64_MAX;
  std::size_t ads_count = 0;
  AdIndex index;
  std::vector<std::uint32_t> matches;  // per frame: ads whose text holds the query
  std::vector<std::uint64_t> matched;  // per frame, deadline order only: a bit per ad of matches

  // Which ads are hidden (empty: none), worked out for the hidden list of `hidden_version`.
  HiddenMask hidden;
  std::uint64_t hidden_version = UINT64_MAX;

  // Per ad: whether it carries a new mark; follows the state's marks by their version.
  std::uint64_t marks_version = UINT64_MAX;
  std::vector<std::uint8_t> marked;
  std::size_t marked_count = 0;

  // Card heights at `width`, measured when a card is drawn; negative means not measured yet.
  float width = -1.0f;
  std::vector<float> heights;
  float estimated_height = 0.0f;

  // Per frame: indices into `ads` of the shown list, and the top of each card in the list.
  std::vector<std::uint32_t> shown;
  std::vector<float> tops;

  // The card at the top of the view last frame and where it stood, to keep the view steady
  // when heights above it are measured or change.
  std::uint32_t anchor = UINT32_MAX;
  float anchor_top = 0.0f;
  /// The next frame shows the list from its top (its order changed).
  bool to_top = false;
};

/// Installs the index of a new ad list (built here when none is given) and forgets card heights
/// and the hidden ads.
void reset_ad_view(AdListView& view, const AdList& ads, std::uint64_t ads_version,
                   AdIndex* index = nullptr);

/// Works out which ads are hidden, unless the view already knows it for `hidden_version`: once
/// per list and per change of the hidden list, never per frame.
void refresh_hidden(AdListView& view, const AdList& ads, const HiddenKeys& keys,
                    std::uint64_t hidden_version);

/// Makes sure the view belongs to the current ads (rebuilding it if it somehow does not).
void refresh_ad_view(AdListView& view, const AdList& ads, std::uint64_t ads_version);

/// Makes view.marked follow `new_ads` (the ids of marked ads), when `version` says they changed.
void refresh_marks(AdListView& view, const AdList& ads, const IdSet& new_ads,
                   std::uint64_t version);

/// Fills view.shown with the indices of the ads that pass the filters, in the order of `ads` or
/// in the index's deadline order; hidden ads (view.hidden) as ad_matches_filters has them. Either
/// order is one walk over the ads, so choosing it costs a frame no sorting.
void filter_ads(AdListView& view, const AdList& ads, const AdFilter& filter, const IdSet& favorites,
                SortOrder order = SortOrder::newest);

/// Per ad, one bit for each watched search that matches it (bit i: the list's search i).
using WatchMatches = std::vector<std::uint32_t>;

/// Sets `bit` in `matches` (one entry per ad of the list `index` belongs to) for every ad that
/// passes the filter's query, city, labels and publication limit; favourites, new marks and
/// hidden ads are left to whoever counts.
void mark_matching_ads(const AdIndex& index, const AdFilter& filter, std::uint32_t bit,
                       WatchMatches& matches);

/// The same with only the query, city and favourites filters.
void filter_ads(AdListView& view, const AdList& ads, std::string_view normalized_query,
                std::string_view city_filter, bool favorites_only, const IdSet& favorites);

}  // namespace kvarnlo
