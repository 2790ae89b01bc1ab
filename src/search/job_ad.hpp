// One job ad: the program's whole picture of an ad, as the texts taken from one search hit; and
// the list that holds the texts of many ads compactly.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kvarnlo {

/// The language an ad is written in, as far as its words tell.
enum class AdLanguage : std::uint8_t { unknown, swedish, english };

/// What a newcomer asks of an ad, packed in one byte as the list keeps it: whether the ad says it
/// needs no experience, whether it says it needs no driving licence, and its language. An ad that
/// does not say counts as asking for both.
namespace ad_facts {
constexpr std::uint8_t NO_EXPERIENCE = 1;  // experience_required is false
constexpr std::uint8_t NO_LICENCE = 2;     // driving_license_required is false
constexpr std::uint8_t LANGUAGE_SHIFT = 2;
constexpr std::uint8_t LANGUAGE_MASK = 3 << LANGUAGE_SHIFT;
constexpr std::uint8_t ALL = NO_EXPERIENCE | NO_LICENCE | LANGUAGE_MASK;
}  // namespace ad_facts

/// The byte for the three facts.
constexpr std::uint8_t pack_facts(bool no_experience, bool no_licence, AdLanguage language) {
  return static_cast<std::uint8_t>((no_experience ? ad_facts::NO_EXPERIENCE : 0) |
                                   (no_licence ? ad_facts::NO_LICENCE : 0) |
                                   static_cast<std::uint8_t>(language) << ad_facts::LANGUAGE_SHIFT);
}

/// The language a facts byte holds (unknown for a value no writer makes).
constexpr AdLanguage language_of(std::uint8_t facts) {
  const int language = (facts & ad_facts::LANGUAGE_MASK) >> ad_facts::LANGUAGE_SHIFT;
  return language > static_cast<int>(AdLanguage::english) ? AdLanguage::unknown
                                                          : static_cast<AdLanguage>(language);
}

/// The texts of one ad, each owned: what a list is made from outside the search.
struct JobAdTexts {
  std::string id;  // never empty
  std::string headline;
  std::string employer;
  std::string municipality;
  std::string city;
  std::string publication_date;  // the service's text; text order is time order
  std::string url;
  // The ad's terms; lists made before they were known leave them out.
  std::string occupation = {};
  std::string occupation_field = {};
  std::string working_hours_type = {};
  std::string employment_type = {};
  std::string application_deadline = {};  // "YYYY-MM-DD", or empty when the ad names none
  std::uint8_t facts = 0;                 // pack_facts

  bool operator==(const JobAdTexts&) const = default;
};

/// One ad as texts kept by the AdTextStore of its list; the record itself only says where they
/// are (80 bytes instead of twelve strings' 384 and their heap blocks). Valid as long as that
/// store lives.
class JobAd {
 public:
  std::string_view id() const { return {text_, end_[0]}; }  // never empty in a list
  std::string_view headline() const { return part(1); }
  std::string_view employer() const { return part(2); }
  std::string_view municipality() const { return *shared_[MUNICIPALITY]; }
  std::string_view city() const { return *shared_[CITY]; }
  std::string_view publication_date() const { return part(3); }
  std::string_view url() const { return part(4); }
  std::string_view occupation() const { return *shared_[OCCUPATION]; }
  std::string_view occupation_field() const { return *shared_[OCCUPATION_FIELD]; }
  std::string_view working_hours_type() const { return *shared_[WORKING_HOURS_TYPE]; }
  std::string_view employment_type() const { return *shared_[EMPLOYMENT_TYPE]; }
  /// The last day to apply as a Swedish date, YYYYMMDD, or 0 when the ad names none.
  std::uint32_t deadline() const { return deadline_; }
  /// The last day to apply as "YYYY-MM-DD", or empty.
  std::string application_deadline() const;
  /// Experience, driving licence and language (pack_facts).
  std::uint8_t facts() const { return static_cast<std::uint8_t>(facts_); }

 private:
  friend class AdTextStore;
  std::string_view part(int i) const { return {text_ + end_[i - 1], end_[i] - end_[i - 1]}; }

