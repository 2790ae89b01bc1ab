// A hostile network against the real client and the real state: each case ends as one status
// text, the program goes on, and nothing is saved. POSIX sockets and OpenSSL for the server side.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/app_state.hpp"
#include "fake_service.hpp"
#include "search/search_ads.hpp"

namespace kvarnlo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// A loopback server that answers each connection with a handler writing raw bytes to the socket.
class RawServer {
 public:
  using Handler = std::function<void(int fd, RawServer& server)>;

  // The port is left at 0, so the system picks a free one and getsockname reads it back for url().
  // The socket is listening before the thread starts, so a client may connect as soon as the
  // constructor returns.
  explicit RawServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The flag comes first, then the join, and the listener is closed last, so the thread never
  // polls a closed descriptor. The join waits for a running handler, so a handler that goes on for
  // long has to watch stopping() or end when its client has gone.
  ~RawServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::string url(const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }
  bool stopping() const { return stopping_; }
  /// Sends everything or gives up when the client has gone.
  bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      // send may take only part of the data, hence the loop. Without MSG_NOSIGNAL, writing to a
      // connection the client has closed would raise SIGPIPE and end the whole test program.
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  /// Reads the request head, so that the client is waiting for the answer.
  static void read_head(int fd) {
    std::string head;
    char buffer[4096];
    // The head can arrive in pieces, so the blank line is searched for in all that has come so
    // far. A closed connection or an error also ends the wait.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Bytes sent over all connections; atomic because the server thread adds to it while the test
  // thread reads it.
  std::atomic<std::size_t> sent{0};

 private:
  void serve() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      // Wakes every 50 ms even with no client, so that the destructor's flag is noticed; a plain
      // accept could block for ever.
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      // Runs on the server thread, one connection at a time. The descriptor is closed here
      // afterwards, so handlers leave it open.
      handler_(fd, *this);
      ::close(fd);
    }
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

constexpr const char* JSON_HEAD = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

void reset_mid_body(int fd, RawServer& server) {
  RawServer::read_head(fd);
  // Promises 100000 bytes and sends 10, so the client is still waiting for the body when the
  // connection breaks.
  server.send_all(fd, std::string(JSON_HEAD) + "Content-Length: 100000\r\n\r\n{\"hits\": [");
  // Gives the client time to read the start of the body, since a reset can throw away data that
  // has not been read yet.
  std::this_thread::sleep_for(100ms);
  // Takes effect at the close in serve(), after this handler has returned.
  const linger abort_on_close{1, 0};  // close with RST instead of FIN
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
}

void endless_chunks(int fd, RawServer& server) {
  RawServer::read_head(fd);
  server.send_all(fd, std::string(JSON_HEAD) + "Transfer-Encoding: chunked\r\n\r\n");
  // Chunk sizes are written in hexadecimal: 10000 is 65536 bytes, the same as the 0x10000 blanks.
  // The empty chunk that would end the body is never sent.
  const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
  while (!server.stopping() && server.send_all(fd, chunk)) {
  }
}

void one_byte_a_second(int fd, RawServer& server) {
  RawServer::read_head(fd);
  // A correct answer of 83 bytes, so at this pace it would take over a minute; only the client's
  // time limit can end it sooner.
  const std::string answer = std::string(JSON_HEAD) + "Content-Length: 12\r\n\r\n{\"hits\": []}";
  for (const char c : answer) {
    if (!server.send_all(fd, std::string_view(&c, 1))) return;
    // The second is slept as 20 pieces of 50 ms, so that a stopping server does not have to wait
    // it out.
    for (int i = 0; i < 20 && !server.stopping(); ++i) std::this_thread::sleep_for(50ms);
    if (server.stopping()) return;
  }
}

void endless_headers(int fd, RawServer& server) {
  RawServer::read_head(fd);
  server.send_all(fd, JSON_HEAD);
  const std::string header = "X-Filler: " + std::string(1000, 'x') + "\r\n";
  // Each header is 1012 bytes. After 100 MB the answer is completed properly, so a client with no
  // limit on headers would succeed and fail the test.
  for (std::size_t total = 0; total < (100u << 20) && !server.stopping(); total += header.size())
    if (!server.send_all(fd, header)) return;
  server.send_all(fd, "Content-Length: 12\r\n\r\n{\"hits\": []}");
}

/// A TLS server whose certificate (made now, self-signed) no client trusts.
struct UntrustedTls {
  SSL_CTX* context = nullptr;
  // Issuer and subject are the same name and the certificate is signed with its own key, so no
  // authority vouches for it. It is valid from an hour ago to an hour ahead, which keeps the dates
  // from being the reason for refusal.
  UntrustedTls() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, cert);
    SSL_CTX_use_PrivateKey(context, key);
    // The context holds its own references to the certificate and the key, so both can be released
    // here.
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  ~UntrustedTls() { SSL_CTX_free(context); }
  void handshake(int fd) const {
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    SSL_accept(ssl);  // the client gives up on the certificate
    SSL_free(ssl);
  }
};

