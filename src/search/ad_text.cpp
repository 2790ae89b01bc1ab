// Splitting an ad's text into paragraphs and list items, one pass over its bytes.
#include "search/ad_text.hpp"

namespace kvarnlo {

namespace {

// These are UTF-8 byte sequences, matched whole. The no-break space is C2 A0, just past the C2 80
// to C2 9F range that append_blocks drops as control characters, so it survives to be trimmed
// here.
constexpr std::string_view NO_BREAK_SPACE = "\xC2\xA0";
constexpr std::string_view BULLET = "\xE2\x80\xA2";          // •
constexpr std::string_view LINE_SEPARATOR = "\xE2\x80\xA8";  // U+2028
constexpr std::string_view PARAGRAPH_SEPARATOR = "\xE2\x80\xA9";

/// The line without its leading and trailing blanks (spaces and no-break spaces).
std::string_view trimmed(std::string_view line) {
  // Each turn takes one blank off, so a mix such as space, no-break space, space goes too. An
  // empty view matches neither test, which ends the loop.
  for (;;) {
    if (line.starts_with(' '))
      line.remove_prefix(1);
    else if (line.starts_with(NO_BREAK_SPACE))
      line.remove_prefix(NO_BREAK_SPACE.size());
    else
      break;
  }
  // Both bytes must match: "à" is C3 A0, so cutting on a last byte of A0 alone would break a
  // letter in two.
  for (;;) {
    if (line.ends_with(' '))
      line.remove_suffix(1);
    else if (line.ends_with(NO_BREAK_SPACE))
      line.remove_suffix(NO_BREAK_SPACE.size());
    else
      break;
  }
  return line;
}

/// Builds the blocks line by line.
struct BlockMaker {
  // The caller's vector, appended to in place, so it must outlive the maker.
  std::vector<AdTextBlock>& blocks;
  // True only right after a paragraph was pushed or extended, which is what makes blocks.back() in
  // line() valid and of the right kind.
  bool open_paragraph = false;  // the last block is a paragraph a next line continues

  void line(std::string_view raw) {
    // The view reads append_blocks's line buffer, which is cleared after this call, so whatever is
    // kept must be copied into a block.
    const std::string_view text = trimmed(raw);
    if (text.empty()) {
      open_paragraph = false;
      return;
    }
    std::string_view item;
    bool is_item = false;
    if (text.starts_with(BULLET)) {
      item = text.substr(BULLET.size());
      is_item = true;
    } else if ((text[0] == '-' || text[0] == '*') && (text.size() == 1 || text[1] == ' ')) {
      item = text.substr(1);
      is_item = true;
    }
    if (is_item) {
      // Removes the blanks between marker and words: "•  Truck" gives "Truck".
      item = trimmed(item);
      open_paragraph = false;
      // A marker on its own carries nothing: it only ends the paragraph.
      if (!item.empty()) blocks.push_back({AdBlockKind::item, std::string(item)});
      return;
    }
    if (open_paragraph) {
      blocks.back().text.push_back('\n');
      blocks.back().text.append(text);
    } else {
      blocks.push_back({AdBlockKind::paragraph, std::string(text)});
      open_paragraph = true;
    }
  }
};

// Starts with a fresh BlockMaker, so the text opens a new paragraph even when `blocks` already
// ends in one.
void append_blocks(std::vector<AdTextBlock>& blocks, std::string_view text) {
  BlockMaker maker{blocks};
  std::string line;
  const auto end_line = [&] {
    maker.line(line);
    line.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed; without the cast the bytes of "å" could be negative and be dropped
    // by the c < 0x20 test.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      end_line();
    } else if (c == '\r') {
      // Steps over the LF of a CRLF. Otherwise it would end a second, empty line and split the
      // paragraph at each line break.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_line();
    } else if (c == '\t') {
      // Adds a space only after something else, so "a", tab, space, "b" becomes "a b" and a line
      // never starts with a plain space.
      if (!line.empty() && line.back() != ' ') line.push_back(' ');
    } else if (c < 0x20 || c == 0x7F) {
      // dropped
    } else if (c == ' ') {
      if (!line.empty() && line.back() != ' ') line.push_back(' ');
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // Skips the second byte as well; left behind, it would be a stray continuation byte in the
      // text.
      ++i;  // a C1 control character
    } else if (c == 0xE2 && text.substr(i).starts_with(LINE_SEPARATOR)) {
      // Moves on by two; the loop's own ++i passes the third byte.
      i += LINE_SEPARATOR.size() - 1;
      end_line();
    } else if (c == 0xE2 && text.substr(i).starts_with(PARAGRAPH_SEPARATOR)) {
      i += PARAGRAPH_SEPARATOR.size() - 1;
      // The first call finishes the current line; the second hands over an empty one, which closes
      // the paragraph.
      end_line();
      end_line();
    } else {
      // Multi-byte characters are copied byte by byte, including those that begin with C2 or E2
      // but matched no case above.
      line.push_back(static_cast<char>(c));
    }
  }
  // Flushes a last line that has no line end. After a final line end this is an empty line and
  // adds no block.
  end_line();
}

}  // namespace

