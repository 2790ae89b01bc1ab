// Looks the program's texts up in the catalogue built into it (msgfmt's .mo form of po/en.po).
#include "texts/translate.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>

extern const unsigned char kvarnlo_catalogue_en[];
extern const std::size_t kvarnlo_catalogue_en_size;
extern const unsigned char kvarnlo_catalogue_ar[];
extern const std::size_t kvarnlo_catalogue_ar_size;

namespace kvarnlo {
namespace {

/// A plural rule as gettext writes it: a C expression of `n`. Parsed once into this small tree.
struct PluralNode {
  enum Kind : std::uint8_t { number, variable, unary_not, binary, choice } kind = number;
  unsigned long value = 0;
  std::string
      op;  // for binary: "||", "&&", "==", "!=", "<", "<=", ">", ">=", "+", "-", "*", "/", "%"
  std::vector<PluralNode> parts;
};

class PluralParser {
 public:
  explicit PluralParser(std::string_view text) : text_(text) {}

  std::optional<PluralNode> parse() {
    auto node = ternary();
    skip_space();
    if (!node || at_ < text_.size()) return std::nullopt;
    return node;
  }

 private:
  static constexpr int MAX_DEPTH = 64;

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  bool take(std::string_view token) {
    skip_space();
    if (text_.substr(at_, token.size()) != token) return false;
    // "<" must not take the first half of "<=", "!" not that of "!=", "=" never stands alone.
    const std::size_t after = at_ + token.size();
    if ((token == "<" || token == ">" || token == "!") && after < text_.size() &&
        text_[after] == '=')
      return false;
    at_ = after;
    return true;
  }

  std::optional<PluralNode> ternary() {
    if (++depth_ > MAX_DEPTH) return std::nullopt;
    auto condition = binary(0);
    if (condition && take("?")) {
      auto yes = ternary();
      if (!yes || !take(":")) return std::nullopt;
      auto no = ternary();
      if (!no) return std::nullopt;
      PluralNode node{PluralNode::choice, 0, {}, {*condition, *yes, *no}};
      condition = std::move(node);
    }
    --depth_;
    return condition;
  }

  // Levels from the loosest: || && (== !=) (< <= > >=) (+ -) (* / %).
  std::optional<PluralNode> binary(int level) {
    static const std::vector<std::vector<std::string_view>> LEVELS = {
        {"||"}, {"&&"}, {"==", "!="}, {"<=", ">=", "<", ">"}, {"+", "-"}, {"*", "/", "%"}};
    if (level == static_cast<int>(LEVELS.size())) return unary();
    auto left = binary(level + 1);
    while (left) {
      std::string_view found;
      for (std::string_view op : LEVELS[static_cast<std::size_t>(level)])
        if (take(op)) {
          found = op;
          break;
        }
      if (found.empty()) break;
      auto right = binary(level + 1);
      if (!right) return std::nullopt;
      PluralNode node{PluralNode::binary, 0, std::string(found), {*left, *right}};
      left = std::move(node);
    }
    return left;
  }