struct Case {
  const char* name;
  RawServer::Handler handler;
  std::chrono::milliseconds limit;
  const char* expected;  // part of the client's text
  // Last and with a default, so that only the certificate case has to name it.
  const char* scheme = "http";
};

/// Runs one ad fetch through the real state and worker against `url`.
AppState fetch_through_state(const std::string& url, std::chrono::milliseconds limit,
                             std::vector<Settings>& saves) {
  AppEnv env = default_env({url, url, "https://pb.example"});
  env.search_ads = [config = SearchConfig{url, "https://pb.example", limit}](
                       const std::vector<std::string>& ids, const SearchProgress& progress) {
    return search_ads(config, ids, progress);
  };
  // Holds the caller's vector by reference, also inside the returned state, so the vector must
  // outlive that state.
  env.save_settings = [&saves](const Settings& s) { saves.push_back(s); };
  env.keep_ads = nullptr;  // the user's own cache stays out of it
  Settings settings;
  settings.selected = {"M"};
  AppState state = make_app_state(std::move(env), std::move(settings));
  // An earlier list of one ad, there to show that a failed fetch does not replace it.
  replace_ads(state, {JobAdTexts{"1", "h", "e", "m", "c", "2025-01-01T00:00:00", "u"}});
  start_ad_fetch(state, false);
  // Well past the client's own limit: a fetch that never ends leaves the loop still loading and
  // fails the test instead of hanging it.
  const auto deadline = Clock::now() + limit + 20s;
  while (state.fetch.loading && Clock::now() < deadline) {
    run_background_steps(state);
    std::this_thread::sleep_for(20ms);
  }
  return state;
}

TEST(HostileNetwork, EveryCaseEndsAsOneStatusText) {
  // Declared before the cases, since a handler there refers to it.
  const UntrustedTls tls;
  const Case cases[] = {
      {"reset mid-body", reset_mid_body, 5000ms, "reset"},
      {"endless chunked body", endless_chunks, 20000ms, "Maximum file size exceeded"},
      {"one byte a second", one_byte_a_second, 1500ms, "timed out after"},
      {"100 MB of headers", endless_headers, 20000ms, "header"},
      {"untrusted certificate", [&tls](int fd, RawServer&) { tls.handshake(fd); }, 5000ms,
       "certificate", "https"},
  };
  std::string timeout_text;
  std::string certificate_text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.handler);
    std::vector<Settings> saves;
    const auto start = Clock::now();
    const AppState state = fetch_through_state(server.url(c.scheme), c.limit, saves);
    const auto took = Clock::now() - start;
    EXPECT_FALSE(state.fetch.loading);
    EXPECT_TRUE(state.status.text.starts_with("Kunde inte hämta annonser: M: "))
        << state.status.text;
    EXPECT_NE(state.status.text.find(c.expected), std::string::npos) << state.status.text;
    EXPECT_EQ(state.status.text.find('\n'), std::string::npos) << state.status.text;
    EXPECT_EQ(state.ads.list.size(), 1u);  // the previous list stays
    EXPECT_TRUE(saves.empty());
    // For the slow server this means 1.5 s + 3 s = 4.5 s at most, far below the 83 s its whole
    // answer would need.
    EXPECT_LT(took, c.limit + 3s);
    EXPECT_LT(server.sent.load(), std::size_t{100} << 20);  // the client hung up early
    if (std::string_view(c.name) == "one byte a second") timeout_text = state.status.text;
    if (std::string_view(c.name) == "untrusted certificate") certificate_text = state.status.text;
  }
  // The user can tell a refused certificate from a slow server.
  EXPECT_EQ(certificate_text.find("timed out"), std::string::npos) << certificate_text;
  EXPECT_NE(certificate_text, timeout_text);
}

TEST(HostileNetwork, RedirectLoopEnds) {
  testing::FakeService service([](const testing::RecordedRequest&) {
    testing::FakeResponse loop{302, ""};
    loop.location = "/search";
    return loop;
  });
  // Calls the client directly, without the state, and every answer redirects to the same path
  // again.
  auto ads = search_ads(SearchConfig{service.url(), "https://pb.example", 5000ms}, {"M"});
  ASSERT_FALSE(ads.has_value());
  EXPECT_NE(ads.error().find("redirects"), std::string::npos) << ads.error();
  // The first request and ten followed redirects.
  EXPECT_EQ(service.requests().size(), 11u);
}

}  // namespace
}  // namespace kvarnlo
