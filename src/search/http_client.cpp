// Shared request sequence on top of the platform transport.
#include "search/http_client.hpp"

namespace kvarnlo {

// Sets neither a body limit nor an Accept value, so the transport's defaults apply, unlike in
// build_ad_client.
Result<HttpClient> build_http_client(std::chrono::milliseconds time_limit) {
  HttpTransportOptions options;
  options.user_agent = USER_AGENT;
  options.time_limit = time_limit;
  auto transport = open_http_transport(options);
  if (!transport) return fail(transport.error());
  return HttpClient{std::move(*transport)};
}

std::string form_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  // The worst case is three characters for each byte, so the string does not grow again while it
  // is filled.
  out.reserve(text.size() * 3);
  for (const char c : text) {
    // Unsigned, because a negative b >> 4 would index outside HEX. "ö" is the bytes C3 B6 and
    // becomes "%C3%B6".
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '*' ||
        b == '-' || b == '.' || b == '_') {
      out.push_back(c);
    } else if (b == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(HEX[b >> 4]);
      out.push_back(HEX[b & 0x0F]);
    }
  }
  return out;
}

// Only the pairs are encoded; base and path go in as they are, so callers must pass them ready for
// a URL. Pairs ("q", "a b") and ("limit", "10") give "?q=a+b&limit=10", and no pairs give no "?".
std::string build_url(std::string_view base, std::string_view path, const QueryParams& params) {
  std::string url;
  url.append(base).append(path);
  for (std::size_t i = 0; i < params.size(); ++i) {
    url.push_back(i == 0 ? '?' : '&');
    url.append(form_encode(params[i].first)).push_back('=');
    url.append(form_encode(params[i].second));
  }
  return url;
}

Result<std::string> http_get_body(HttpClient& client, std::string_view base, std::string_view path,
                                  const QueryParams& params, HttpAnswerHead* head) {
  return http_transport_get(*client.transport, build_url(base, path, params), head);
}

}  // namespace kvarnlo
