// The choices that narrow the ad list and the municipality picker; like the city, not saved.
#pragma once

#include <string>

#include "app/ad_view.hpp"

namespace kvarnlo {

struct AppEnv;

struct FilterPart {
  std::string search_text;
  std::string city;
  // The label filters (empty: all) and the "Publicerad" choice.
  std::string occupation_field;
  std::string working_hours;
  std::string employment;
  Published published = Published::any;
  bool favorites_only = false;
  bool new_only = false;
  std::string municipality_search;  // the picker's search field
};

/// The filters the choices and the newcomer's boxes make; `query` holds the normalised search
/// text and `since` the "Publicerad" limit at the environment's time, both kept by the caller.
AdFilter current_filter(const FilterPart& filters, const AppEnv& env, std::string& query,
                        std::string& since, const NewcomerFilters& newcomer = {});

}  // namespace kvarnlo