  std::optional<PluralNode> unary() {
    if (++depth_ > MAX_DEPTH) return std::nullopt;
    std::optional<PluralNode> result;
    skip_space();
    if (take("!")) {
      auto inner = unary();
      if (inner) result = PluralNode{PluralNode::unary_not, 0, {}, {*inner}};
    } else if (take("(")) {
      result = ternary();
      if (!take(")")) result.reset();
    } else if (at_ < text_.size() && text_[at_] == 'n') {
      ++at_;
      result = PluralNode{PluralNode::variable, 0, {}, {}};
    } else if (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      unsigned long value = 0;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && value < 100000000)
        value = value * 10 + static_cast<unsigned long>(text_[at_++] - '0');
      result = PluralNode{PluralNode::number, value, {}, {}};
    }
    --depth_;
    return result;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int depth_ = 0;
};

unsigned long evaluate(const PluralNode& node, unsigned long n) {
  switch (node.kind) {
    case PluralNode::number:
      return node.value;
    case PluralNode::variable:
      return n;
    case PluralNode::unary_not:
      return evaluate(node.parts[0], n) == 0 ? 1 : 0;
    case PluralNode::choice:
      return evaluate(node.parts[0], n) != 0 ? evaluate(node.parts[1], n)
                                             : evaluate(node.parts[2], n);
    case PluralNode::binary:
      break;
  }
  const unsigned long a = evaluate(node.parts[0], n);
  // Both sides are worked out first only where C would too; the rules have no side effects.
  const std::string& op = node.op;
  if (op == "||") return (a != 0 || evaluate(node.parts[1], n) != 0) ? 1 : 0;
  if (op == "&&") return (a != 0 && evaluate(node.parts[1], n) != 0) ? 1 : 0;
  const unsigned long b = evaluate(node.parts[1], n);
  if (op == "==") return a == b;
  if (op == "!=") return a != b;
  if (op == "<") return a < b;
  if (op == "<=") return a <= b;
  if (op == ">") return a > b;
  if (op == ">=") return a >= b;
  if (op == "+") return a + b;
  if (op == "-") return a - b;
  if (op == "*") return a * b;
  if (op == "/") return b == 0 ? 0 : a / b;
  if (op == "%") return b == 0 ? 0 : a % b;
  return 0;
}

/// A catalogue's plural rule: how many forms it has and which one a number takes.
struct PluralRule {
  std::optional<PluralNode> plural;  // none: the rule was missing or not readable
  unsigned long forms = 2;
};

/// Reads the value of a "Plural-Forms:" header line ("nplurals=2; plural=n != 1;").
PluralRule read_plural_rule(std::string_view line) {
  PluralRule rule;
  const std::size_t forms = line.find("nplurals=");
  if (forms != std::string_view::npos)
    rule.forms = std::strtoul(std::string(line.substr(forms + 9, 4)).c_str(), nullptr, 10);
  const std::size_t plural = line.find("plural=", forms == std::string_view::npos ? 0 : forms + 9);
  if (plural != std::string_view::npos) {
    std::string_view expression = line.substr(plural + 7);
    expression = expression.substr(0, expression.find(';'));
    rule.plural = PluralParser(expression).parse();
  }
  return rule;
}

/// The form `rule` takes for `n`: Swedish's and English's (1 or not) without a rule, the first
/// for a form the catalogue does not have.
unsigned long form_for(const PluralRule& rule, long long n) {
  const unsigned long value =
      n < 0 ? static_cast<unsigned long>(-(n + 1)) + 1 : static_cast<unsigned long>(n);
  if (!rule.plural) return value == 1 ? 0 : 1;
  const unsigned long form = evaluate(*rule.plural, value);
  return form < rule.forms ? form : 0;
}

/// One catalogue read from msgfmt's output: its strings point into the built-in bytes.
struct Catalogue {
  struct Entry {
    const char* msgid;          // the singular, NUL-terminated
    std::string_view original;  // singular, NUL, plural for a plural entry
    std::string_view translation;
  };
  std::vector<Entry> entries;  // sorted by msgid, as msgfmt writes them
  PluralRule rule;
  std::string_view header;  // the header entry's text: "Language:", "Plural-Forms:" …
};

std::uint32_t read_u32(const unsigned char* data, std::size_t size, std::size_t offset, bool& ok) {
  if (offset > size || size - offset < 4) {
    ok = false;
    return 0;
  }
  std::uint32_t value;
  std::memcpy(&value, data + offset, 4);
  return value;
}

/// Reads a .mo image; a damaged one gives an empty catalogue (every text stays Swedish).
Catalogue read_catalogue(const unsigned char* data, std::size_t size) {
  Catalogue catalogue;
  bool ok = true;
  if (read_u32(data, size, 0, ok) != 0x950412deU || !ok) return catalogue;
  const std::uint32_t count = read_u32(data, size, 8, ok);
  const std::uint32_t originals = read_u32(data, size, 12, ok);
  const std::uint32_t translations = read_u32(data, size, 16, ok);
  if (!ok) return catalogue;
  auto text_at = [&](std::uint32_t table, std::uint32_t index) -> std::optional<std::string_view> {
    const std::size_t at = std::size_t{table} + std::size_t{index} * 8;
    const std::uint32_t length = read_u32(data, size, at, ok);
    const std::uint32_t offset = read_u32(data, size, at + 4, ok);
    // The text and the NUL msgfmt writes after it must lie inside the image.
    if (!ok || offset >= size || size - offset <= length || data[offset + length] != 0)
      return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(data) + offset, length);
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto original = text_at(originals, i);
    const auto translation = text_at(translations, i);
    if (!original || !translation) return Catalogue{};
    if (original->empty()) {
      // The header: only its plural rule matters here.
      const std::string_view header = *translation;
      catalogue.header = header;
      const std::size_t rule = header.find("Plural-Forms:");
      if (rule != std::string_view::npos) {
        const std::string_view line = header.substr(rule);
        catalogue.rule = read_plural_rule(line.substr(0, line.find('\n')));
      }
      continue;
    }
    catalogue.entries.push_back({original->data(), *original, *translation});
  }
  std::sort(catalogue.entries.begin(), catalogue.entries.end(),
            [](const Catalogue::Entry& a, const Catalogue::Entry& b) {
              return std::strcmp(a.msgid, b.msgid) < 0;
            });
  return catalogue;
}

/// The catalogues built into the program, one per language after Swedish. A language of its own
/// needs only its line here and its po/<code>.po: its plural rule and its direction are read from
/// the catalogue.
struct BuiltInCatalogue {
  Language language;
  const unsigned char* data;
  const std::size_t* size;
};
const BuiltInCatalogue BUILT_IN[] = {
    {Language::en, kvarnlo_catalogue_en, &kvarnlo_catalogue_en_size},
    {Language::ar, kvarnlo_catalogue_ar, &kvarnlo_catalogue_ar_size},
};

/// The languages written right to left, by their ISO 639 code: Arabic, Persian and Dari, Hebrew,
/// Urdu, Pashto, Sorani Kurdish, Yiddish, Dhivehi, Sindhi, Uyghur.
constexpr std::string_view RIGHT_TO_LEFT_CODES[] = {"ar",  "fa", "prs", "he", "ur", "ps",
                                                    "ckb", "yi", "dv",  "sd", "ug"};

/// The direction of the language the header's "Language:" line names ("ar", "fa_AF", "ar@latin").
TextDirection direction_of(std::string_view header) {
  const std::size_t field = header.find("Language:");
  if (field == std::string_view::npos) return TextDirection::left_to_right;
  std::string_view code = header.substr(field + 9);
  code = code.substr(0, code.find('\n'));
  while (!code.empty() && code.front() == ' ') code.remove_prefix(1);
  // A script other than the language's own ("@latin") is written as that script is.
  if (code.find('@') != std::string_view::npos) return TextDirection::left_to_right;
  code = code.substr(0, std::min(code.find('_'), code.find_first_of(" \r")));
  for (const std::string_view rtl : RIGHT_TO_LEFT_CODES)
    if (code == rtl) return TextDirection::right_to_left;
  return TextDirection::left_to_right;
}

std::atomic<Language> g_language{Language::sv};
std::atomic<std::uint32_t> g_generation{0};

std::mutex g_untranslated_mutex;
std::vector<std::string> g_untranslated;

void note_untranslated(const char* msgid) {
  const std::lock_guard lock(g_untranslated_mutex);
  if (std::find(g_untranslated.begin(), g_untranslated.end(), msgid) == g_untranslated.end())
    g_untranslated.emplace_back(msgid);
}

const Catalogue* catalogue_of(Language language) {
  // Read at the first lookup, all at once: a few hundred entries each.
  static const std::vector<Catalogue> catalogues = [] {
    std::vector<Catalogue> read;
    for (const BuiltInCatalogue& built_in : BUILT_IN)
      read.push_back(read_catalogue(built_in.data, *built_in.size));
    return read;
  }();
  for (std::size_t i = 0; i < std::size(BUILT_IN); ++i)
    if (BUILT_IN[i].language == language) return &catalogues[i];
  return nullptr;
}

const Catalogue::Entry* find(const Catalogue& catalogue, const char* msgid) {
  auto it = std::lower_bound(
      catalogue.entries.begin(), catalogue.entries.end(), msgid,
      [](const Catalogue::Entry& e, const char* id) { return std::strcmp(e.msgid, id) < 0; });
  if (it == catalogue.entries.end() || std::strcmp(it->msgid, msgid) != 0) return nullptr;
  return &*it;
}

/// The `form`-th of the NUL-separated translations, or nullptr when there are fewer.
const char* nth_form(std::string_view translation, unsigned long form) {
  std::size_t at = 0;
  for (unsigned long i = 0; i < form; ++i) {
    const std::size_t end = translation.find('\0', at);
    if (end == std::string_view::npos) return nullptr;
    at = end + 1;
  }
  return translation.data() + at;
}

/// `msgid` in `language`, or itself.
const char* tr_in(Language language, const char* msgid) {
  const Catalogue* catalogue = catalogue_of(language);
  if (catalogue == nullptr || msgid == nullptr || *msgid == '\0') return msgid;
  const Catalogue::Entry* entry = find(*catalogue, msgid);
  if (entry == nullptr || entry->translation.empty()) {
    note_untranslated(msgid);
    return msgid;
  }
  return entry->translation.data();
}

/// `msgid` in the sense `context` names, in `language`, or itself.
const char* trc_in(Language language, const char* context, const char* msgid) {
  const Catalogue* catalogue = catalogue_of(language);
  if (catalogue == nullptr || msgid == nullptr || *msgid == '\0') return msgid;
  // gettext keys a text with a context as "{context}\x04{msgid}".
  const std::string key = std::string(context) + '\x04' + msgid;
  const Catalogue::Entry* entry = find(*catalogue, key.c_str());
  if (entry == nullptr || entry->translation.empty()) {
    note_untranslated(key.c_str());
    return msgid;
  }
  return entry->translation.data();
}

}  // namespace

