// HTTP transport on WinHTTP (the system's TLS and certificates): redirects followed here, at most
// ten and never from https to http, and one deadline that every blocking call is held to.
// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "platform/http_transport.hpp"
#include "platform/windows/http_redirect.hpp"
#include "platform/windows/wide.hpp"

namespace kvarnlo {

struct HttpTransport {
  HINTERNET session = nullptr;
  HttpTransportOptions options;
};

void HttpTransportDeleter::operator()(HttpTransport* transport) const {
  if (transport->session) ::WinHttpCloseHandle(transport->session);
  delete transport;
}

namespace {

using Clock = std::chrono::steady_clock;

// Extra capacity after the body so that a SIMD JSON parser can read it without a copy.
constexpr std::size_t BODY_PADDING = 64;
constexpr int MAX_REDIRECTS = 10;
constexpr DWORD WSA_TIMED_OUT = 10060;

struct Handle {
  HINTERNET value = nullptr;
  explicit Handle(HINTERNET h) : value(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (value) ::WinHttpCloseHandle(value);
  }
};

bool is_error_status(DWORD status) { return status >= 400 && status <= 599; }
bool is_redirect_status(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

const char* describe(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSA_TIMED_OUT:
      return "Operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "Could not resolve host name";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "Could not connect to server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "Connection to the server was reset or closed";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "TLS connection failed: the server certificate could not be verified";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "TLS channel error";
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
      return "Server certificate is invalid";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "Server certificate has expired or is not yet valid";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "Server certificate does not match the host name";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "Server certificate is signed by an unknown authority";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return "Server certificate has been revoked";
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
      return "Revocation of the server certificate could not be checked";
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return "Server asks for a client certificate";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "Server sent an invalid response";
    case ERROR_WINHTTP_HEADER_COUNT_EXCEEDED:
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      return "Server sent too many or too large headers";
    case ERROR_WINHTTP_INVALID_URL:
      return "URL is malformed";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "URL scheme is not supported";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "Operation cancelled";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "Redirect failed";
    case ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR:
    case ERROR_WINHTTP_AUTODETECTION_FAILED:
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
      return "Proxy settings could not be used";
    case ERROR_WINHTTP_OUT_OF_HANDLES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "Out of memory";
    case ERROR_WINHTTP_INTERNAL_ERROR:
      return "Internal error of the HTTP client";
    default:
      return "HTTP client error";
  }
}

// The system has no texts for WinHTTP's codes everywhere (Wine has none), so these are ours.
std::string error_text(DWORD code) {
  // A time-out surfaces as WinHTTP's or Winsock's code depending on where the wait ended; the
  // user sees one text for one cause.
  if (code == WSA_TIMED_OUT) code = ERROR_WINHTTP_TIMEOUT;
  return std::string(describe(code)) + " (error " + std::to_string(code) + ")";
}

std::string timeout_text() { return error_text(ERROR_WINHTTP_TIMEOUT); }

// The text for a failed call: past the deadline, whatever the call said, it is a time-out.
std::string failure(DWORD code, Clock::time_point deadline) {
  if (Clock::now() >= deadline) return timeout_text();
  return error_text(code);
}

std::string status_text(DWORD status) {
  // The same wording as the curl transport.
  return "The requested URL returned error: " + std::to_string(status);
}

// Milliseconds left before the deadline, at least 1 (0 would mean "no limit" to WinHTTP).
int remaining_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 1, INT32_MAX));
}

// Holds every kind of wait of the request to what is left of the deadline; WinHttpSetTimeouts
// alone does not bound the wait for the response head everywhere, hence the second option.
void hold_to_deadline(HINTERNET request, Clock::time_point deadline) {
  int ms = remaining_ms(deadline);
  ::WinHttpSetTimeouts(request, ms, ms, ms, ms);
  DWORD value = static_cast<DWORD>(ms);
  ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &value, sizeof value);
}

std::wstring query_header(HINTERNET request, DWORD which) {
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX))
    return {};
  value.resize(bytes / sizeof(wchar_t));
  return value;
}

struct Answer {
  std::string body;
  std::string location;  // set for a redirect that is to be followed
};

