// The ad list's filters as the choices make them.
#include "app/filter_part.hpp"

#include "app/app_env.hpp"
#include "catalogue/text_keys.hpp"
#include "search/swedish_time.hpp"

namespace kvarnlo {

// Turns the user's choices into one AdFilter, deriving the search text, the publishing limit and
// today's date afresh on each call and copying the other choices over unchanged; whatever `query`
// and `since` held before is overwritten.
AdFilter current_filter(const FilterPart& filters, const AppEnv& env, std::string& query,
                        std::string& since, const NewcomerFilters& newcomer) {
  query = normalize_text(filters.search_text);
  // Read once, so that the publishing limit and today's date come from the same moment even when
  // midnight passes during the call; an environment without a clock gets the system's.
  const auto now = env.wall_clock ? env.wall_clock() : std::chrono::system_clock::now();
  since = published_cutoff(filters.published, now);
  AdFilter filter;
  filter.normalized_query = query;
  filter.city = filters.city;
  filter.favorites_only = filters.favorites_only;
  filter.new_only = filters.new_only;
  filter.occupation_field = filters.occupation_field;
  filter.working_hours_type = filters.working_hours;
  filter.employment_type = filters.employment;
  filter.published_since = since;
  filter.today = swedish_date(now);
  filter.no_experience = newcomer.no_experience;
  filter.no_driving_licence = newcomer.no_driving_licence;
  filter.in_english = newcomer.in_english;
  return filter;
}

}  // namespace kvarnlo
