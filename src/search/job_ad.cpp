// Job ad records, the store of their texts and the list; nothing here reads JSON.
#include "search/job_ad.hpp"

#include <algorithm>
#include <cstring>

#include "search/swedish_time.hpp"

namespace kvarnlo {

namespace {

// Big enough to be mapped on its own by the allocator, so freeing a list unmaps it; an ad's
// texts take a few hundred bytes, so little of the last block is left unused (and never touched).
constexpr std::size_t BLOCK_SIZE = 1 << 20;
// The facts ride in the date's spare bits; on a 64-bit system the record stays 80 bytes.
static_assert(sizeof(void*) != 8 || sizeof(JobAd) == 80);

}  // namespace

// Compares what the accessors return, not the record's pointers: equal ads from two lists point
// into different stores.
bool operator==(const JobAd& a, const JobAd& b) {
  return a.id() == b.id() && a.headline() == b.headline() && a.employer() == b.employer() &&
         a.municipality() == b.municipality() && a.city() == b.city() &&
         a.publication_date() == b.publication_date() && a.url() == b.url() &&
         a.occupation() == b.occupation() && a.occupation_field() == b.occupation_field() &&
         a.working_hours_type() == b.working_hours_type() &&
         a.employment_type() == b.employment_type() && a.deadline() == b.deadline() &&
         a.facts() == b.facts();
}

// The values are matched to JobAdTexts's members by position. Nearly all are strings, so a swapped
// pair would still compile; keep both orders in step.
JobAdTexts texts_of(const JobAd& ad) {
  return {std::string(ad.id()),
          std::string(ad.headline()),
          std::string(ad.employer()),
          std::string(ad.municipality()),
          std::string(ad.city()),
          std::string(ad.publication_date()),
          std::string(ad.url()),
          std::string(ad.occupation()),
          std::string(ad.occupation_field()),
          std::string(ad.working_hours_type()),
          std::string(ad.employment_type()),
          ad.application_deadline(),
          ad.facts()};
}

// "2026-12-20T23:59:59" gives 20261220. Zero is free to mean "no date", because a month and day of
// at least 1 make the smallest result 101.
std::uint32_t packed_date(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return 0;
  std::uint32_t parts[3] = {};
  // Start and length of the year, month and day. The size check above covers the furthest index
  // read, 9.
  const std::size_t at[3][2] = {{0, 4}, {5, 2}, {8, 2}};
  for (int p = 0; p < 3; ++p) {
    for (std::size_t i = at[p][0]; i < at[p][0] + at[p][1]; ++i) {
      if (text[i] < '0' || text[i] > '9') return 0;
      parts[p] = parts[p] * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
  }
  if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31) return 0;
  return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

std::string JobAd::application_deadline() const {
  if (deadline_ == 0) return {};
  char text[11];
  // Undoes the packing: 20261220 gives 2026, then 202612 % 100 = 12, then 20.
  const std::uint32_t y = deadline_ / 10000, m = deadline_ / 100 % 100, d = deadline_ % 100;
  text[0] = static_cast<char>('0' + y / 1000 % 10);
  text[1] = static_cast<char>('0' + y / 100 % 10);
  text[2] = static_cast<char>('0' + y / 10 % 10);
  text[3] = static_cast<char>('0' + y % 10);
  text[4] = '-';
  text[5] = static_cast<char>('0' + m / 10);
  text[6] = static_cast<char>('0' + m % 10);
  text[7] = '-';
  text[8] = static_cast<char>('0' + d / 10);
  text[9] = static_cast<char>('0' + d % 10);
  // The length is passed because the buffer has no terminating zero.
  return std::string(text, 10);
}

// Hands out `size` bytes for the caller to fill. Growing blocks_ moves the pointers to the blocks,
// not their bytes, so addresses given out earlier stay valid. Callers keep empty texts away.
char* AdTextStore::room(std::size_t size) {
  used_ += size;
  if (size > left_) {
    // A text larger than a block gets a block of its own; the current block stays in use.
    if (size > BLOCK_SIZE / 4) {
      // Reached when the text exceeds a quarter of a block (262144 bytes) and does not fit in what
      // is left. free_ and left_ are untouched, so later small texts go on filling the current
      // block.
      blocks_.emplace_back(new char[size]);
      return blocks_.back().get();
    }
    // Leaves the old block's tail unused. It is shorter than the text that did not fit, so under
    // 262144 bytes are given up.
    blocks_.emplace_back(new char[BLOCK_SIZE]);
    free_ = blocks_.back().get();
    left_ = BLOCK_SIZE;
  }
  char* at = free_;
  free_ += size;
  left_ -= size;
  return at;
}

const std::string_view* AdTextStore::shared_text(std::string_view text) {
  // Empty texts share one static view and take no room in the store.
  if (text.empty()) return &JobAd::NONE;
  if (const auto found = shared_at_.find(text); found != shared_at_.end()) return found->second;
  char* copy = room(text.size());
  std::memcpy(copy, text.data(), text.size());
  // Records hold the address of this view, so shared_ must be a deque: appending to it does not
  // move its elements, as a growing vector would.
  const std::string_view* kept = &shared_.emplace_back(copy, text.size());
  // The key views the stored copy, not `text`, whose storage may be gone after the call.
  shared_at_.emplace(*kept, kept);
  return kept;
}

JobAd AdTextStore::add(std::string_view id, std::string_view headline, std::string_view employer,
                       std::string_view municipality, std::string_view city,
                       std::string_view publication_date, std::string_view url,
                       std::string_view occupation, std::string_view occupation_field,
                       std::string_view working_hours_type, std::string_view employment_type,
                       std::string_view deadline, std::uint8_t facts) {
  JobAd ad;
  ad.shared_[JobAd::MUNICIPALITY] = shared_text(municipality);
  ad.shared_[JobAd::CITY] = shared_text(city);
  ad.shared_[JobAd::OCCUPATION] = shared_text(occupation);
  ad.shared_[JobAd::OCCUPATION_FIELD] = shared_text(occupation_field);
  ad.shared_[JobAd::WORKING_HOURS_TYPE] = shared_text(working_hours_type);
  ad.shared_[JobAd::EMPLOYMENT_TYPE] = shared_text(employment_type);
  ad.deadline_ = swedish_date_of(deadline);  // at most 100000101: 27 bits
  // Masked to the four bits in use, so the value fits the 5-bit field.
  ad.facts_ = facts & ad_facts::ALL;
  // This order is what id() and the part() numbers in JobAd rely on; change them together.
  const std::string_view own[5] = {id, headline, employer, publication_date, url};
  std::size_t total = 0;
  for (int i = 0; i < 5; ++i) {
    total += own[i].size();
    // Running ends: id "123" and headline "Kock" give 3 and 7, so headline() reads four bytes from
    // offset 3.
    ad.end_[i] = static_cast<std::uint32_t>(total);
  }
  // With no text at all, text_ keeps its default "", so the accessors still have a valid address
  // to start from.
  char* text = total == 0 ? nullptr : room(total);
  if (text) {
    char* at = text;
    for (const std::string_view part : own) {
      if (part.empty()) continue;  // an empty view may hold no address
      std::memcpy(at, part.data(), part.size());
      at += part.size();
    }
    ad.text_ = text;
  }
  return ad;
}

JobAd AdTextStore::add(const JobAdTexts& ad) {
  return add(ad.id, ad.headline, ad.employer, ad.municipality, ad.city, ad.publication_date, ad.url,
             ad.occupation, ad.occupation_field, ad.working_hours_type, ad.employment_type,
             ad.application_deadline, ad.facts);
}

// Records point into shared_ and the blocks, not into this map, so they stay valid. Call it after
// the last add: the lookup would no longer find texts already stored.
void AdTextStore::seal() { shared_at_ = {}; }

AdList::AdList(std::initializer_list<JobAdTexts> ads)
    : AdList(std::vector<JobAdTexts>(ads.begin(), ads.end())) {}

// Fills the store while it is still mutable, seals it, then keeps it as a pointer to const that
// copies of the list can share.
AdList::AdList(const std::vector<JobAdTexts>& ads) {
  auto store = std::make_shared<AdTextStore>();
  records_.reserve(ads.size());
  for (const JobAdTexts& ad : ads) records_.push_back(store->add(ad));
  store->seal();
  store_ = std::move(store);
}

// The store must hold the records' texts itself or keep alive the stores that do, since the
// records only point at them.
AdList::AdList(std::vector<JobAd> records, std::shared_ptr<const AdTextStore> store)
    : records_(std::move(records)), store_(std::move(store)) {}

std::string platsbanken_link(std::string_view platsbanken_url, std::string_view id) {
  std::string url;
  // 22 is the length of "/platsbanken/annonser/"; update it with that text so that one allocation
  // is enough.
  url.reserve(platsbanken_url.size() + 22 + id.size());
  url.append(platsbanken_url).append("/platsbanken/annonser/").append(id);
  return url;
}

}  // namespace kvarnlo