Result<Answer> request_once(HttpTransport& transport, const std::string& url,
                            Clock::time_point deadline, HttpAnswerHead& head) {
  const std::wstring wide_url = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts))
    return fail(error_text(::GetLastError()));
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  Handle connection(::WinHttpConnect(transport.session, host.c_str(), parts.nPort, 0));
  if (!connection.value) return fail(failure(::GetLastError(), deadline));
  const std::wstring accept = widen(transport.options.accept);
  LPCWSTR accept_types[] = {accept.c_str(), nullptr};
  LPCWSTR* accepted = WINHTTP_DEFAULT_ACCEPT_TYPES;
  if (!accept.empty()) accepted = accept_types;
  Handle request(::WinHttpOpenRequest(connection.value, L"GET", target.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, accepted,
                                      secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request.value) return fail(failure(::GetLastError(), deadline));
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  ::WinHttpSetOption(request.value, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  DWORD autologon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;  // never send the user's credentials
  ::WinHttpSetOption(request.value, WINHTTP_OPTION_AUTOLOGON_POLICY, &autologon, sizeof autologon);

  if (Clock::now() >= deadline) return fail(timeout_text());
  hold_to_deadline(request.value, deadline);
  if (!::WinHttpSendRequest(request.value, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request.value, nullptr))
    return fail(failure(::GetLastError(), deadline));
  if (Clock::now() >= deadline) return fail(timeout_text());

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!::WinHttpQueryHeaders(request.value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return fail(error_text(::GetLastError()));
  head.status = static_cast<long>(status);
  head.retry_after = narrow(query_header(request.value, WINHTTP_QUERY_RETRY_AFTER));
  if (is_error_status(status)) return fail(status_text(status));  // the body is not read
  if (is_redirect_status(status)) {
    const std::wstring location = query_header(request.value, WINHTTP_QUERY_LOCATION);
    if (!location.empty()) return Answer{{}, narrow(location)};
  }

  const std::size_t limit = transport.options.max_body_bytes;
  std::uint64_t announced = 0;
  bool has_length = false;
  if (const std::wstring length = query_header(request.value, WINHTTP_QUERY_CONTENT_LENGTH);
      !length.empty()) {
    announced = std::wcstoull(length.c_str(), nullptr, 10);
    has_length = true;
    if (announced > limit) {
      head.too_large = true;
      return fail("Maximum file size exceeded");
    }
  }

  Answer answer;
  answer.body.reserve(static_cast<std::size_t>(has_length ? announced : 0) + BODY_PADDING);
  char chunk[64 * 1024];
  for (;;) {
    if (Clock::now() >= deadline) return fail(timeout_text());
    hold_to_deadline(request.value, deadline);
    DWORD read = 0;
    if (!::WinHttpReadData(request.value, chunk, sizeof chunk, &read))
      return fail(failure(::GetLastError(), deadline));
    if (read == 0) break;
    if (answer.body.size() + read > limit) {
      head.too_large = true;
      return fail("Maximum file size exceeded");
    }
    const std::size_t needed = answer.body.size() + read + BODY_PADDING;
    if (answer.body.capacity() < needed)
      answer.body.reserve(std::max(needed, answer.body.capacity() * 2));
    answer.body.append(chunk, read);
  }
  // A connection that closed early ends the reads as if the body were complete.
  if (has_length && answer.body.size() < announced) return fail("Transferred a partial file");
  return answer;
}

}  // namespace

Result<HttpTransportPtr> open_http_transport(const HttpTransportOptions& options) {
  HttpTransportPtr transport(new HttpTransport{});
  transport->options = options;
  const std::wstring agent = widen(options.user_agent);
  // The system's proxy settings where this Windows knows them, else WinHTTP's own.
  transport->session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!transport->session)
    transport->session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!transport->session) return fail(error_text(::GetLastError()));
  return transport;
}

Result<std::string> http_transport_get(HttpTransport& transport, const std::string& url,
                                       HttpAnswerHead* head) {
  const Clock::time_point deadline = Clock::now() + transport.options.time_limit;
  std::string current = url;
  HttpAnswerHead last;
  if (!head) head = &last;
  *head = {};
  for (int redirects = 0;; ++redirects) {
    *head = {};
    auto answer = request_once(transport, current, deadline, *head);
    if (!answer) return fail(std::move(answer.error()));
    if (answer->location.empty()) return std::move(answer->body);
    if (redirects == MAX_REDIRECTS)
      return fail("Maximum (" + std::to_string(MAX_REDIRECTS) + ") redirects followed");
    auto next = follow_location(current, answer->location);
    if (!next) return fail(std::move(next.error()));
    current = std::move(*next);
  }
}

}  // namespace kvarnlo
