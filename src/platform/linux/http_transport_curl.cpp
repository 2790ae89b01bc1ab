// HTTP transport on libcurl: one easy handle per transport, so requests of one call reuse the
// connection.
#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "platform/http_transport.hpp"

namespace kvarnlo {

struct HttpTransport {
  CURL* handle = nullptr;
  curl_slist* headers = nullptr;
  HttpTransportOptions options;
  char error[CURL_ERROR_SIZE] = {};
};

void HttpTransportDeleter::operator()(HttpTransport* transport) const {
  if (transport->handle) curl_easy_cleanup(transport->handle);
  curl_slist_free_all(transport->headers);
  delete transport;
}

namespace {

// Extra capacity after the body so that a SIMD JSON parser can read it without a copy.
constexpr std::size_t BODY_PADDING = 64;

struct Download {
  HttpTransport* transport;
  std::string body;
  long status_refused = 0;
  bool too_large = false;
  std::string retry_after;  // of the last answer head (a redirect's head comes first)
};

bool is_error_status(long status) { return status >= 400 && status <= 599; }

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& download = *static_cast<Download*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(download.transport->handle, CURLINFO_RESPONSE_CODE, &status);
  if (is_error_status(status)) {
    download.status_refused = status;  // the body of an error answer is not read
    return 0;
  }
  if (download.body.size() + n > download.transport->options.max_body_bytes) {
    download.too_large = true;
    return 0;
  }
  const std::size_t needed = download.body.size() + n + BODY_PADDING;
  if (download.body.capacity() < needed)
    download.body.reserve(std::max(needed, download.body.capacity() * 2));
  download.body.append(data, n);
  return n;
}

/// Keeps the Retry-After value of the answer head; a new head (a status line) starts afresh.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& download = *static_cast<Download*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    download.retry_after.clear();
    return n;
  }
  constexpr std::string_view NAME = "retry-after:";
  if (line.size() < NAME.size()) return n;
  for (std::size_t i = 0; i < NAME.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    if (c != NAME[i]) return n;
  }
  line.remove_prefix(NAME.size());
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() &&
         (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  download.retry_after.assign(line);
  return n;
}

std::string status_text(long status) {
  // curl's own wording for an error status.
  return "The requested URL returned error: " + std::to_string(status);
}

}  // namespace

Result<HttpTransportPtr> open_http_transport(const HttpTransportOptions& options) {
  static std::once_flag global_init;
  CURLcode init_code = CURLE_OK;
  std::call_once(global_init, [&] { init_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init_code != CURLE_OK) return fail(curl_easy_strerror(init_code));

  HttpTransportPtr transport(new HttpTransport{});
  transport->options = options;
  transport->handle = curl_easy_init();
  if (!transport->handle) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* h = transport->handle;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transport->error);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.time_limit.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // worker threads must not get SIGALRM
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  if (!options.accept.empty()) {
    transport->headers = curl_slist_append(nullptr, ("Accept: " + options.accept).c_str());
    if (!transport->headers) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, transport->headers);
  }
  return transport;
}

Result<std::string> http_transport_get(HttpTransport& transport, const std::string& url,
                                       HttpAnswerHead* head) {
  CURL* h = transport.handle;
  Download download{&transport, {}, 0, false, {}};
  transport.error[0] = '\0';
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Never follow a redirect from https down to plain http.
  const bool secure = url.rfind("https://", 0) == 0;
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &download);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &download);

  const CURLcode code = curl_easy_perform(h);
  if (head) {
    head->status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &head->status);
    head->retry_after = std::move(download.retry_after);
    head->too_large = download.too_large || code == CURLE_FILESIZE_EXCEEDED;
  }
  if (download.status_refused != 0) return fail(status_text(download.status_refused));
  if (download.too_large) return fail(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
  if (code != CURLE_OK)
    return fail(transport.error[0] ? std::string(transport.error) : curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (is_error_status(status)) return fail(status_text(status));
  return std::move(download.body);
}

}  // namespace kvarnlo