void set_language(Language language) {
  if (g_language.exchange(language) != language) g_generation.fetch_add(1);
}

Language current_language() { return g_language.load(); }

TextDirection text_direction(Language language) {
  const Catalogue* catalogue = catalogue_of(language);
  return catalogue == nullptr ? TextDirection::left_to_right : direction_of(catalogue->header);
}

std::uint32_t language_generation() { return g_generation.load(); }

const char* tr(const char* msgid) { return tr_in(current_language(), msgid); }

const char* trc(const char* context, const char* msgid) {
  return trc_in(current_language(), context, msgid);
}

const char* trn(const char* singular, const char* plural, long long n) {
  const Catalogue* catalogue = catalogue_of(current_language());
  if (catalogue == nullptr) return n == 1 ? singular : plural;
  const Catalogue::Entry* entry = find(*catalogue, singular);
  const char* form =
      entry == nullptr ? nullptr : nth_form(entry->translation, plural_form(current_language(), n));
  if (form == nullptr || *form == '\0') {
    note_untranslated(singular);
    return n == 1 ? singular : plural;
  }
  return form;
}

const char* tr_kept(TextSlot& slot, const char* msgid) {
  const Language language = current_language();
  if (language == Language::sv) return msgid;
  std::atomic<const char*>& kept = slot.text[static_cast<std::size_t>(language)];
  const char* text = kept.load(std::memory_order_acquire);
  if (text != nullptr) return text;
  text = tr_in(language, msgid);
  kept.store(text, std::memory_order_release);
  return text;
}

