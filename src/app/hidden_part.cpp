// The hidden list: its file's notice, its changes and their save, and which listed ads it hides.
#include "app/hidden_part.hpp"

#include <utility>

#include "app/app_state.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

/// After a change of the list: new keys, a new version, the hidden ads anew, and a save.
void hidden_list_changed(AppState& state) {
  HiddenPart& hidden = state.hidden;
  hidden.keys = std::make_shared<const HiddenKeys>(hidden_keys(hidden.list));
  ++hidden.version;
  refresh_hidden_ads(state.ads, hidden);
  drop_hidden_marks(state.ads);
  if (state.env.save_hidden) state.env.save_hidden(hidden.list);
  if (hidden.file == HiddenFile::damaged) hidden.file_set_aside = true;
}

}  // namespace

std::string_view hidden_file_notice(const HiddenPart& hidden) {
  switch (hidden.file) {
    case HiddenFile::usable:
      return {};
    case HiddenFile::damaged:
      return tr(hidden.file_set_aside ? NOTICE_HIDDEN_SET_ASIDE : NOTICE_HIDDEN_DAMAGED);
    case HiddenFile::unreadable:
      return tr(NOTICE_HIDDEN_UNREADABLE);
  }
  return {};
}

const HiddenKeys& keys_of(const HiddenPart& hidden) {
  static const HiddenKeys none;
  return hidden.keys ? *hidden.keys : none;
}

void set_hidden_list(HiddenPart& hidden, HiddenList list, HiddenFile file) {
  hidden.list = std::move(list);
  sort_hidden_list(hidden.list);  // a file written by hand may hold any order
  hidden.file = file;
  hidden.keys = std::make_shared<const HiddenKeys>(hidden_keys(hidden.list));
  ++hidden.version;
}

bool hide_employer_ads(AppState& state, std::string_view employer) {
  if (!hide_employer(state.hidden.list, employer)) return false;
  hidden_list_changed(state);
  return true;
}

bool hide_headline_word(AppState& state, std::string_view word) {
  if (!hide_word(state.hidden.list, word)) return false;
  hidden_list_changed(state);
  return true;
}

void show_employer_again(AppState& state, std::string_view employer) {
  // A copy: the text may be one of the entries about to go.
  if (unhide_employer(state.hidden.list, std::string(employer))) hidden_list_changed(state);
}

void show_word_again(AppState& state, std::string_view word) {
  if (unhide_word(state.hidden.list, std::string(word))) hidden_list_changed(state);
}

void refresh_hidden_ads(AdsPart& ads, const HiddenPart& hidden) {
  refresh_ad_view(ads.view, ads.list, ads.version);
  refresh_hidden(ads.view, ads.list, keys_of(hidden), hidden.version);
}

HiddenMask fetched_hidden_ads(const HiddenPart& hidden, Ads& message) {
  return message.hidden_keys == hidden.keys ? std::move(message.hidden)
                                            : hidden_mask(*message.result, keys_of(hidden));
}

}  // namespace kvarnlo
