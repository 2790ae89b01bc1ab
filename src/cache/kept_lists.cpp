// The kept lists' files: a magic, a version, then counts and length-prefixed texts, all numbers
// little-endian. Every length is checked against what is left before it is used.
#include "cache/kept_lists.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/paths.hpp"
#include "settings/file_store.hpp"

namespace kvarnlo {

namespace {

constexpr std::string_view CATALOGUE_MAGIC = "KVKOMMUN";
constexpr std::string_view ADS_MAGIC = "KVANNONS";
// Raised whenever the layout or the fields of an ad change: an older file is then ignored.
constexpr std::uint32_t CATALOGUE_VERSION = 1;
constexpr std::uint32_t ADS_VERSION = 2;
// The version before each ad's facts byte: still read, its ads knowing no facts.
constexpr std::uint32_t ADS_VERSION_WITHOUT_FACTS = 1;

/// Every field the ad record holds, in the file's order.
constexpr std::array AD_FIELDS = {
    &JobAdTexts::id,
    &JobAdTexts::headline,
    &JobAdTexts::employer,
    &JobAdTexts::municipality,
    &JobAdTexts::city,
    &JobAdTexts::publication_date,
    &JobAdTexts::url,
    &JobAdTexts::occupation,
    &JobAdTexts::occupation_field,
    &JobAdTexts::working_hours_type,
    &JobAdTexts::employment_type,
    &JobAdTexts::application_deadline,
};
// A new field of the record must be added above, or a kept list would lose it; the facts byte,
// written after the texts, takes the last word.
static_assert(sizeof(JobAdTexts) == AD_FIELDS.size() * sizeof(std::string) + alignof(std::string));
void put_u32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  out.append(bytes, 4);
}

void put_u64(std::string& out, std::uint64_t v) {
  put_u32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  put_u32(out, static_cast<std::uint32_t>(v >> 32));
}

void put_text(std::string& out, std::string_view text) {
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

void put_texts(std::string& out, const std::vector<std::string>& texts) {
  put_u32(out, static_cast<std::uint32_t>(texts.size()));
  for (const std::string& t : texts) put_text(out, t);
}

/// Reads from the front of a byte range; once anything is missing, every later read fails too.
struct Reader {
  std::string_view rest;
  bool ok = true;

  bool magic(std::string_view expected) {
    if (!ok || !rest.starts_with(expected)) return ok = false;
    rest.remove_prefix(expected.size());
    return true;
  }
  std::uint32_t u32() {
    if (!ok || rest.size() < 4) {
      ok = false;
      return 0;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(rest.data());
    rest.remove_prefix(4);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }
  std::uint8_t byte() {
    if (!ok || rest.empty()) {
      ok = false;
      return 0;
    }
    const auto b = static_cast<std::uint8_t>(rest.front());
    rest.remove_prefix(1);
    return b;
  }
  std::uint64_t u64() {
    const std::uint64_t low = u32();
    return low | static_cast<std::uint64_t>(u32()) << 32;
  }
  std::string_view text() {
    const std::uint32_t size = u32();
    if (!ok || rest.size() < size) {
      ok = false;
      return {};
    }
    const std::string_view t = rest.substr(0, size);
    rest.remove_prefix(size);
    return t;
  }
  /// A count of items that each take at least `least` bytes: no larger than what is left allows,
  /// so a damaged count never reserves gigabytes.
  std::uint32_t count(std::size_t least) {
    const std::uint32_t n = u32();
    if (ok && n > rest.size() / least) ok = false;
    return ok ? n : 0;
  }
  bool texts(std::vector<std::string>& out) {
    const std::uint32_t n = count(4);
    out.reserve(n);
    for (std::uint32_t i = 0; ok && i < n; ++i) out.emplace_back(text());
    return ok;
  }
  bool done() const { return ok && rest.empty(); }
};

}  // namespace

std::string catalogue_to_bytes(const std::vector<Municipality>& catalogue) {
  std::string out(CATALOGUE_MAGIC);
  put_u32(out, CATALOGUE_VERSION);
  put_u32(out, static_cast<std::uint32_t>(catalogue.size()));
  for (const Municipality& m : catalogue) {
    put_text(out, m.id);
    put_text(out, m.name);
  }
  return out;
}

std::optional<std::vector<Municipality>> catalogue_from_bytes(std::string_view bytes) {
  Reader in{bytes};
  in.magic(CATALOGUE_MAGIC);
  if (in.u32() != CATALOGUE_VERSION) return std::nullopt;
  const std::uint32_t n = in.count(8);
  std::vector<Municipality> catalogue;
  catalogue.reserve(n);
  for (std::uint32_t i = 0; in.ok && i < n; ++i) {
    Municipality m;
    m.id = in.text();
    m.name = in.text();
    catalogue.push_back(std::move(m));
  }
  // Only a catalogue that passed the fetch's checks was ever written.
  if (!in.done() || catalogue.size() < MIN_MUNICIPALITIES) return std::nullopt;
  return catalogue;
}

void kept_ads_to_bytes(const KeptAds& kept, std::string& out) {
  out.assign(ADS_MAGIC);
  put_u32(out, ADS_VERSION);
  put_u32(out, static_cast<std::uint32_t>(AD_FIELDS.size()));
  put_u64(out, static_cast<std::uint64_t>(kept.fetched_at));
  put_texts(out, kept.selection);
  if (!kept.marked.empty()) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < kept.ads.size() && i < kept.marked.size(); ++i)
      n += kept.marked[i] != 0;
    put_u32(out, n);
    for (std::size_t i = 0; i < kept.ads.size() && i < kept.marked.size(); ++i)
      if (kept.marked[i]) put_text(out, kept.ads[i].id());
  } else {
    put_texts(out, kept.new_ads);
  }
  put_u32(out, static_cast<std::uint32_t>(kept.ads.size()));
  for (const JobAd& ad : kept.ads) {
    const JobAdTexts texts = texts_of(ad);
    for (const auto field : AD_FIELDS) put_text(out, texts.*field);
    out.push_back(static_cast<char>(ad.facts()));
  }
}

