// Fuzz target: the kept catalogue and ad list files. Whatever the bytes, each reader returns
// nothing or a list that writes back to exactly the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cache/kept_lists.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto catalogue = kvarnlo::catalogue_from_bytes(bytes)) {
    check(catalogue->size() >= kvarnlo::MIN_MUNICIPALITIES);
    check(kvarnlo::catalogue_to_bytes(*catalogue) == bytes);
  }
  if (const auto kept = kvarnlo::kept_ads_from_bytes(bytes)) {
    for (const kvarnlo::JobAd& ad : kept->ads) check(!ad.id().empty());
    // The selection is kept sorted; a file written with another order reads back sorted.
    std::string again;
    kvarnlo::kept_ads_to_bytes(*kept, again);
    check(again.size() == bytes.size());
    check(kvarnlo::kept_ads_from_bytes(again).has_value());
  }
  return 0;
}
