// The kept lists' files: a magic, a version, then counts and length-prefixed texts, all numbers
// little-endian. Every length is checked against what is left before it is used.
#include "cache/kept_lists.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/atomic_file.hpp"
#include "platform/paths.hpp"
#include "writer_thread.hpp"

namespace kvarnlo {

namespace {

constexpr std::string_view CATALOGUE_MAGIC = "KVKOMMUN";
constexpr std::string_view ADS_MAGIC = "KVANNONS";
// Raised whenever the layout or the fields of an ad change: an older file is then ignored.
constexpr std::uint32_t CATALOGUE_VERSION = 1;
constexpr std::uint32_t ADS_VERSION = 1;

constexpr const char* CATALOGUE_FILE = "kommuner.bin";
constexpr const char* ADS_FILE = "annonser.bin";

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
// A new field of the record must be added above, or a kept list would lose it.
static_assert(sizeof(JobAdTexts) == AD_FIELDS.size() * sizeof(std::string));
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

/// The whole file when it is there and not larger than `limit`.
std::optional<std::string> read_bounded(const std::filesystem::path& file, std::uintmax_t limit) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > limit) return std::nullopt;
  FileRead read = read_whole_file(file);
  if (read.outcome != FileRead::Outcome::Read || read.contents.size() > limit) return std::nullopt;
  return std::move(read.contents);
}

bool write_file_in(const std::filesystem::path& folder, const char* name, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return replace_file_atomically(folder / name, bytes);
}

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
  }
}

std::optional<KeptAds> kept_ads_from_bytes(std::string_view bytes) {
  Reader in{bytes};
  in.magic(ADS_MAGIC);
  if (in.u32() != ADS_VERSION || in.u32() != AD_FIELDS.size()) return std::nullopt;
  KeptAds kept;
  kept.fetched_at = static_cast<std::int64_t>(in.u64());
  in.texts(kept.selection);
  in.texts(kept.new_ads);
  const std::uint32_t n = in.count(4 * AD_FIELDS.size());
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
    if (texts.id.empty()) return std::nullopt;  // a list never holds an ad without an id
    records.push_back(store->add(texts));
  }
  if (!in.done()) return std::nullopt;
  store->seal();
  std::sort(kept.selection.begin(), kept.selection.end());
  kept.ads = AdList(std::move(records), std::move(store));
  return kept;
}

std::optional<std::filesystem::path> kept_lists_folder() {
  const std::optional<std::filesystem::path> base = cache_folder();
  if (!base) return std::nullopt;
  return *base / "Kvarnlo";
}

std::optional<std::vector<Municipality>> read_kept_catalogue(const std::filesystem::path& folder) {
  const std::optional<std::string> bytes =
      read_bounded(folder / CATALOGUE_FILE, MAX_KEPT_CATALOGUE_BYTES);
  if (!bytes) return std::nullopt;
  return catalogue_from_bytes(*bytes);
}

std::optional<KeptAds> read_kept_ads(const std::filesystem::path& folder) {
  const std::optional<std::string> bytes = read_bounded(folder / ADS_FILE, MAX_KEPT_ADS_BYTES);
  if (!bytes) return std::nullopt;
  return kept_ads_from_bytes(*bytes);
}

bool write_kept_catalogue(const std::filesystem::path& folder,
                          const std::vector<Municipality>& catalogue) {
  return write_file_in(folder, CATALOGUE_FILE, catalogue_to_bytes(catalogue));
}

bool write_kept_ads(const std::filesystem::path& folder, const KeptAds& kept) {
  std::string bytes;
  kept_ads_to_bytes(kept, bytes);
  if (bytes.size() > MAX_KEPT_ADS_BYTES) return false;  // it would never be read back
  return write_file_in(folder, ADS_FILE, bytes);
}

namespace {

struct CatalogueToKeep {
  std::filesystem::path folder;
  std::vector<Municipality> list;
};

struct AdsToKeep {
  std::filesystem::path folder;
  KeptAds kept;
};

/// What waits for the writer: the newest catalogue and ad list.
struct KeptListsWork {
  std::optional<CatalogueToKeep> catalogue;
  std::optional<AdsToKeep> ads;

  bool empty() const { return !catalogue && !ads; }
};

// The last reference to a replaced list's texts may go with the work, on the writer.
void write_work(KeptListsWork& work) {
  if (work.catalogue) write_kept_catalogue(work.catalogue->folder, work.catalogue->list);
  if (work.ads) write_kept_ads(work.ads->folder, work.ads->kept);
}

}  // namespace

struct KeptListsWriter {
  WriterThread<KeptListsWork> thread{write_work};
};

std::shared_ptr<KeptListsWriter> make_kept_lists_writer() {
  return std::make_shared<KeptListsWriter>();
}

void queue_kept_catalogue(KeptListsWriter& writer, const std::filesystem::path& folder,
                          std::vector<Municipality> catalogue) {
  const bool queued = queue_write(writer.thread, [&](KeptListsWork& work) {
    work.catalogue = CatalogueToKeep{folder, std::move(catalogue)};
  });
  if (!queued) write_kept_catalogue(folder, catalogue);
}

void queue_kept_ads(KeptListsWriter& writer, const std::filesystem::path& folder, KeptAds kept) {
  std::optional<AdsToKeep> replaced;  // freed outside the lock
  const bool queued = queue_write(writer.thread, [&](KeptListsWork& work) {
    replaced = std::exchange(work.ads, AdsToKeep{folder, std::move(kept)});
  });
  if (!queued) write_kept_ads(folder, kept);
}

bool wait_for_kept_lists(KeptListsWriter& writer, std::chrono::milliseconds limit) {
  return wait_until_written(writer.thread, limit);
}

}  // namespace kvarnlo