std::vector<AdTextBlock> ad_text_blocks(std::string_view text) {
  std::vector<AdTextBlock> blocks;
  append_blocks(blocks, text);
  return blocks;
}

std::vector<AdTextBlock> ad_blocks(const AdRecord& ad) {
  std::vector<AdTextBlock> blocks;
  append_blocks(blocks, ad.text);
  // Split on its own first, so conditions made up of nothing but blanks or bare markers bring no
  // heading.
  std::vector<AdTextBlock> conditions = ad_text_blocks(ad.conditions);
  if (!conditions.empty()) {
    blocks.push_back({AdBlockKind::heading, CONDITIONS_HEADING});
    blocks.insert(blocks.end(), std::make_move_iterator(conditions.begin()),
                  std::make_move_iterator(conditions.end()));
  }
  return blocks;
}

std::string ad_place_text(const AdRecord& ad) {
  // The service's places may come with blanks around them.
  const auto bare = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
  };
  std::string text;
  // Views into the ad's own strings, compared without their outer blanks so that padding alone
  // does not make two names differ.
  const std::string_view workplace = bare(ad.workplace), city = bare(ad.city),
                         municipality = bare(ad.municipality);
  if (!workplace.empty() && workplace != bare(ad.employer)) text = workplace;
  std::string place(city);
  // With city "Lund" and municipality "Lund" the place is "Lund"; with an empty city it is the
  // municipality without the slash.
  if (!municipality.empty() && municipality != city)
    place.append(place.empty() ? "" : " / ").append(municipality);
  if (!place.empty()) text.append(text.empty() ? "" : ", ").append(place);
  return text;
}

std::string ad_terms_text(const AdRecord& ad) {
  std::string line;
  for (const std::string* part :
       {&ad.occupation, &ad.working_hours_type, &ad.employment_type, &ad.duration}) {
    if (part->empty()) continue;
    if (!line.empty()) line.append("  \xE2\x80\xA2  ");
    line.append(*part);
  }
  // What a newcomer looks for first, said only where the ad says it.
  for (const char* said : {ad.experience_required == false ? N_("Ingen erfarenhet krävs") : nullptr,
                           ad.driving_license_required == true ? N_("Körkort krävs") : nullptr}) {
    // An empty optional equals neither true nor false, so an ad that is silent on a point gives a
    // null pointer here and no text.
    if (!said) continue;
    if (!line.empty()) line.append("  \xE2\x80\xA2  ");
    line.append(tr(said));
  }
  return line;
}

std::string ad_salary_text(const AdRecord& ad) {
  if (!ad.salary_description.empty())
    return fill(tr("Lön: {salary}"), {{"salary", ad.salary_description}});
  if (!ad.salary_type.empty()) return fill(tr("Lön: {salary}"), {{"salary", ad.salary_type}});
  return {};
}

std::vector<std::string> qualification_labels(const AdQualifications& q) {
  std::vector<std::string> labels;
  for (const auto* group : {&q.skills, &q.languages, &q.work_experiences})
    labels.insert(labels.end(), group->begin(), group->end());
  return labels;
}

// substr stops at the end, so a shorter or empty text comes back whole. The view reads the
// argument's storage and must not outlive it.
std::string_view date_part(std::string_view date_time) { return date_time.substr(0, 10); }

}  // namespace kvarnlo