const char* trc_kept(TextSlot& slot, const char* context, const char* msgid) {
  const Language language = current_language();
  if (language == Language::sv) return msgid;
  std::atomic<const char*>& kept = slot.text[static_cast<std::size_t>(language)];
  const char* text = kept.load(std::memory_order_acquire);
  if (text != nullptr) return text;
  text = trc_in(language, context, msgid);
  kept.store(text, std::memory_order_release);
  return text;
}

void fill_into(std::string& out, std::string_view pattern,
               std::initializer_list<TextValue> values) {
  out.clear();
  std::size_t at = 0;
  while (at < pattern.size()) {
    const std::size_t open = pattern.find('{', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = pattern.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = pattern.substr(open + 1, close - open - 1);
    const TextValue* value = nullptr;
    for (const TextValue& v : values)
      if (v.first == name) value = &v;
    out.append(pattern.substr(at, open - at));
    if (value != nullptr) {
      out.append(value->second);
      at = close + 1;
    } else {
      out.push_back('{');
      at = open + 1;
    }
  }
  out.append(pattern.substr(at));
}

std::string fill(std::string_view pattern, std::initializer_list<TextValue> values) {
  std::string out;
  fill_into(out, pattern, values);
  return out;
}

std::vector<std::string> untranslated_texts() {
  const std::lock_guard lock(g_untranslated_mutex);
  return g_untranslated;
}

void clear_untranslated_texts() {
  const std::lock_guard lock(g_untranslated_mutex);
  g_untranslated.clear();
}

std::vector<CatalogueEntry> catalogue_entries(Language language) {
  std::vector<CatalogueEntry> out;
  const Catalogue* catalogue = catalogue_of(language);
  if (catalogue == nullptr) return out;
  for (const Catalogue::Entry& e : catalogue->entries) {
    CatalogueEntry entry;
    entry.msgid = e.msgid;
    if (e.original.size() > entry.msgid.size())
      entry.msgid_plural = e.original.substr(entry.msgid.size() + 1);
    std::string_view rest = e.translation;
    while (true) {
      const std::size_t end = rest.find('\0');
      entry.forms.push_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest = rest.substr(end + 1);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

unsigned long plural_form(Language language, long long n) {
  const Catalogue* catalogue = catalogue_of(language);
  return form_for(catalogue == nullptr ? PluralRule{} : catalogue->rule, n);
}

std::optional<unsigned long> plural_form_of_rule(std::string_view plural_forms, long long n) {
  const PluralRule rule = read_plural_rule(plural_forms);
  if (!rule.plural) return std::nullopt;
  return form_for(rule, n);
}

}  // namespace kvarnlo