  enum Shared {
    MUNICIPALITY,
    CITY,
    OCCUPATION,
    OCCUPATION_FIELD,
    WORKING_HOURS_TYPE,
    EMPLOYMENT_TYPE,
    SHARED_COUNT
  };
  static constexpr std::string_view NONE{};
  // The ad's own texts back to back: id, headline, employer, publication date, url.
  const char* text_ = "";
  // Places and labels repeat across ads, so each distinct text is kept once.
  const std::string_view* shared_[SHARED_COUNT] = {&NONE, &NONE, &NONE, &NONE, &NONE, &NONE};
  std::uint32_t end_[5] = {};  // where each own text ends, counted from text_
  // The facts ride in the bits a date (YYYYMMDD, at most 27 bits) leaves free: the record stays
  // 80 bytes.
  std::uint32_t deadline_ : 27 = 0;
  std::uint32_t facts_ : 5 = 0;
};

/// The date at the start of a service's date-time text ("2026-12-20T23:59:59") as YYYYMMDD, or 0
/// when it does not start with a date.
std::uint32_t packed_date(std::string_view text);

/// Equal when all texts are.
bool operator==(const JobAd& a, const JobAd& b);

/// The record's texts, owned.
JobAdTexts texts_of(const JobAd& ad);

/// Holds the texts of a list's ads: each ad's own texts back to back in large blocks (mapped on
/// their own, so a freed list goes back to the system whole), and each distinct municipality and
/// city text once. Texts never move once added.
class AdTextStore {
 public:
  AdTextStore() = default;
  AdTextStore(const AdTextStore&) = delete;
  AdTextStore& operator=(const AdTextStore&) = delete;

  /// Copies one ad's texts in and returns the record that reads them. The texts together must
  /// stay under 4 GiB (a search answer is at most 64 MiB). `deadline` is a service's date (time)
  /// text, of which the Swedish date is kept (swedish_date_of); `facts` is pack_facts's byte.
  JobAd add(std::string_view id, std::string_view headline, std::string_view employer,
            std::string_view municipality, std::string_view city, std::string_view publication_date,
            std::string_view url, std::string_view occupation = {},
            std::string_view occupation_field = {}, std::string_view working_hours_type = {},
            std::string_view employment_type = {}, std::string_view deadline = {},
            std::uint8_t facts = 0);
  JobAd add(const JobAdTexts& ad);

  /// Drops what only adding needs (the lookup of shared texts).
  void seal();

  /// Keeps `other` alive as long as this store, for a list whose records read texts of both.
  void keep(std::shared_ptr<const AdTextStore> other) { kept_.push_back(std::move(other)); }

  /// Bytes written into the store's blocks, with its table of shared texts: what of it is
  /// resident (the rest of a block is never touched).
  std::size_t bytes() const { return used_ + shared_.size() * sizeof(std::string_view); }

 private:
  char* room(std::size_t size);
  const std::string_view* shared_text(std::string_view text);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the unused end of the newest block
  std::size_t left_ = 0;
  std::size_t used_ = 0;
  std::deque<std::string_view> shared_;  // distinct place and label texts
  absl::flat_hash_map<std::string_view, const std::string_view*> shared_at_;
  std::vector<std::shared_ptr<const AdTextStore>> kept_;
};

/// A list of ads with the store of their texts. Copies share the store, which no longer changes.
class AdList {
 public:
  AdList() = default;
  AdList(std::initializer_list<JobAdTexts> ads);
  explicit AdList(const std::vector<JobAdTexts>& ads);
  /// Records that all read texts of `store`.
  AdList(std::vector<JobAd> records, std::shared_ptr<const AdTextStore> store);

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const JobAd& operator[](std::size_t i) const { return records_[i]; }
  std::vector<JobAd>::const_iterator begin() const { return records_.begin(); }
  std::vector<JobAd>::const_iterator end() const { return records_.end(); }

  /// The records, to reorder or shorten the list; its texts stay where they are.
  std::vector<JobAd>& records() { return records_; }
  const std::vector<JobAd>& records() const { return records_; }
  const std::shared_ptr<const AdTextStore>& store() const { return store_; }

  /// The same ads in the same order.
  friend bool operator==(const AdList& a, const AdList& b) { return a.records_ == b.records_; }

 private:
  std::vector<JobAd> records_;
  std::shared_ptr<const AdTextStore> store_;
};

/// The Platsbanken page of an ad: base + "/platsbanken/annonser/" + id, the id unencoded.
std::string platsbanken_link(std::string_view platsbanken_url, std::string_view id);

}  // namespace kvarnlo
