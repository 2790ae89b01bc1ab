// Fuzz target: the ad answer's reader and a kept copy's file reader, on the same text. An answer
// read must be a JSON object with the asked id that a general parser reads alike; a kept copy
// read must be written again as the same text, and read again the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "applications/kept_ad.hpp"
#include "search/ad_text.hpp"
#include "search/json_text.hpp"

namespace {

using json = nlohmann::json;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto ad = kvarnlo::read_ad(text, "7")) {
    check(ad->id == "7" && text.size() <= kvarnlo::AD_ANSWER_LIMIT);
    std::string tamed = text;
    kvarnlo::null_out_unholdable_numbers(tamed, true);  // the general parser cannot hold 1e400
    const json document = json::parse(tamed, nullptr, false);
    check(!document.is_discarded() && document.is_object());
    for (const kvarnlo::AdTextBlock& block : kvarnlo::ad_blocks(*ad)) {
      check(!block.text.empty() && block.text.front() != ' ' && block.text.back() != ' ');
      for (const char c : block.text)
        check(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F));
    }
  }
  const auto kept = kvarnlo::kept_ad_from_json(text, "7");
  if (!kept) return 0;
  const auto written = kvarnlo::kept_ad_to_json(*kept);
  check(written.has_value());
  const auto again = kvarnlo::kept_ad_from_json(*written, "7");
  check(again.has_value() && *again == *kept);
  check(kvarnlo::kept_ad_to_json(*again).value() == *written);
  return 0;
}
