// Fuzz target: a catalogue answer into municipalities. Whatever the body, the reader returns one
// text or a list that is at least 280 long, in key order, with no neighbours sharing an id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalogue/municipalities.hpp"
#include "catalogue/text_keys.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const auto list = kvarnlo::municipalities_from_answer(body);
  if (!list) {
    check(!list.error().empty());
    return 0;
  }
  check(list->size() >= kvarnlo::MIN_MUNICIPALITIES);
  check(body.find('\0') == std::string::npos);
  for (std::size_t i = 1; i < list->size(); ++i) {
    const auto& a = (*list)[i - 1];
    const auto& b = (*list)[i];
    check(kvarnlo::swedish_sort_key(a.name) <= kvarnlo::swedish_sort_key(b.name));
    check(a.id != b.id);
  }
  return 0;
}
