// Municipality catalogue: answer checks, flattening, Swedish sort and de-duplication.
#include "catalogue/municipalities.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "catalogue/text_keys.hpp"
#include "search/json_text.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

using json = nlohmann::json;

// Deep enough for any real answer; bounded so that a hostile one cannot exhaust a worker's
// stack when the tree is later copied, destroyed or written out.
constexpr std::size_t MAX_JSON_DEPTH = 512;

/// nlohmann's DOM builder with a nesting bound; keys repeat as in the DOM parser (last wins).
class BoundedDomSax {
 public:
  // With false the builder reports trouble by return value. It writes through a reference to root,
  // so root must outlive this object.
  explicit BoundedDomSax(json& root) : builder_(root, false) {}

  bool null() { return builder_.null(); }
  bool boolean(bool v) { return builder_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return builder_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return builder_.number_unsigned(v); }
  // The parser passes the number's source text along with its value; both go on to the builder.
  bool number_float(json::number_float_t v, const std::string& s) {
    return builder_.number_float(v, s);
  }
  bool string(std::string& v) { return builder_.string(v); }
  bool binary(json::binary_t& v) { return builder_.binary(v); }
  bool key(std::string& v) { return builder_.key(v); }
  bool start_object(std::size_t n) { return deeper() && builder_.start_object(n); }
  // Each end undoes the count of its start, so depth_ is the number of containers open now, not
  // the number seen: a long list of small objects stays shallow.
  bool end_object() { return --depth_, builder_.end_object(); }
  bool start_array(std::size_t n) { return deeper() && builder_.start_array(n); }
  bool end_array() { return --depth_, builder_.end_array(); }
  // Returning false ends the parse. The message is copied because the exception is gone when the
  // caller asks for it.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Runs before the builder sees the new container, so a refused level is never added to the tree.
  // The 512th open container passes; the 513th sets error_ and stops the parse. The parser makes
  // no parse_error call for such a stop, hence the message here.
  bool deeper() {
    if (++depth_ <= MAX_JSON_DEPTH) return true;
    error_ = "JSON nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> builder_;
  std::size_t depth_ = 0;
  std::string error_;
};

Result<json> parse_bounded_once(const std::string& text) {
  json root;
  BoundedDomSax sax(root);
  bool ok = false;
  try {
    // The last argument makes the parse strict: anything but white space after the first value is
    // an error.
    ok = json::sax_parse(text, &sax, json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!ok) return fail(sax.error().empty() ? "invalid JSON" : sax.error());
  return root;
}

Result<json> parse_bounded(const std::string& text) {
  // The parser would stop at a NUL and take what comes before it for the whole answer.
  if (const std::size_t nul = find_nul_byte(text); nul != std::string::npos)
    return fail(nul_byte_error(nul));
  auto root = parse_bounded_once(text);
  // Recognised by the library's own wording, so a change of that text would switch the retry off.
  // A value such as 1e999 leads here; other errors are returned as they are.
  if (!root && root.error().find("number overflow") != std::string::npos) {
    // A number too large for a double fails no answer: only strings are read.
    std::string tamed = text;
    if (null_out_unholdable_numbers(tamed, false)) return parse_bounded_once(tamed);
  }
  return root;
}

// Null for a missing key and for a value that is no object, so lookups can be chained over an
// answer of any shape. The pointer leads into the caller's tree and is valid only while that
// lives.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

Result<std::vector<Municipality>> municipalities_from_answer(const std::string& body) {
  auto document = parse_bounded(body);
  if (!document) return fail(document.error());

  // The member's presence decides, even with data beside it. The replace handler keeps dump from
  // throwing on invalid UTF-8.
  if (const json* errors = member(*document, "errors")) {
    // Keys come out in ascending byte order since parsed objects keep them sorted.
    return fail("Taxonomy API: " + errors->dump(-1, ' ', false, json::error_handler_t::replace));
  }

  std::vector<Municipality> list;
  const json* regions = nullptr;
  if (const json* data = member(*document, "data")) {
    // The check for an empty array must come before [0]. Any shape that does not fit leaves
    // regions null, and the list then fails the count below.
    if (const json* concepts = member(*data, "concepts");
        concepts && concepts->is_array() && !concepts->empty())
      regions = member((*concepts)[0], "narrower");
  }
  if (regions && regions->is_array()) {
    for (const json& region : *regions) {
      const json* entries = member(region, "narrower");
      if (!entries || !entries->is_array()) continue;
      for (const json& entry : *entries) {
        const json* id = member(entry, "id");
        const json* name = member(entry, "preferred_label");
        if (!id || !id->is_string() || !name || !name->is_string()) continue;
        list.push_back({id->get<std::string>(), name->get<std::string>()});
      }
    }
  }

  std::vector<std::pair<std::string, Municipality>> keyed;
  keyed.reserve(list.size());
  // The key is computed before the move takes effect: std::move is only a cast, and the pair is
  // built after both arguments are evaluated. "Åre" gets the key "{are", which follows "ystad"
  // because '{' is the byte after 'z'.
  for (auto& m : list) keyed.emplace_back(swedish_sort_key(m.name), std::move(m));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  list.clear();
  for (auto& entry : keyed) {
    // Compares with the last kept entry only, so it relies on the sort having put repeats side by
    // side; the earlier one stays.
    if (!list.empty() && list.back().id == entry.second.id) continue;
    list.push_back(std::move(entry.second));
  }

  // Counted after skipped and repeated entries are gone: 279 left fails, 280 passes.
  if (list.size() < MIN_MUNICIPALITIES)
    // Swedish says "kommuner" for one as well.
    return fail(fill(trn("Kommunlistan var ofullständig ({n} kommuner). Försök igen.",
                         "Kommunlistan var ofullständig ({n} kommuner). Försök igen.",
                         static_cast<long long>(list.size())),
                     {{"n", std::to_string(list.size())}}));
  return list;
}

Result<std::vector<Municipality>> fetch_municipalities(const std::string& taxonomy_url,
                                                       std::chrono::milliseconds time_limit,
                                                       std::optional<ServiceRefusal>* refused) {
  auto client = build_http_client(time_limit);
  if (!client) return fail(client.error());
  HttpAnswerHead head;
  auto body = http_get_body(*client, taxonomy_url, "/v1/taxonomy/graphql",
                            {{"query", MUNICIPALITY_QUERY}}, &head);
  // Written only for a failed request whose status asks for a pause; otherwise the caller's value
  // stays untouched.
  if (!body && refused && asks_to_wait(head.status))
    *refused = ServiceRefusal{head.status, std::move(head.retry_after)};
  if (!body) return fail(body.error());
  return municipalities_from_answer(*body);
}

}  // namespace kvarnlo
