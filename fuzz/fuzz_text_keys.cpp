// Fuzz target: the two text keys. Any bytes in, valid UTF-8 out; the key holds no å, ä or ö and
// keying a key changes nothing; a normal form without blanks at its ends is its own normal form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalogue/text_keys.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool valid_utf8(std::string_view text) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  while (p < end) {
    const unsigned char b = *p;
    std::size_t n;
    unsigned lower = 0x80, upper = 0xBF;
    if (b < 0x80) {
      ++p;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < n) return false;
    if (p[1] < lower || p[1] > upper) return false;
    for (std::size_t i = 2; i < n; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string key = kvarnlo::swedish_sort_key(text);
  check(valid_utf8(key));
  for (const char* letter : {"\xC3\xA5", "\xC3\xA4", "\xC3\xB6"})
    check(key.find(letter) == std::string::npos);
  check(kvarnlo::swedish_sort_key(key) == key);

  const std::string normal = kvarnlo::normalize_text(text);
  check(valid_utf8(normal));
  if (!normal.starts_with(' ') && !normal.ends_with(' '))
    check(kvarnlo::normalize_text(normal) == normal);
  // Appending to a text already holding something gives the same form after it.
  std::string appended = "x";
  kvarnlo::append_normalized(appended, text);
  check(appended == "x" + normal);
  return 0;
}
