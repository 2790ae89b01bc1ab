// Fuzz target: the kept catalogue and ad list files. Whatever the bytes, each reader returns
// nothing or a list that, written again, reads back the same.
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
    // Written again, it reads back the same (a deadline that is no date reads as none, and the
    // selection comes back sorted, so the bytes themselves may differ).
    std::string again;
    kvarnlo::kept_ads_to_bytes(*kept, again);
    const auto back = kvarnlo::kept_ads_from_bytes(again);
    check(back.has_value());
    check(back->ads == kept->ads && back->selection == kept->selection &&
          back->new_ads == kept->new_ads && back->fetched_at == kept->fetched_at);
  }
  return 0;
}
