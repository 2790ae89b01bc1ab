// The kept copies in the store: a file per ad under the store's rules for a file the user keeps.
#include "applications/kept_ad_store.hpp"

#include <system_error>

#include "applications/application_store.hpp"
#include "platform/atomic_file.hpp"
#include "search/swedish_time.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

constexpr const char* RELEASED_SUFFIX = ".released";

// A copy is proof the user keeps: a damaged one is moved aside at load, numbered, never over an
// earlier one; one that cannot be read is left alone until it can.
constexpr FileRules KEPT_AD_RULES{.damaged = FileRules::Damaged::moved_at_load,
                                  .unreadable = FileRules::Unreadable::kept,
                                  .numbered = true,
                                  .size_limit = KEPT_AD_FILE_LIMIT};

std::filesystem::path copy_path(const std::filesystem::path& folder, std::string_view id) {
  const std::string name = kept_ad_file_name(id);
  return name.empty() ? std::filesystem::path() : folder / name;
}

/// The note beside a copy that it was let go of: {id}.json.released.
std::filesystem::path release_note_path(const std::filesystem::path& copy) {
  std::filesystem::path note = copy;
  note += RELEASED_SUFFIX;
  return note;
}

/// Writes the copy's text unless this run must leave its file alone.
bool write_copy(const std::filesystem::path& file, const KeptAd& kept) {
  const Result<std::string> text = kept_ad_to_json(kept);
  if (!text || !detail::ready_to_write(KEPT_AD_RULES, file)) return false;
  return detail::write_file_text(KEPT_AD_RULES, file, *text);
}

void add_line(std::string& out, std::string_view line) {
  if (!line.empty()) out.append(line).append("\n");
}

void add_list(std::string& out, std::string_view heading, const std::vector<std::string>& items) {
  if (items.empty()) return;
  out.append("\n").append(heading).append("\n");
  for (const std::string& item : items) out.append("\xE2\x80\xA2 ").append(item).append("\n");
}

/// The blocks' texts as plain text: paragraphs apart, items with a bullet.
void add_blocks(std::string& out, const std::vector<AdTextBlock>& blocks) {
  AdBlockKind last = AdBlockKind::heading;
  for (const AdTextBlock& block : blocks) {
    if (block.kind != AdBlockKind::item || last != AdBlockKind::item) out.append("\n");
    if (block.kind == AdBlockKind::item) out.append("\xE2\x80\xA2 ");
    // A heading is one of the program's own (CONDITIONS_HEADING), said in the user's language.
    out.append(block.kind == AdBlockKind::heading ? tr(block.text.c_str()) : block.text);
    out.append("\n");
    last = block.kind;
  }
}

}  // namespace

std::filesystem::path kept_ads_folder() {
  return applications_path().parent_path() / KEPT_ADS_FOLDER;
}

KeptAdLoad load_kept_ad(const std::filesystem::path& folder, std::string_view id) {
  KeptAdLoad loaded;
  const std::filesystem::path file = copy_path(folder, id);
  if (file.empty()) return loaded;
  detail::FileText read = detail::read_file_text(KEPT_AD_RULES, file);
  if (read.state == FileState::unreadable) {
    loaded.file = FileState::unreadable;
    return loaded;
  }
  if (read.state == FileState::usable) {
    if (!read.found) return loaded;
    // The reader needs the id the file is named by: a copy of another ad is no copy of this one.
    if (Result<KeptAd> kept = kept_ad_from_json(read.text, id)) {
      loaded.kept = std::move(*kept);
      return loaded;
    }
  }
  loaded.file = detail::file_damaged(KEPT_AD_RULES, file, read.text, loaded.set_aside);
  return loaded;
}

namespace {

/// The plain ids of the files in `folder` named {id}{ending}.
std::vector<std::string> ids_of_files(const std::filesystem::path& folder,
                                      std::string_view ending) {
  std::vector<std::string> ids;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = path_text(it->path().filename());
    if (!name.ends_with(ending)) continue;
    const std::string id = name.substr(0, name.size() - ending.size());
    if (is_plain_ad_id(id)) ids.push_back(id);
  }
  return ids;
}

}  // namespace

std::vector<std::string> list_kept_ads(const std::filesystem::path& folder) {
  return ids_of_files(folder, ".json");
}

std::vector<std::string> list_released_kept_ads(const std::filesystem::path& folder) {
  return ids_of_files(folder, std::string(".json") + RELEASED_SUFFIX);
}

bool save_kept_ad(const std::filesystem::path& folder, const KeptAd& kept) {
  const std::filesystem::path file = copy_path(folder, kept.ad.record.id);
  return !file.empty() && write_copy(file, kept);
}