std::optional<KeptAds> kept_ads_from_bytes(std::string_view bytes) {
  Reader in{bytes};
  in.magic(ADS_MAGIC);
  const std::uint32_t version = in.u32();
  if ((version != ADS_VERSION && version != ADS_VERSION_WITHOUT_FACTS) ||
      in.u32() != AD_FIELDS.size())
    return std::nullopt;
  const bool with_facts = version == ADS_VERSION;
  KeptAds kept;
  kept.fetched_at = static_cast<std::int64_t>(in.u64());
  in.texts(kept.selection);
  in.texts(kept.new_ads);
  const std::uint32_t n = in.count(4 * AD_FIELDS.size() + (with_facts ? 1 : 0));
  if (!in.ok) return std::nullopt;
  auto store = std::make_shared<AdTextStore>();
  std::vector<JobAd> records;
  records.reserve(n);
  JobAdTexts texts;  // reused: its texts keep their room from one ad to the next
  for (std::uint32_t i = 0; in.ok && i < n; ++i) {
    for (const auto field : AD_FIELDS) {
      const std::string_view t = in.text();
      (texts.*field).assign(t.data(), t.size());
    }
    if (with_facts) texts.facts = in.byte();
    if (texts.id.empty()) return std::nullopt;  // a list never holds an ad without an id
    records.push_back(store->add(texts));
  }
  if (!in.done()) return std::nullopt;
  store->seal();
  std::sort(kept.selection.begin(), kept.selection.end());
  kept.ads = AdList(std::move(records), std::move(store));
  return kept;
}

namespace {

/// The readers' nothing as the store's failure.
template <class T>
Result<T> or_fail(std::optional<T> read) {
  if (!read) return fail("not a kept list of this version");
  return std::move(*read);
}

// Anything but a whole file of this version is ignored and written over, and a list too large to
// be read back is not written at all.
constexpr StoredFile<std::vector<Municipality>> CATALOGUE_FILE{
    "kommuner.bin", disposable_file(MAX_KEPT_CATALOGUE_BYTES),
    [](std::string_view bytes) { return or_fail(catalogue_from_bytes(bytes)); },
    catalogue_to_bytes};
constexpr StoredFile<KeptAds> ADS_FILE{
    "annonser.bin", disposable_file(MAX_KEPT_ADS_BYTES),
    [](std::string_view bytes) { return or_fail(kept_ads_from_bytes(bytes)); },
    [](const KeptAds& kept) {
      std::string bytes;
      kept_ads_to_bytes(kept, bytes);
      return bytes;
    }};

/// The record, when it came from the file.
template <class T>
std::optional<T> read_kept(const StoredFile<T>& kind, const std::filesystem::path& folder) {
  LoadedFile<T> loaded = load_file(kind, folder / kind.name);
  if (!loaded.from_file) return std::nullopt;
  return std::move(loaded.record);
}

}  // namespace

std::optional<std::filesystem::path> kept_lists_folder() {
  const std::optional<std::filesystem::path> base = cache_folder();
  if (!base) return std::nullopt;
  return *base / "Kvarnlo";
}

std::optional<std::vector<Municipality>> read_kept_catalogue(const std::filesystem::path& folder) {
  return read_kept(CATALOGUE_FILE, folder);
}

std::optional<KeptAds> read_kept_ads(const std::filesystem::path& folder) {
  return read_kept(ADS_FILE, folder);
}

bool write_kept_catalogue(const std::filesystem::path& folder,
                          const std::vector<Municipality>& catalogue) {
  return save_file(CATALOGUE_FILE, folder / CATALOGUE_FILE.name, catalogue);
}

bool write_kept_ads(const std::filesystem::path& folder, const KeptAds& kept) {
  return save_file(ADS_FILE, folder / ADS_FILE.name, kept);
}

void queue_kept_catalogue(FileWriter& writer, const std::filesystem::path& folder,
                          std::vector<Municipality> catalogue) {
  queue_file_save(writer, CATALOGUE_FILE, folder / CATALOGUE_FILE.name, std::move(catalogue));
}

void queue_kept_ads(FileWriter& writer, const std::filesystem::path& folder, KeptAds kept) {
  queue_file_save(writer, ADS_FILE, folder / ADS_FILE.name, std::move(kept));
}

}  // namespace kvarnlo
