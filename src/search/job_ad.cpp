// Job ad records, the store of their texts and the list; nothing here reads JSON.
#include "search/job_ad.hpp"

#include <algorithm>
#include <cstring>

namespace kvarnlo {

namespace {

// Big enough to be mapped on its own by the allocator, so freeing a list unmaps it; an ad's
// texts take a few hundred bytes, so little of the last block is left unused (and never touched).
constexpr std::size_t BLOCK_SIZE = 1 << 20;

}  // namespace

bool operator==(const JobAd& a, const JobAd& b) {
  return a.id() == b.id() && a.headline() == b.headline() && a.employer() == b.employer() &&
         a.municipality() == b.municipality() && a.city() == b.city() &&
         a.publication_date() == b.publication_date() && a.url() == b.url();
}

JobAdTexts texts_of(const JobAd& ad) {
  return {std::string(ad.id()),       std::string(ad.headline()),
          std::string(ad.employer()), std::string(ad.municipality()),
          std::string(ad.city()),     std::string(ad.publication_date()),
          std::string(ad.url())};
}

char* AdTextStore::room(std::size_t size) {
  used_ += size;
  if (size > left_) {
    // A text larger than a block gets a block of its own; the current block stays in use.
    if (size > BLOCK_SIZE / 4) {
      blocks_.emplace_back(new char[size]);
      return blocks_.back().get();
    }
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
  if (text.empty()) return &JobAd::NONE;
  if (const auto found = shared_at_.find(text); found != shared_at_.end()) return found->second;
  char* copy = room(text.size());
  std::memcpy(copy, text.data(), text.size());
  const std::string_view* kept = &shared_.emplace_back(copy, text.size());
  shared_at_.emplace(*kept, kept);
  return kept;
}

JobAd AdTextStore::add(std::string_view id, std::string_view headline, std::string_view employer,
                       std::string_view municipality, std::string_view city,
                       std::string_view publication_date, std::string_view url) {
  JobAd ad;
  ad.municipality_ = shared_text(municipality);
  ad.city_ = shared_text(city);
  const std::string_view own[5] = {id, headline, employer, publication_date, url};
  std::size_t total = 0;
  for (int i = 0; i < 5; ++i) {
    total += own[i].size();
    ad.end_[i] = static_cast<std::uint32_t>(total);
  }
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
  return add(ad.id, ad.headline, ad.employer, ad.municipality, ad.city, ad.publication_date,
             ad.url);
}

void AdTextStore::seal() { shared_at_ = {}; }

AdList::AdList(std::initializer_list<JobAdTexts> ads)
    : AdList(std::vector<JobAdTexts>(ads.begin(), ads.end())) {}

AdList::AdList(const std::vector<JobAdTexts>& ads) {
  auto store = std::make_shared<AdTextStore>();
  records_.reserve(ads.size());
  for (const JobAdTexts& ad : ads) records_.push_back(store->add(ad));
  store->seal();
  store_ = std::move(store);
}

AdList::AdList(std::vector<JobAd> records, std::shared_ptr<const AdTextStore> store)
    : records_(std::move(records)), store_(std::move(store)) {}

std::string platsbanken_link(std::string_view platsbanken_url, std::string_view id) {
  std::string url;
  url.reserve(platsbanken_url.size() + 22 + id.size());
  url.append(platsbanken_url).append("/platsbanken/annonser/").append(id);
  return url;
}

}  // namespace kvarnlo