void queue_kept_ad_save(FileWriter& writer, const std::filesystem::path& folder, KeptAd kept) {
  std::filesystem::path file = copy_path(folder, kept.ad.record.id);
  if (file.empty()) return;
  // Made into its text on the writer: proving that the reader takes it costs a read of the ad.
  detail::queue_file_write(
      writer, std::move(file),
      [kept = std::move(kept)](const std::filesystem::path& to) { write_copy(to, kept); });
}

void queue_kept_ad_delete(FileWriter& writer, const std::filesystem::path& folder,
                          std::string_view id) {
  std::filesystem::path file = copy_path(folder, id);
  if (file.empty()) return;
  detail::queue_file_write(writer, std::move(file), [](const std::filesystem::path& to) {
    if (!detail::ready_to_write(KEPT_AD_RULES, to)) return;
    std::error_code ec;
    std::filesystem::remove(to, ec);
    // The note last: a crash between the two leaves a note, which a later run clears.
    if (!ec) std::filesystem::remove(release_note_path(to), ec);
  });
}

void queue_kept_ad_release_note(FileWriter& writer, const std::filesystem::path& folder,
                                std::string_view id, bool released) {
  const std::filesystem::path file = copy_path(folder, id);
  if (file.empty()) return;
  detail::queue_file_write(writer, release_note_path(file),
                           [released](const std::filesystem::path& note) {
                             if (released) {
                               std::error_code ec;
                               std::filesystem::create_directories(note.parent_path(), ec);
                               replace_file_atomically(note, "");
                             } else {
                               std::error_code ec;
                               std::filesystem::remove(note, ec);
                             }
                           });
}

std::string file_name_part(std::string_view text) {
  std::string out;
  bool blank = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Windows refuses these in names; a slash would be a folder anywhere.
    if (c < 0x20 || c == 0x7F ||
        std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      blank = !out.empty();
      continue;
    }
    if (c == ' ') {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(static_cast<char>(c));
  }
  // At most 60 characters, cut before a character's lead byte, never inside one.
  std::size_t count = 0, at = 0;
  for (; at < out.size(); ++at)
    if ((static_cast<unsigned char>(out[at]) & 0xC0) != 0x80 && ++count > 60) break;
  out.resize(at);
  // Windows drops trailing dots and blanks itself, which would change the name written.
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out;
}

ReportFile kept_ad_text_file(const KeptAd& kept, const std::vector<AdTextBlock>& blocks) {
  const AdRecord& ad = kept.ad.record;
  const std::string employer = file_name_part(ad.employer);
  ReportFile file;
  // Both parts are made safe as names: nothing from the service can lead the file elsewhere.
  const std::string name = file_name_part(ad.id) + (employer.empty() ? "" : "-" + employer);
  file.name = fill(tr("annons-{name}.txt"), {{"name", name}});
  std::string& out = file.contents;
  add_line(out, ad.headline);
  add_line(out, ad.employer);
  add_line(out, ad_place_text(ad));
  add_line(out, ad_terms_text(ad));
  if (!ad.publication_date.empty())
    out.append(fill(tr("Publicerad {date}"), {{"date", date_part(ad.publication_date)}}))
        .append("\n");
  if (!ad.application_deadline.empty())
    out.append(fill(tr("Sista ansökningsdag {date}"),
                    {{"date", swedish_date_text(ad.application_deadline)}}))
        .append("\n");
  add_line(out, ad_salary_text(ad));
  add_blocks(out, blocks);
  add_list(out, tr("Krav"), qualification_labels(ad.must_have));
  add_list(out, tr("Meriterande"), qualification_labels(ad.nice_to_have));
  const AdApplicationDetails& how = ad.application;
  if (!how.url.empty() || !how.email.empty() || !how.reference.empty() ||
      !how.information.empty() || !how.other.empty()) {
    out.append("\n").append(tr("Så söker du")).append("\n");
    if (!how.url.empty()) add_line(out, fill(tr("Ansök på: {url}"), {{"url", how.url}}));
    if (!how.email.empty()) add_line(out, fill(tr("E-post: {email}"), {{"email", how.email}}));
    if (!how.reference.empty())
      add_line(out, fill(tr("Referens: {reference}"), {{"reference", how.reference}}));
    add_blocks(out, ad_text_blocks(how.information));
    add_blocks(out, ad_text_blocks(how.other));
  }
  out.append("\n").append(fill(tr("Annons-id: {id}"), {{"id", ad.id}})).append("\n");
  if (!ad.webpage_url.empty()) add_line(out, fill(tr("Adress: {url}"), {{"url", ad.webpage_url}}));
  add_line(out, fill(tr("Sparad av Kvarnlo {date}"), {{"date", kept.kept}}));
  if (kept.gone)
    add_line(out, tr("Annonsen fanns inte längre på Platsbanken när den sågs senast."));
  return file;
}

}  // namespace kvarnlo
